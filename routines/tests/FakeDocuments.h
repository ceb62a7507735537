#pragma once
// Plain stand-ins for document windows and the main window, for the routine operations' tests.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "routines/TDocumentHost.h"
#include "routines/TRoutineDocument.h"
#include "routines/TimerPause.h"

namespace orvane::routines::tests {

struct TFakeDocument : TRoutineDocument {
  std::vector<std::string> Text;
  bool IsModified = false;
  bool IsReadOnly = false;
  std::string Caption;
  int Appearances = 0;
  int Fronted = 0;
  int UpdateDepth = 0;
  long long CaretLine = 0;

  std::vector<std::string> Lines() const override { return Text; }
  void SetLines(const std::vector<std::string>& L) override {
    Text = L;
    IsModified = true;  // as an editor does when its text is replaced
  }
  bool Modified() const override { return IsModified; }
  void SetModified(bool V) override { IsModified = V; }
  bool ReadOnly() const override { return IsReadOnly; }
  void SetReadOnly(bool V) override { IsReadOnly = V; }
  void ApplyTypeAppearance() override { ++Appearances; }
  void SetCaption(const std::string& C) override { Caption = C; }
  void BringToFront() override { ++Fronted; }
  void BeginUpdate() override { ++UpdateDepth; }
  void EndUpdate() override { --UpdateDepth; }
  void GoToLine(long long Line) override { CaretLine = Line; }
};

struct TFakeHost : TDocumentHost {
  std::vector<std::unique_ptr<TFakeDocument>> Windows;
  TRecentList RecentList;
  bool Stopped = false;
  int Discarded = 0;

  std::vector<TRoutineDocument*> Documents() override {
    std::vector<TRoutineDocument*> Result;
    for (auto& W : Windows) Result.push_back(W.get());
    return Result;
  }
  TRoutineDocument* CreateDocument() override {
    Windows.push_back(std::make_unique<TFakeDocument>());
    return Windows.back().get();
  }
  void DiscardDocument(TRoutineDocument* Document) override {
    ++Discarded;
    Windows.erase(std::remove_if(Windows.begin(), Windows.end(),
                                 [&](const auto& W) { return W.get() == Document; }),
                  Windows.end());
  }
  TRecentList& Recent() override { return RecentList; }
  bool DebuggerStopped() const override { return Stopped; }

  TFakeDocument* Add(const std::string& Name, const std::string& Type, const std::string& Ns) {
    auto* D = static_cast<TFakeDocument*>(CreateDocument());
    D->RoutineName = Name;
    D->RoutineType = Type;
    D->RoutineNamespace = Ns;
    return D;
  }
};

struct TFakeTimer : TPausableTimer {
  bool Enabled = false;
  bool IsEnabled() const override { return Enabled; }
  void SetEnabled(bool V) override { Enabled = V; }
};

}  // namespace orvane::routines::tests
