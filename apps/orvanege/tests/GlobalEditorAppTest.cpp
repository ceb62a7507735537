// The program from start-up: the shared Select Connection dialog, the sign-on, the main window
// on the real connection component, against the real server in the test process.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

#include "apps/orvanege/TGlobalEditorApp.h"
#include "connection/ConnectionStore.h"
#include "connection/ui/TConnectForm.h"
#include "global_editor/Geutils.h"
#include "global_editor/ui/TDropDownComboBox.h"
#include "testing/TServerInProcess.h"

using namespace orvane;

namespace {

// Answers the modal dialogs that open, in order, one handler each.
class TModalScript : public QObject {
 public:
  TModalScript() {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start();
  }
  std::deque<std::function<void(QWidget*)>> Steps;
  int Handled = 0;

 private:
  void Poll() {
    QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal || Modal == FLast || Steps.empty()) return;
    FLast = Modal;
    auto Step = std::move(Steps.front());
    Steps.pop_front();
    ++Handled;
    Step(Modal);
  }
  QTimer FTimer;
  // A dialog that was answered and is gone leaves this null, even when the next one is made
  // at the same address.
  QPointer<QWidget> FLast;
};

void ChooseFirstProfile(QWidget* Modal) {
  auto* Dialog = qobject_cast<QDialog*>(Modal);
  QVERIFY(Dialog);
  QCOMPARE(Dialog->windowTitle(), QString("Select Connection"));
  Dialog->accept();
}

std::function<void(QWidget*)> Login(const QString& User, const QString& Password) {
  return [=](QWidget* Modal) {
    QCOMPARE(Modal->objectName(), QString("DatabaseLogin"));
    Modal->findChild<QLineEdit*>("edtUserName")->setText(User);
    Modal->findChild<QLineEdit*>("edtPassword")->setText(Password);
    qobject_cast<QDialog*>(Modal)->accept();
  };
}

void Cancel(QWidget* Modal) { qobject_cast<QDialog*>(Modal)->reject(); }

void CloseBox(QWidget* Modal) {
  auto* Box = qobject_cast<QMessageBox*>(Modal);
  QVERIFY(Box);
  Box->accept();
}

}  // namespace

class GlobalEditorAppTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FSettings;
  std::unique_ptr<testing::TServerInProcess> Server;

 private slots:
  void initTestCase() {
    QVERIFY(FSettings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettings.path());
    QApplication::setApplicationDisplayName("Orvane Global Editor");
  }

  void init() {
    // A server that does not start fails the test, with its reason.
    try {
      Server = std::make_unique<testing::TServerInProcess>("user", "secret");
    } catch (const std::exception& Error) {
      QFAIL(Error.what());
    }
    {
      connection::TZelvarConnect SetUp;
      Server->Open(SetUp);
      QCOMPARE(SetUp.Execute("s ^A(1)=\"one\""), std::string());
      SetUp.SetActive(false);
    }
    connection::DeleteConnection("Test");
    connection::TConnection Profile{"Test", "127.0.0.1", "", std::to_string(Server->Port()), "USER"};
    QVERIFY(connection::SaveConnection(Profile));
  }

  void cleanup() {
    Server.reset();
  }

  void startsConnectedAndSignedOn() {
    TModalScript Script;
    Script.Steps = {ChooseFirstProfile, Login("user", "wrong"), CloseBox, Login("user", "secret")};
    global_editor::app::TGlobalEditorApp Editor;
    QVERIFY(Editor.Start());
    QCOMPARE(Script.Handled, 4);
    QVERIFY(Editor.Connection().Active());
    auto* Form = Editor.Form();
    QVERIFY(Form->isVisible());
    QCOMPARE(Form->windowTitle(), QString("Orvane Global Editor"));
    Form->cbGlobals->setEditText("^A");
    Form->NameBoxEnter();
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Form->TreeView->topLevelItem(0)->child(0)->text(0), QString("^A(\"1\")=one"));
    // The password was killed on the server after the check.
    QCOMPARE(Editor.Connection().Read("$D(%password)"), std::string("0"));
    QCOMPARE(Editor.Connection().Read("$G(%username)"), std::string("user"));
    Form->close();
    QVERIFY(!Editor.Connection().Active());
  }

  void cancellingTheDialogEndsTheProgram() {
    TModalScript Script;
    Script.Steps = {Cancel};
    global_editor::app::TGlobalEditorApp Editor;
    QVERIFY(!Editor.Start());
    QVERIFY(!Editor.Form()->isVisible());
  }

  void cancellingTheSignOnEndsTheProgram() {
    TModalScript Script;
    Script.Steps = {ChooseFirstProfile, Cancel};
    global_editor::app::TGlobalEditorApp Editor;
    QVERIFY(!Editor.Start());
  }

  void aServerThatIsDownIsReportedAndTheDialogComesBack() {
    connection::TConnection Down{"Down", "127.0.0.1", "", "1", "USER"};
    QVERIFY(connection::SaveConnection(Down));
    TModalScript Script;
    QString Reported;
    Script.Steps = {
        [](QWidget* Modal) {
          auto* Dialog = dynamic_cast<connection::ui::TConnectForm*>(Modal);
          QVERIFY(Dialog);
          auto Rows = Dialog->lwConnections->findItems("Down", Qt::MatchExactly);
          QCOMPARE(Rows.size(), 1);
          Dialog->lwConnections->setCurrentItem(Rows[0]);
          Dialog->accept();
        },
        [&](QWidget* Modal) {
          Reported = qobject_cast<QMessageBox*>(Modal)->text();
          CloseBox(Modal);
        },
        Cancel};
    global_editor::app::TGlobalEditorApp Editor;
    QVERIFY(!Editor.Start());
    QVERIFY(Reported.startsWith("Failed to connect to Down"));
    connection::DeleteConnection("Down");
  }

  void reconnectProposesTheProfileAndUserInUse() {
    // "Aardvark" comes first in the list; the session is on "Test".
    QVERIFY(connection::SaveConnection(connection::TConnection{"Aardvark", "127.0.0.1", "", "1", "USER"}));
    TModalScript Script;
    Script.Steps = {[](QWidget* Modal) {
                      auto* List = Modal->findChild<QTreeWidget*>();
                      QVERIFY(List);
                      List->setCurrentItem(List->findItems("Test", Qt::MatchExactly, 0).value(0));
                      qobject_cast<QDialog*>(Modal)->accept();
                    },
                    Login("user", "secret")};
    global_editor::app::TGlobalEditorApp Editor;
    QVERIFY(Editor.Start());
    QVERIFY(Editor.Connection().OnWaiting);  // the waiting indicator is in place
    QString Selected, Proposed;
    Script.Steps = {[&](QWidget* Modal) {
                      auto* List = Modal->findChild<QTreeWidget*>();
                      Selected = List->currentItem() ? List->currentItem()->text(0) : QString();
                      qobject_cast<QDialog*>(Modal)->accept();
                    },
                    [&](QWidget* Modal) {
                      Proposed = Modal->findChild<QLineEdit*>("edtUserName")->text();
                      Modal->findChild<QLineEdit*>("edtPassword")->setText("secret");
                      qobject_cast<QDialog*>(Modal)->accept();
                    }};
    Editor.Form()->Reconnect1Click();
    QCOMPARE(Selected, QString("Test"));
    QCOMPARE(Proposed, QString("user"));
    QVERIFY(Editor.Connection().Active());
    Editor.Form()->close();
    connection::DeleteConnection("Aardvark");
  }

  void reconnectCancelledKeepsTheSession() {
    TModalScript Script;
    Script.Steps = {ChooseFirstProfile, Login("user", "secret")};
    global_editor::app::TGlobalEditorApp Editor;
    QVERIFY(Editor.Start());
    auto* Form = Editor.Form();
    Form->cbGlobals->setEditText("^A");
    Form->NameBoxEnter();
    Script.Steps = {Cancel};
    Form->Reconnect1Click();
    QVERIFY(Editor.Connection().Active());
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    // Reconnected: signed on again, the tree kept.
    Script.Steps = {ChooseFirstProfile, Login("user", "secret")};
    Form->Reconnect1Click();
    QVERIFY(Editor.Connection().Active());
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    Form->sbReloadClick();
    QCOMPARE(Form->TreeView->topLevelItem(0)->childCount(), 1);
    Form->close();
  }
};

QTEST_MAIN(GlobalEditorAppTest)
#include "GlobalEditorAppTest.moc"
