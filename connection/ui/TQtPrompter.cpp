#include "connection/ui/TQtPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "connection/ui/Latin1.h"
#include "connection/ui/TLoginDialog.h"

namespace orvane::connection::ui {

namespace {
// While the hourglass is up, a box still needs the ordinary pointer.
class TArrowWhileWaiting {
 public:
  explicit TArrowWhileWaiting(bool Waiting) : FWaiting(Waiting) {
    if (FWaiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~TArrowWhileWaiting() {
    if (FWaiting) QApplication::restoreOverrideCursor();
  }

 private:
  bool FWaiting;
};
}  // namespace

QWidget* TQtPrompter::Owner() const { return FParent ? FParent.data() : QApplication::activeWindow(); }

TMsgResult TQtPrompter::Message(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                                TMsgButtons Buttons) {
  return Ask(Text, Caption, Icon, Buttons, nullptr, nullptr);
}

TMsgResult TQtPrompter::MessageWithCheck(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                                         TMsgButtons Buttons, const std::string& CheckText, bool& Checked) {
  return Ask(Text, Caption, Icon, Buttons, &CheckText, &Checked);
}

TMsgResult TQtPrompter::Ask(const std::string& Text, const std::string& Caption, TMsgIcon Icon, TMsgButtons Buttons,
                            const std::string* CheckText, bool* Checked) {
  TArrowWhileWaiting Arrow(FWaitDepth > 0);
  QMessageBox::Icon BoxIcon = QMessageBox::Information;
  switch (Icon) {
    case TMsgIcon::Error: BoxIcon = QMessageBox::Critical; break;
    case TMsgIcon::Information: BoxIcon = QMessageBox::Information; break;
    case TMsgIcon::Question: BoxIcon = QMessageBox::Question; break;
    case TMsgIcon::Warning: BoxIcon = QMessageBox::Warning; break;
  }
  QMessageBox::StandardButtons Set = QMessageBox::Ok;
  QMessageBox::StandardButton Default = QMessageBox::Ok;
  switch (Buttons) {
    case TMsgButtons::Ok: break;
    case TMsgButtons::YesNo: Set = QMessageBox::Yes | QMessageBox::No; Default = QMessageBox::Yes; break;
    case TMsgButtons::YesNoCancel:
      Set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      Default = QMessageBox::Yes;
      break;
    case TMsgButtons::OkCancel: Set = QMessageBox::Ok | QMessageBox::Cancel; break;
  }
  QString Shown = ToQ(Text);
  Shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox Box(BoxIcon, ToQ(Caption), Shown, Set, Owner());
  Box.setDefaultButton(Default);
  QCheckBox* Check = nullptr;
  if (CheckText && Checked) {
    Check = new QCheckBox(ToQ(*CheckText), &Box);
    Check->setObjectName(QStringLiteral("cbDontAskAgain"));
    Check->setChecked(*Checked);
    Box.setCheckBox(Check);
  }
  const int Pressed = Box.exec();
  if (Check) *Checked = Check->isChecked();
  switch (Pressed) {
    case QMessageBox::Yes: return TMsgResult::Yes;
    case QMessageBox::No: return TMsgResult::No;
    case QMessageBox::Ok: return TMsgResult::Ok;
    default: return TMsgResult::Cancel;
  }
}

void TQtPrompter::ShowException(const std::string& Text) {
  Message(Text, ApplicationTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

bool TQtPrompter::Login(const std::string& Database, std::string& UserName, std::string& Password) {
  TArrowWhileWaiting Arrow(FWaitDepth > 0);
  TLoginDialog Dialog(Owner());
  Dialog.SetDatabase(Database);
  Dialog.SetUserName(UserName);
  if (Dialog.exec() != QDialog::Accepted) return false;
  UserName = Dialog.UserName();
  Password = Dialog.Password();
  Dialog.ClearPassword();
  return true;
}

bool TQtPrompter::ChooseFileName(const TFileRequest& Request, std::string& FileName) {
  TArrowWhileWaiting Arrow(FWaitDepth > 0);
  // File names are the file system's bytes, not Latin-1 text.
  const QString Initial = QFile::decodeName(QByteArray::fromStdString(Request.InitialFile));
  const QString Filter = QString::fromUtf8(Request.Filter.c_str());
  const QString Caption = QString::fromUtf8(Request.Caption.c_str());
  const QString Chosen = Request.Save ? QFileDialog::getSaveFileName(Owner(), Caption, Initial, Filter)
                                      : QFileDialog::getOpenFileName(Owner(), Caption, Initial, Filter);
  if (Chosen.isEmpty()) return false;
  FileName = QFile::encodeName(Chosen).toStdString();
  return true;
}

void TQtPrompter::BeginWait() {
  ++FWaitDepth;
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TQtPrompter::EndWait() {
  if (FWaitDepth == 0) return;
  --FWaitDepth;
  QApplication::restoreOverrideCursor();
}

void TQtPrompter::ProcessEvents() { QCoreApplication::processEvents(); }

std::string TQtPrompter::ApplicationTitle() const {
  return FromQ(QGuiApplication::applicationDisplayName());
}

}  // namespace orvane::connection::ui
