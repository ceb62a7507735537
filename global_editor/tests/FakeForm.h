#pragma once
// A TGEForm on plain strings that records the error boxes it was asked to show.
#include <string>
#include <vector>

#include "global_editor/TGEForm.h"

namespace orvane::global_editor::testing {

class TFakeForm : public TGEForm {
 public:
  std::string Caption() const override { return "Orvane Global Editor"; }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  std::string ReferenceText() const override { return Reference; }
  void SetReferenceText(const std::string& Text) override { Reference = Text; }
  std::string StringText() const override { return String; }
  void SetStringText(const std::string& Text) override { String = Text; }
  std::string ListText() const override { return List; }
  void SetListText(const std::string& Text) override { List = Text; }
  bool ListPageActive() const override { return ListPage; }
  bool Progress(const std::string& Text) override {
    ProgressTexts.push_back(Text);
    return StopAtProgress == 0 || ProgressTexts.size() < StopAtProgress;
  }
  void ProgressDone() override { ++ProgressEnded; }
  bool ConfirmKill(const std::string& Reference) override {
    KillQuestions.push_back(Reference);
    return KillAnswer;
  }

  std::string Reference, String, List;
  bool ListPage = false;
  std::vector<std::string> Errors;
  // Progress reports so far; the StopAtProgress-th one (from 1) answers Stop, 0 never.
  std::vector<std::string> ProgressTexts;
  std::size_t StopAtProgress = 0;
  int ProgressEnded = 0;
  std::vector<std::string> KillQuestions;
  bool KillAnswer = true;
};

}  // namespace orvane::global_editor::testing
