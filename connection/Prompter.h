#pragma once
// Everything the logic must ask the user goes through this one interface: message boxes, the
// database login, file names, the hourglass and "let pending events run". The programs back
// it with Qt dialogs (connection/ui/TQtPrompter); tests back it with TScriptedPrompter, which
// answers from a queue and records what was asked, so that command logic runs headless.
//
// Texts are byte strings as everywhere in the core; the Qt side shows them through the one
// lossless Latin-1 mapping.
#include <string>

namespace orvane::connection {

enum class TMsgIcon { Error, Information, Question, Warning };
enum class TMsgButtons { Ok, YesNo, YesNoCancel, OkCancel };
enum class TMsgResult { Ok, Cancel, Yes, No };

struct TFileRequest {
  bool Save = false;         // a file to write (asks before overwriting) or one to read
  std::string Caption;
  std::string Filter;        // "Routine files (*.rou *.rtn);;All files (*)"
  std::string InitialFile;   // preset name or path
};

class TPrompter {
 public:
  virtual ~TPrompter() = default;

  // A message box; the result is the button pressed (Cancel when the box was closed).
  virtual TMsgResult Message(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                             TMsgButtons Buttons) = 0;
  // A message box with a check box under its text (such as "Don't ask again"): Checked gives
  // the box's first state and returns its last. Without a box of its own a prompter asks as
  // Message does and leaves Checked alone.
  virtual TMsgResult MessageWithCheck(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                                      TMsgButtons Buttons, const std::string& CheckText, bool& Checked) {
    (void)CheckText;
    (void)Checked;
    return Message(Text, Caption, Icon, Buttons);
  }
  // The application's standard display of an exception that reached a command handler.
  virtual void ShowException(const std::string& Text) = 0;
  // The database login dialog: the database line, the user name (prefilled from UserName) and
  // a masked password. False when the user cancelled; UserName and Password are then unchanged.
  virtual bool Login(const std::string& Database, std::string& UserName,
                     std::string& Password) = 0;
  // A file name to open or save; false when cancelled.
  virtual bool ChooseFileName(const TFileRequest& Request, std::string& FileName) = 0;
  // The hourglass cursor; calls nest. Use THourglass rather than calling these directly.
  virtual void BeginWait() = 0;
  virtual void EndWait() = 0;
  // Lets pending window messages run (repaints, input) in the middle of a long command.
  virtual void ProcessEvents() = 0;
  // The application's title, the caption of sign-on and exception boxes.
  virtual std::string ApplicationTitle() const = 0;

  void Error(const std::string& Text, const std::string& Caption) {
    Message(Text, Caption, TMsgIcon::Error, TMsgButtons::Ok);
  }
  void Information(const std::string& Text, const std::string& Caption) {
    Message(Text, Caption, TMsgIcon::Information, TMsgButtons::Ok);
  }
  TMsgResult Question(const std::string& Text, const std::string& Caption,
                      TMsgButtons Buttons = TMsgButtons::YesNo) {
    return Message(Text, Caption, TMsgIcon::Question, Buttons);
  }
};

// Shows the hourglass for its lifetime and restores the previous cursor on every way out.
class THourglass {
 public:
  explicit THourglass(TPrompter& Prompter) : FPrompter(Prompter) { FPrompter.BeginWait(); }
  ~THourglass() { FPrompter.EndWait(); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;

 private:
  TPrompter& FPrompter;
};

}  // namespace orvane::connection
