#pragma once
// The prompter of the programs: message boxes, the database login dialog, file dialogs and the
// wait cursor of Qt.
#include <QPointer>
#include <QWidget>

#include "connection/Prompter.h"

namespace orvane::connection::ui {

class TQtPrompter : public TPrompter {
 public:
  // Boxes are owned by Parent, or by the active window when it is not given.
  explicit TQtPrompter(QWidget* Parent = nullptr) : FParent(Parent) {}

  TMsgResult Message(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                     TMsgButtons Buttons) override;
  TMsgResult MessageWithCheck(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                              TMsgButtons Buttons, const std::string& CheckText, bool& Checked) override;
  void ShowException(const std::string& Text) override;
  bool Login(const std::string& Database, std::string& UserName, std::string& Password) override;
  bool ChooseFileName(const TFileRequest& Request, std::string& FileName) override;
  void BeginWait() override;
  void EndWait() override;
  void ProcessEvents() override;
  std::string ApplicationTitle() const override;

 private:
  QWidget* Owner() const;
  TMsgResult Ask(const std::string& Text, const std::string& Caption, TMsgIcon Icon, TMsgButtons Buttons,
                 const std::string* CheckText, bool* Checked);

  QPointer<QWidget> FParent;
  int FWaitDepth = 0;
};

}  // namespace orvane::connection::ui
