#pragma once
// A prompter for tests: answers come from queues the test fills beforehand, and every question
// is recorded with its text, caption, icon and buttons. A box asked with no queued answer gets
// the harmless answer (Ok for an OK box, Cancel otherwise) and is counted in Unanswered, so a
// test that did not expect a question notices it.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/Prompter.h"

namespace orvane::connection {

class TScriptedPrompter : public TPrompter {
 public:
  struct TAsked {
    std::string Text;
    std::string Caption;
    TMsgIcon Icon = TMsgIcon::Information;
    TMsgButtons Buttons = TMsgButtons::Ok;
    std::string CheckText;  // the check box under the text, when there was one
  };
  struct TLoginAsked {
    std::string Database;
    std::string UserName;  // as prefilled
  };
  using TLoginAnswer = std::optional<std::pair<std::string, std::string>>;  // none = Cancel

  // ---- Answers, in the order they will be used --------------------------------------------
  std::deque<TMsgResult> Answers;
  std::deque<TLoginAnswer> LoginAnswers;
  std::deque<std::optional<std::string>> FileAnswers;  // none = Cancel
  std::deque<bool> CheckAnswers;  // the state each check box is left in (unchanged when none)

  // ---- What was asked ---------------------------------------------------------------------
  std::vector<TAsked> Asked;
  std::vector<std::string> Exceptions;
  std::vector<TLoginAsked> LoginsAsked;
  std::vector<TFileRequest> FilesAsked;
  int Unanswered = 0;
  int WaitDepth = 0;
  int MaxWaitDepth = 0;
  int EventRuns = 0;
  std::string Title = "Test Application";

  // Called as each box appears, before it is answered (to look at the state at that moment).
  std::function<void(const TAsked&)> OnAsk;
  // Called by ProcessEvents (a test may pump its own event loop here).
  std::function<void()> OnProcessEvents;

  TMsgResult Message(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                     TMsgButtons Buttons) override {
    Asked.push_back({Text, Caption, Icon, Buttons});
    if (OnAsk) OnAsk(Asked.back());
    if (Answers.empty()) {
      ++Unanswered;
      return Buttons == TMsgButtons::Ok ? TMsgResult::Ok : TMsgResult::Cancel;
    }
    TMsgResult Result = Answers.front();
    Answers.pop_front();
    return Result;
  }

  TMsgResult MessageWithCheck(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                              TMsgButtons Buttons, const std::string& CheckText, bool& Checked) override {
    const TMsgResult Result = Message(Text, Caption, Icon, Buttons);
    Asked.back().CheckText = CheckText;
    if (!CheckAnswers.empty()) {
      Checked = CheckAnswers.front();
      CheckAnswers.pop_front();
    }
    return Result;
  }

  void ShowException(const std::string& Text) override { Exceptions.push_back(Text); }

  bool Login(const std::string& Database, std::string& UserName, std::string& Password) override {
    LoginsAsked.push_back({Database, UserName});
    if (LoginAnswers.empty()) {
      ++Unanswered;
      return false;
    }
    TLoginAnswer Answer = LoginAnswers.front();
    LoginAnswers.pop_front();
    if (!Answer) return false;
    UserName = Answer->first;
    Password = Answer->second;
    return true;
  }

  bool ChooseFileName(const TFileRequest& Request, std::string& FileName) override {
    FilesAsked.push_back(Request);
    if (FileAnswers.empty()) {
      ++Unanswered;
      return false;
    }
    std::optional<std::string> Answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (!Answer) return false;
    FileName = *Answer;
    return true;
  }

  void BeginWait() override {
    ++WaitDepth;
    if (WaitDepth > MaxWaitDepth) MaxWaitDepth = WaitDepth;
  }
  void EndWait() override { --WaitDepth; }
  void ProcessEvents() override {
    ++EventRuns;
    if (OnProcessEvents) OnProcessEvents();
  }
  std::string ApplicationTitle() const override { return Title; }

  // The texts asked, in order (convenient for EXPECT_EQ against a list).
  std::vector<std::string> Texts() const {
    std::vector<std::string> Result;
    for (const TAsked& A : Asked) Result.push_back(A.Text);
    return Result;
  }
};

}  // namespace orvane::connection
