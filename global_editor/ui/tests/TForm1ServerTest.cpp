// The main window on the real connection against a real `zelvar serve`, driven as a user would.
#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "global_editor/Geutils.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/ui/TDropDownComboBox.h"
#include "global_editor/ui/TForm1.h"
#include "global_editor/ui/tests/TForm1Driver.h"
#include "global_editor/ui/TQtGETree.h"
#include "mvalues/TMList.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using namespace orvane::global_editor;

namespace {
// The same user name and password start the server process in initTestCase and sign each new
// connection on in init.
constexpr const char* UserName = "tester";
constexpr const char* Password = "global editor";
}  // namespace

// Runs one server process for the whole suite, but gives each test a new connection, server object
// and window from init. Because ^ZGW is killed and written again each time, every test starts from
// the same four nodes whatever ran before it.
class TForm1ServerTest : public QObject, public tests::TForm1Driver {
  Q_OBJECT

 private:
  // QSettings' user scope is pointed here, so a stored option such as AskBeforeKill goes into a
  // temporary folder and not the real user's settings.
  QTemporaryDir FSettingsDir;
  std::unique_ptr<orvane::testing::TZelvarProcess> Process;
  std::unique_ptr<connection::TZelvarConnect> Connection;
  // cleanup releases these in the reverse of their build order: Form uses Server, and Server uses
  // Connection.
  std::unique_ptr<TZelvarGEServer> Server;
  std::unique_ptr<connection::TScriptedPrompter> Prompter;

  // Writes straight through the connection, so test data is set up without going through the
  // window.
  void Set(const std::string& Reference, const std::string& Value) { Connection->Write(Reference, Value); }

  // What the next message box showed, and how it was answered.
  struct TBoxSeen {
    QString Text;
    bool NoIsDefault = false;
    bool Seen = false;
  };
  // Answers the next modal message box with Button (ticking its check box when asked to);
  // when ORVANE_SCREENSHOTS names a folder, the box is saved there as Shot first.
  std::shared_ptr<TBoxSeen> Answer(QMessageBox::StandardButton Button, bool Tick = false, const QString& Shot = {}) {
    // Shared between the caller and the timer's lambda, so the caller can read what was recorded
    // after the box has closed.
    auto Seen = std::make_shared<TBoxSeen>();
    // The box only appears once the caller triggers an action, and that call does not return until
    // the box is closed. A repeating timer still fires inside the box's own event loop, so it can
    // find the box and answer it.
    auto* Poll = new QTimer(this);
    Poll->setInterval(20);
    connect(Poll, &QTimer::timeout, this, [=] {
      // Stays null until the box is shown; other modal widgets fail the cast and are ignored.
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box) return;
      // Stopped first, so that a later tick cannot answer a second time while this one waits in
      // qWait.
      Poll->stop();
      Poll->deleteLater();
      Seen->Seen = true;
      Seen->Text = Box->text();
      Seen->NoIsDefault = Box->defaultButton() == Box->button(QMessageBox::No);
      if (Tick && Box->checkBox()) Box->checkBox()->setChecked(true);
      if (const QString Dir = qEnvironmentVariable("ORVANE_SCREENSHOTS"); !Dir.isEmpty() && !Shot.isEmpty()) {
        // Gives the box time to paint before it is grabbed.
        QTest::qWait(200);
        Form->grab().save(Dir + "/" + Shot + "-window.png");
        Box->grab().save(Dir + "/" + Shot + ".png");
      }
      // Button must be one of the box's buttons, or button() has nothing to click.
      Box->button(Button)->click();
    });
    Poll->start();
    return Seen;
  }
  // Evaluates an M expression on the server and returns the result as bytes; the tests use it with
  // $D, $LG and plain references.
  std::string Get(const std::string& Expression) { return Connection->Read(Expression); }

 private slots:
  void initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettingsDir.path());
    // A port of 0 means the process did not start, and Error() says why.
    Process = std::make_unique<orvane::testing::TZelvarProcess>(ZELVAR_PROGRAM, UserName, Password);
    // Without the server the tests cannot do their job: a failure, not a skip.
    QVERIFY2(Process->Port() != 0, Process->Error().c_str());
  }

  void cleanupTestCase() { Process.reset(); }

  void init() {
    Connection = std::make_unique<connection::TZelvarConnect>();
    Connection->SetHost("127.0.0.1");
    Connection->SetServerPort(Process->Port());
    Connection->SetNameSpace("USER");
    Connection->SetActive(true);
    QVERIFY(Connection->Active());
    // Switches to USER and signs on before any data is written, so that ^ZGW lives in the
    // namespace the window opens in.
    Connection->Execute("zn \"USER\"");
    QVERIFY(connection::DatabaseSignOnWith(*Connection, UserName, Password));
    // Clears whatever an earlier test left, then builds the fixture: ^ZGW(1) with a node below it,
    // ^ZGW(2) as a leaf and ^ZGW(3) as a list.
    Connection->Execute("k ^ZGW");
    Set("^ZGW(1)", "one");
    Set("^ZGW(1,\"x\")", "deep");
    Set("^ZGW(2)", "two");
    Set("^ZGW(3)", mvalues::TMList().lb({"a", 2}));
    Server = std::make_unique<TZelvarGEServer>(*Connection);
    Prompter = std::make_unique<connection::TScriptedPrompter>();
    Form = std::make_unique<ui::TForm1>(*Server, *Prompter);
    Form->show();
    // Clicks depend on row geometry, which only exists once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
  }

  void cleanup() {
    Form.reset();
    Server.reset();
    if (Connection && Connection->Active()) Connection->SetActive(false);
    Connection.reset();
  }

  void navigationExpansionAndViews() {
    Enter("^ZGW");
    // The global has no value of its own, so the top row shows only its name, with its subscripts
    // quoted in the child captions.
    QCOMPARE(Top()->text(0), QString("^ZGW"));
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Top()->child(0)->text(0), QString("^ZGW(\"1\")=one"));
    // Children are read on expansion, not with the parent.
    Form->TreeView->expandItem(Top()->child(0));
    QCOMPARE(Children(Top()->child(0)), QStringList({"^ZGW(\"1\",\"x\")=deep"}));
    Click(Top()->child(2));
    QCOMPARE(Form->cbGlobals->currentText(), QString("^ZGW(\"3\")"));
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"a\",2)"));
    // No server call raised an exception that the prompter had to report.
    QVERIFY(Prompter->Exceptions.empty());
  }

  void fetchNext() {
    // With Times 1, the first fetch shows ^ZGW(1) and ^ZGW(2) followed by a "..." marker: three
    // rows.
    Form->Tree().Options.Times = 1;
    Enter("^ZGW");
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Top()->child(2)->text(0), QString("..."));
    Click(Top()->child(0));
    // Fetch next replaces the marker with ^ZGW(3). The count stays at 3 because no nodes remain
    // after it.
    Form->miFetchNext->trigger();
    QCOMPARE(Top()->childCount(), 3);
    QCOMPARE(Top()->child(2)->text(0), QString("^ZGW(\"3\")=$LB(\"a\",2)"));
  }

  void listCaptionsAndTheirViewOption() {
    Set("^ZGW(4)", mvalues::TMList().lb({"Ada", "London"}));
    Enter("^ZGW");
    QCOMPARE(Top()->child(3)->text(0), QString("^ZGW(\"4\")=$LB(\"Ada\",\"London\")"));
    Click(Top()->child(3));
    if (const QString Dir = qEnvironmentVariable("ORVANE_SCREENSHOTS"); !Dir.isEmpty()) {
      QTest::qWait(200);
      Form->grab().save(Dir + "/lb-caption.png");
    }
    // The stored value and the pages stay as they are.
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"Ada\",\"London\")"));
    // Checks on the server that the value really is a list, not only that it is shown as one.
    QCOMPARE(Get("$LG(^ZGW(4),2)"), std::string("London"));
    // With list captions off, the caption shows the stored bytes, and its non-printing ones appear
    // as the placeholder character, while the As List page still shows $LB(...).
    Form->miListCaptions->trigger();
    QVERIFY(!Form->Tree().Options.ListCaptions);
    Enter("^ZGW");
    QCOMPARE(Top()->child(3)->text(0), QString("^ZGW(\"4\")=") + QChar(0x25AF) + QChar(0x25AF) + "Ada" +
                                           QChar(0x25AF) + QChar(0x25AF) + "London");
    // Turned back on, so the test leaves the option as it found it.
    Form->miListCaptions->trigger();
    QVERIFY(Form->Tree().Options.ListCaptions);
  }

  void killAsksAndFollowsTheServer() {
    Enter("^ZGW");
    // ^ZGW(1) has a node below it: asked, No the default, and No kills nothing.
    Click(Top()->child(0));
    // Answer is set up before the trigger, because the trigger blocks until the box is closed.
    auto Seen = Answer(QMessageBox::No, false, "kill-question");
    Form->miKillData->trigger();
    QVERIFY(Seen->Seen);
    QCOMPARE(Seen->Text, QString("Kill ^ZGW(\"1\") and all nodes below it?"));
    QVERIFY(Seen->NoIsDefault);
    // $D of 11 means the node still has both a value and nodes below it.
    QCOMPARE(Get("$D(^ZGW(1))"), std::string("11"));
    QCOMPARE(Top()->childCount(), 3);
    // A reference typed but not entered is the one named and killed; the selection stays.
    Click(Top()->child(1));
    Form->cbGlobals->lineEdit()->setText("^ZGW(3)");
    Seen = Answer(QMessageBox::Yes);
    Form->sbKillClick();
    QCOMPARE(Seen->Text, QString("Kill ^ZGW(3) and all nodes below it?"));
    QCOMPARE(Get("$D(^ZGW(3))"), std::string("0"));
    QCOMPARE(Get("$D(^ZGW(2))"), std::string("1"));
    QCOMPARE(Children(Top()), QStringList({"^ZGW(\"1\")=one", "^ZGW(\"2\")=two"}));
    // ^ZGW(2) is still selected; it is now child 1 because ^ZGW(3) is gone.
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(1));
    // The selected leaf goes unasked.
    Form->sbKillClick();
    QCOMPARE(Get("$D(^ZGW(2))"), std::string("0"));
    // After the selected node is killed, the selection moves to the sibling before it.
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(0));
    // "Don't ask again" with Yes: stored, and no question after it.
    Seen = Answer(QMessageBox::Yes, true);
    Form->sbKillClick();
    QVERIFY(Seen->Seen);
    QVERIFY(!Form->Tree().Options.AskBeforeKill);
    // The choice is stored under GlobalViewer/AskBeforeKill, and the menu item's check follows it.
    QCOMPARE(QSettings("Zelvar Group", "Orvane").value("GlobalViewer/AskBeforeKill").toInt(), 0);
    QVERIFY(!Form->miAskBeforeKill->isChecked());
    QCOMPARE(Get("$D(^ZGW)"), std::string("0"));
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Top()->childCount(), 0);
    // ^ZGW(5) has a node below it, but no Answer is set up. Had the window asked, the box would
    // block the test.
    Set("^ZGW(5,1)", "x");
    Form->cbGlobals->lineEdit()->setText("^ZGW(5)");
    Form->sbKillClick();
    QCOMPARE(Get("$D(^ZGW(5))"), std::string("0"));
    // Asking is turned back on because the choice is stored in the settings shared by the tests.
    Form->miAskBeforeKill->trigger();
    QVERIFY(Form->Tree().Options.AskBeforeKill);
  }

  void valuePagesBelongToTheSelectedNode() {
    Enter("^ZGW");
    Click(Top()->child(1));
    QCOMPARE(Form->memoString->toPlainText(), QString("\"two\""));
    // Another reference entered: a new tree, and no page keeps the old value.
    Enter("^ZGW(1)");
    QCOMPARE(Top()->text(0), QString("^ZGW(1)=one"));
    QVERIFY(Form->memoString->toPlainText().isEmpty());
    QVERIFY(Form->memoList->toPlainText().isEmpty());
    // Write with no node shown writes nothing the user did not type.
    Form->cbGlobals->lineEdit()->setText("^ZGW(9)");
    // With no node shown, Write gives one message and writes nothing.
    Form->sbWriteClick();
    QCOMPARE(Get("$D(^ZGW(9))"), std::string("0"));
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    // A namespace change takes the selection and the pages with it.
    Enter("^ZGW");
    Click(Top()->child(0));
    QVERIFY(!Form->memoString->toPlainText().isEmpty());
    // The namespace list is filled after the window is shown, so QTRY waits for it.
    QTRY_VERIFY(Form->cbDatabases->count() >= 2);
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("%SYS"));
    QVERIFY(Form->memoString->toPlainText().isEmpty());
    QCOMPARE(Form->TreeView->currentItem(), static_cast<QTreeWidgetItem*>(nullptr));
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("USER"));
  }

  void enterNavigatesForAnyReference() {
    // Typed keys reach the combo box, which hands them to its line edit.
    const auto Type = [&](const QString& Text) {
      Form->cbGlobals->setFocus();
      Form->cbGlobals->lineEdit()->setText(Text);
      // The key goes to the combo box rather than its line edit, as a real key press would.
      QTest::keyClick(Form->cbGlobals, Qt::Key_Return);
    };
    Type("^ZGW(1)");
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Top()->text(0), QString("^ZGW(1)=one"));
    // A typed reference keeps the user's unquoted subscripts, both in the top row and in its
    // children.
    QCOMPARE(Children(Top()), QStringList({"^ZGW(1,\"x\")=deep"}));
    Type("^ZGW(*,\"x\")");
    QCOMPARE(Top()->child(0)->child(0)->text(0), QString("^ZGW(\"1\",\"x\")=deep"));
    // A reference cut short gives one message and is not navigated to.
    Type("^ZGW(1,");
    QCOMPARE(Prompter->Asked.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(Prompter->Asked[0].Text).contains("the closing parenthesis is missing"));
    // End fetches the rest of a list that ends in a continuation row.
    Form->Tree().Options.Times = 1;
    Type("^ZGW");
    QCOMPARE(Top()->childCount(), 3);
    Form->TreeView->setFocus();
    // End fetches until the marker is gone, then selects the last node.
    QTest::keyClick(Form->TreeView, Qt::Key_End);
    QCOMPARE(Children(Top()).size(), 3);
    QVERIFY(!Children(Top()).contains("..."));
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(2));
  }

  void patternSearch() {
    Enter("^ZGW(*,\"x\")");
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(Top()->child(0)->child(0)->text(0), QString("^ZGW(\"1\",\"x\")=deep"));
  }

  void writeOnBothPages() {
    Enter("^ZGW");
    Click(Top()->child(1));
    // The page text is an M expression, evaluated before it is written, so $C(0,255) adds the
    // bytes 0 and 255.
    Form->memoString->setPlainText("\"new\"_$C(0,255)");
    Form->miWriteData->trigger();
    // Five bytes, one of them a zero byte, so the length is given explicitly.
    QCOMPARE(Get("^ZGW(2)"), std::string("new\0\xff", 5));
    Form->PageControl1->setCurrentWidget(Form->memoList);
    Form->memoList->setPlainText("$LB(\"b\",3)");
    Form->sbWriteClick();
    QCOMPARE(Get("^ZGW(2)"), mvalues::TMList().lb({"b", 3}));
    QCOMPARE(Form->memoList->toPlainText(), QString("$LB(\"b\",3)"));
    QVERIFY(Prompter->Asked.empty());
    // Neither text is a valid expression, so each gives one message and writes nothing.
    Form->memoList->setPlainText("$LB(\"b\" k ^ZGW");
    Form->sbWriteClick();
    Form->memoList->setPlainText("\"b\" k ^ZGW");
    Form->sbWriteClick();
    QCOMPARE(Prompter->Asked.size(), std::size_t(2));
    // ^ZGW(1) is still there with its node below it, so the "k ^ZGW" in the text never ran.
    QCOMPARE(Get("$D(^ZGW(1))"), std::string("11"));
    QCOMPARE(Get("^ZGW(2)"), mvalues::TMList().lb({"b", 3}));
  }

  void killMovesTheSelection() {
    Enter("^ZGW");
    Click(Top()->child(0));
    Answer(QMessageBox::Yes);
    Form->miKillData->trigger();
    QCOMPARE(Get("$D(^ZGW(1))"), std::string("0"));
    QCOMPARE(Top()->childCount(), 2);
    // The selection moves to the node that took the killed one's place, and the name box follows
    // it.
    QCOMPARE(Form->cbGlobals->currentText(), QString("^ZGW(\"2\")"));
    Click(Top()->child(1));
    Form->sbKillClick();
    QCOMPARE(Form->TreeView->currentItem(), Top()->child(0));
    Form->sbKillClick();
    // Once the last child is killed, the selection goes to the top row.
    QCOMPARE(Form->TreeView->currentItem(), Top());
    Answer(QMessageBox::Yes);
    Form->sbKillClick();
    QCOMPARE(Get("$D(^ZGW)"), std::string("0"));
  }

  void namespaceSwitchAndReload() {
    QTRY_VERIFY(Form->cbDatabases->count() >= 2);
    QCOMPARE(Form->cbDatabases->currentText(), QString("USER"));
    Enter("^ZGW");
    // The server's namespace changes at once, but the tree stays until it is reloaded.
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("%SYS"));
    QCOMPARE(Get("$znspace"), std::string("%SYS"));
    QCOMPARE(Form->TreeView->topLevelItemCount(), 1);
    Form->miReload->trigger();
    // ^ZGW does not exist in %SYS, so the reload leaves no rows.
    QCOMPARE(Form->TreeView->topLevelItemCount(), 0);
    Form->cbDatabases->setCurrentIndex(Form->cbDatabases->findText("USER"));
    Form->sbReloadClick();
    QCOMPARE(Top()->childCount(), 3);
  }
};

// QTEST_MAIN builds the application and runs the slots in order, calling init and cleanup around
// each test.
QTEST_MAIN(TForm1ServerTest)
#include "TForm1ServerTest.moc"
