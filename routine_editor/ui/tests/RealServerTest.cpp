// The routine editor's main flows against a real `zelvar serve` on an ephemeral port with a
// temporary data directory; every question is answered through the scripted prompter and
// every dialog is driven as a user would.
#include <QAction>
#include <QListWidget>
#include <QSignalSpy>

#include "connection/SignOn.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/ui/TOutputPane.h"
#include "routine_editor/ui/tests/WidgetTestSupport.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using namespace orvane::routine_editor;
using namespace orvane::routine_editor::tests;
using connection::TMsgResult;
using Lines = std::vector<std::string>;

namespace {
const char* const User = "editor";
const char* const Password = "editor-pass-9";
}  // namespace

class RealServerTest : public QObject, public TRealServerFixture {
  Q_OBJECT

 public:
  RealServerTest() : TRealServerFixture(ZELVAR_BIN, User, Password) {}

 private:
  // A second session, as another user of the server would have.
  std::unique_ptr<connection::TZelvarConnect> OtherSession() { return testing::OpenSession(*Zelvar); }

  void Put(const std::string& Name, const std::string& Type, const Lines& Text) {
    QVERIFY(testing::PutRoutine(*Zelvar, Name, Type, Text));
  }

  Lines Get(const std::string& Name, const std::string& Type) { return testing::GetRoutine(*Zelvar, Name, Type); }

 private slots:
  void initTestCase() {
    InitCase();
    if (QTest::currentTestFailed()) return;
    Put("RSA1", "INT", {"RSA1 ; first", " q"});
    Put("RSA2", "INT", {"RSA2 ; second", " q"});
    Put("RSB", "INT", {"RSB ; other", " q"});
  }

  void init() { Init(); }
  void cleanup() { Cleanup(); }
  void cleanupTestCase() { CleanupCase(); }

  void signOnWrongThenRight() {
    Main = std::make_unique<TMainForm>(Setup());
    Main->show();
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string("wrong-password")),
                              std::make_pair(std::string(User), std::string(Password))};
    Main->ConnectAtStart();
    QVERIFY(Main->Connection().Active());
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Password is not valid. Try again."});
    QCOMPARE(Main->windowTitle(), QString("Orvane Routine Editor @ 127.0.0.1 : USER"));
    QVERIFY(!Terminated);
  }

  void openTwoWithAMaskEditAndSave() {
    StartConnected();
    WhenDialog<TOpenRoutineForm>([&](TOpenRoutineForm* D) {
      WaitFilled(D);
      D->cbName->setEditText("RSA*");
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
      QCOMPARE(ListNames(D->lwNames), (QStringList{"RSA1", "RSA2"}));
      D->lwNames->item(0)->setSelected(true);
      D->lwNames->item(1)->setSelected(true);
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miOpen->trigger();
    QCOMPARE(Main->Children().size(), 2);
    TChildForm* Child = Main->ActiveChild();
    QVERIFY(Child);
    const std::string Name = Child->RoutineName;
    QApplication::setActiveWindow(Main.get());  // back from the dialog, as the window system does
    Child->SynEdit()->setFocus();
    Child->SynEdit()->setCursorPosition(1, 2);
    QTest::keyClicks(Child->SynEdit(), " ; edited");
    QTest::keyClick(Child->SynEdit(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!Child->Modified());
    QCOMPARE(Get(Name, "INT").at(1), std::string(" q ; edited"));
  }

  void untitledWithAnInvalidThenAValidNameThenOverwrite() {
    StartConnected();
    Main->miNew->trigger();
    TChildForm* Child = Main->ActiveChild();
    QTest::keyClicks(Child->SynEdit(), "RSNEW ; new text");
    int Shown = 0;
    AnswerSaveAs({"9X_Y", "RSNEW"}, Shown);
    Main->miSave->trigger();
    QCOMPARE(Shown, 2);
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"\"9X_Y\"\n\n is not valid routine name."});
    QCOMPARE(Get("RSNEW", "INT"), Lines{"RSNEW ; new text"});
    // Save As over an existing routine asks first.
    WhenDialog<TSaveRoutineForm>([&](TSaveRoutineForm* D) { EnterName(D, "RSB"); });
    Prompter->Answers = {TMsgResult::Yes};
    Main->miSaveAs->trigger();
    QCOMPARE(Prompter->Texts().back(), std::string("Routine \"RSB.INT\" already exists. Overwrite?"));
    QCOMPARE(Get("RSB", "INT"), Lines{"RSNEW ; new text"});
    Put("RSB", "INT", {"RSB ; other", " q"});
  }

  void compileErrorThenDoubleClickToTheLine() {
    Put("RSBAD", "INT", {"RSBAD ; does not compile", " s x=1", " s y=(1", " q"});
    StartConnected();
    TChildForm* Bad = Open("RSBAD", "INT");
    QVERIFY(Bad);
    Main->miCompileCurrent->trigger();
    QListWidget* List = Main->Output()->lbCompile;
    const QList<QListWidgetItem*> Hits = List->findItems("RSBAD.INT(3)", Qt::MatchStartsWith);
    QVERIFY2(Hits.size() == 1, qPrintable(ListNames(List).join('|')));
    Open("RSA1", "INT");
    QVERIFY(Main->ActiveChild() != Bad);
    List->setCurrentItem(Hits[0]);
    const QRect Rect = List->visualItemRect(Hits[0]);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
    QTRY_COMPARE(Main->ActiveChild(), Bad);
    QCOMPARE(Bad->SynEdit()->CaretLine(), 3);
  }

  void closeWithUnsavedChanges() {
    StartConnected();
    const struct {
      TMsgResult Answer;
      bool Closed;
      const char* Stored;
    } Cases[] = {{TMsgResult::Cancel, false, "RSA2 ; second"},
                 {TMsgResult::No, true, "RSA2 ; second"},
                 {TMsgResult::Yes, true, "RSA2 ; closing"}};
    for (const auto& C : Cases) {
      TChildForm* Child = Open("RSA2", "INT");
      QPointer<TChildForm> Guard(Child);
      Child->SynEdit()->setSelection(0, 7, 0, 13);
      Child->SynEdit()->replaceSelectedText("closing");
      Prompter->Answers = {C.Answer};
      Main->miClose->trigger();
      QTRY_COMPARE(Guard.isNull(), C.Closed);
      QCOMPARE(Get("RSA2", "INT").front(), std::string(C.Stored));
      if (Guard) {
        Guard->SetModified(false);
        Guard->CloseNow();
      }
      QTRY_VERIFY(Guard.isNull());
    }
    Put("RSA2", "INT", {"RSA2 ; second", " q"});
  }

  void reconnectClosesDocumentsAndSignsOnAgain() {
    StartConnected();
    Open("RSA1", "INT");
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string(Password))};
    Main->miReconnect->trigger();
    QVERIFY(Main->Connection().Active());
    QTRY_VERIFY(Main->Children().isEmpty());
    QCOMPARE(Main->Recent().Entries().front(), std::string("RSA1.INT"));
    QVERIFY(Open("RSA1", "INT"));
  }

  void updateCheckSeesAChangeFromAnotherSession() {
    StartConnected();
    TChildForm* Child = Open("RSB", "INT");
    Put("RSB", "INT", {"RSB ; changed by someone else", " q"});
    Prompter->Answers = {TMsgResult::Yes};
    Main->CheckUpdate->setInterval(20);
    Main->CheckUpdate->start();
    QTRY_COMPARE(Child->Lines(), (Lines{"RSB ; changed by someone else", " q"}));
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Routine RSB.INT has been changed.\nReload from database?"});
    // Not asked again: the check keeps running and keeps quiet.
    QSignalSpy Checks(Main->CheckUpdate, &QTimer::timeout);
    QTRY_VERIFY(Checks.count() >= 3);
    QCOMPARE(Prompter->Asked.size(), size_t(1));
    Put("RSB", "INT", {"RSB ; other", " q"});
  }
};

QTEST_MAIN(RealServerTest)
#include "RealServerTest.moc"
