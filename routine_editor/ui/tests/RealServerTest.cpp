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

namespace {
// Runs the routine editor's main window against a live server that the fixture starts with the
// account below, one user flow per slot. initTestCase stores RSA1, RSA2 and RSB once for the whole
// run. Slots that change RSB store its seeded text again afterwards, so later slots see the same
// routines. init and cleanup run around every slot.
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


 private slots:
  void initTestCase() {
    InitCase();
    // Skips the seeding when InitCase has already failed the case.
    if (QTest::currentTestFailed()) return;
    PutRoutine("RSA1", "INT", {"RSA1 ; first", " q"});
    PutRoutine("RSA2", "INT", {"RSA2 ; second", " q"});
    PutRoutine("RSB", "INT", {"RSB ; other", " q"});
  }

  void init() { Init(); }
  void cleanup() { Cleanup(); }
  void cleanupTestCase() { CleanupCase(); }

  void signOnWrongThenRight() { CheckSignOnWrongThenRight(); }

  void openTwoWithAMaskEditAndSave() {
    // The mask RSA* takes RSA1 and RSA2 but not RSB, so two windows open; the edit goes to
    // whichever of them is active.
    CheckOpenTwoWithAMask("RSA*", {"RSA1", "RSA2"});
    TChildForm* Child = Main->ActiveChild();
    QVERIFY(Child);
    const std::string Name = Child->RoutineName;
    QApplication::setActiveWindow(Main.get());  // back from the dialog, as the window system does
    Child->SynEdit()->setFocus();
    Child->SynEdit()->setCursorPosition(1, 2);
    QTest::keyClicks(Child->SynEdit(), " ; edited");
    // Ctrl+S saves; success shows as the window no longer modified and the stored routine holding
    // the edit.
    QTest::keyClick(Child->SynEdit(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!Child->Modified());
    QCOMPARE(GetRoutine(Name, "INT").at(1), std::string(" q ; edited"));
  }

  void untitledWithAnInvalidThenAValidName() { CheckSaveUntitledWithAnInvalidThenAValidName("9X_Y", "RSNEW"); }

  void saveAsAnExistingNameAsksToOverwrite() {
    CheckSaveAsAnExistingNameAsksToOverwrite("RSA1", "RSB");
    // Stores RSB's seeded text again, since the overwrite flow touches RSB.
    PutRoutine("RSB", "INT", {"RSB ; other", " q"});
  }

  void compileErrorThenDoubleClickToTheLine() {
    PutRoutine("RSBAD", "INT", {"RSBAD ; does not compile", " s x=1", " s y=(1", " q"});
    CheckCompileErrorLeadsToTheLine("RSBAD", "RSA1");
  }

  void closeWithUnsavedChanges() { CheckCloseWithUnsavedChangesAsks("RSC"); }

  void reconnectClosesDocumentsAndSignsOnAgain() {
    StartConnected();
    Open("RSA1", "INT");
    // The reconnect signs on again through the prompter, so the login answer is queued before the
    // action is triggered.
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string(Password))};
    Main->miReconnect->trigger();
    QVERIFY(Main->Connection().Active());
    QTRY_VERIFY(Main->Children().isEmpty());
    // The closed routine stays first in the recent list and opens again on the new connection.
    QCOMPARE(Main->Recent().Entries().front(), std::string("RSA1.INT"));
    QVERIFY(Open("RSA1", "INT"));
  }

  void updateCheckSeesAChangeFromAnotherSession() {
    CheckUpdateOffersToReloadAChangeFromAnotherSession("RSB");
    // Restores RSB's seeded text for the slots that follow.
    PutRoutine("RSB", "INT", {"RSB ; other", " q"});
  }
};

QTEST_MAIN(RealServerTest)
#include "RealServerTest.moc"
