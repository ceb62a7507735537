#pragma once
// Stand-ins for the debugger's hosts, for its tests and benchmark: the main window (views that
// exist when a test says so, counts of what the debugger asked the windows to do, scripted
// answers for the attach and wait dialogs and the console; a test that must act at one of
// those moments sets the matching callback instead), and the routine windows, which open
// read-only while the debugger is stopped.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "debugger/TDebuggerHost.h"
#include "debugger/TZelvarDebugger.h"
#include "routines/tests/FakeDocuments.h"

namespace orvane::debugger::tests {

struct TRecordingDebuggerHost : TDebuggerHost {
  bool Stack = false, Svn = false, WatchesView = false, BreakpointsView = false;
  int StackShown = 0, StackRenders = 0, Repaints = 0, Flashes = 0, Fronts = 0, BreakpointRenders = 0;
  std::vector<routines::TRoutineDocument*> Focused;
  std::optional<TAttachChoice> AttachAnswer;
  // The wait dialog's answer; Wait, when set, runs instead and gives it.
  long long WaitAnswer = 0;
  std::function<long long()> Wait;
  std::vector<std::string> Consoles;
  std::function<void(const std::string& Parameters)> Console;
  // Called as the stop is reported to the user.
  std::function<void()> OnFlash;

  bool HasStackView() override { return Stack; }
  void CreateStackView() override { Stack = true; }
  void ShowStackView() override { ++StackShown; }
  bool HasSystemVariablesView() override { return Svn; }
  bool HasWatchesView() override { return WatchesView; }
  bool HasBreakpointsView() override { return BreakpointsView; }
  void StackChanged() override { ++StackRenders; }
  void SystemVariablesChanged() override {}
  void WatchesChanged() override {}
  void BreakpointsChanged() override { ++BreakpointRenders; }
  void RepaintEditors() override { ++Repaints; }
  void FocusDocument(routines::TRoutineDocument* Document) override { Focused.push_back(Document); }
  void FlashIfInactive() override {
    ++Flashes;
    if (OnFlash) OnFlash();
  }
  void BringToFrontIfHidden() override { ++Fronts; }
  bool RunAttachDialog(TAttachChoice& Choice) override {
    if (!AttachAnswer) return false;
    Choice = *AttachAnswer;
    return true;
  }
  long long RunWaitDialog() override { return Wait ? Wait() : WaitAnswer; }
  void StartConsole(const std::string& Parameters) override {
    Consoles.push_back(Parameters);
    if (Console) Console(Parameters);
  }
};

struct TLinkedHost : routines::tests::TFakeHost {
  const TZelvarDebugger* Debugger = nullptr;
  bool DebuggerStopped() const override { return Debugger && Debugger->State == dsStopped; }
};

}  // namespace orvane::debugger::tests
