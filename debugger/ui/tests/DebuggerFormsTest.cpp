// The debugger's dialogs, windows and editor marks, driven without a server where they need
// none and against a scripted peer where they do.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "debugger/TZelvarDebugger.h"
#include "debugger/ui/TAttachForm.h"
#include "debugger/ui/TAttachWaitForm.h"
#include "debugger/ui/TDebugSupportPlugin.h"
#include "debugger/ui/TDebugViews.h"
#include "debugger/ui/TValueHint.h"
#include "debugger/ui/TWatchEditForm.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TStoppedProcessPeer.h"
#include "routines/tests/FakeDocuments.h"

using namespace orvane;
using namespace orvane::debugger;
using namespace orvane::debugger::ui;

namespace {

// A stopped process 42 (see TStoppedProcessPeer) and a debugger signed on to it.
struct TStoppedPeer {
  // Members are constructed in declaration order. Process needs Server, Store needs Connection and
  // Prompter, and Debugger needs Store and Documents, so this order must be kept.
  testing::TFakeRoutineServer Server;
  testing::TStoppedProcessPeer Process{Server};
  connection::TZelvarConnect Connection;
  connection::TScriptedPrompter Prompter;
  routines::TRoutineStore Store{Connection, Prompter};
  routines::tests::TFakeHost Documents;
  TZelvarDebugger Debugger{Store, Documents};

  // The session is open before any test body touches the debugger.
  TStoppedPeer() { testing::OpenSession(Connection, Server); }
};

}  // namespace

class DebuggerFormsTest : public QObject {
  Q_OBJECT

 private slots:
  void attachDialogReportsTheChosenWay() {
    TAttachForm Form;
    Form.Fill({{"11", "USER", "|TCP|1"}, {"12", "SAMPLES", "console"}});
    QCOMPARE(Form.lwProcessList->topLevelItemCount(), 2);
    TAttachSettings Stored;
    Stored.AttachType = atJob;
    Stored.RunJobOption = QStringLiteral("EN^DBGT(1)");
    // Presetting the job choice enables only the job option edit; the process list and the console
    // option are disabled.
    Form.Preset(Stored);
    QVERIFY(Form.rbAttachNextJob->isChecked());
    QVERIFY(Form.edtJobOption->isEnabled());
    QVERIFY(!Form.lwProcessList->isEnabled());
    QVERIFY(!Form.edtConsoleOption->isEnabled());
    QVERIFY(Form.Accept());
    QCOMPARE(Form.Result().Choice, atJob);
    QCOMPARE(Form.Result().Options, std::string("EN^DBGT(1)"));
    QCOMPARE(Form.Settings().AttachType, int(atJob));
    // A process is wanted but none is selected: the dialog stays.
    Form.rbAttachProcess->setChecked(true);
    QVERIFY(Form.lwProcessList->isEnabled());
    // With "process" chosen and no row selected, Accept fails and no result is produced.
    QVERIFY(!Form.Accept());
    Form.lwProcessList->setCurrentItem(Form.lwProcessList->topLevelItem(1));
    QVERIFY(Form.Accept());
    // The id comes from the first column of the selected row, "12".
    QCOMPARE(Form.Result().ProcessId, 12LL);
    // The defaults of a first use.
    TAttachForm Fresh;
    // A fresh form, with nothing stored, shows these placeholder options and the process choice.
    QCOMPARE(Fresh.edtConsoleOption->text(), QString("-x \"d Label^Routine(param1,param2)\""));
    QCOMPARE(Fresh.edtJobOption->text(), QString("Label^Routine(param1,param2)"));
    QVERIFY(Fresh.rbAttachProcess->isChecked());
  }

  void waitDialogEndsWithTheAttachedProcessOrCancel() {
    TStoppedPeer Peer;
    {
      TAttachWaitForm Wait(Peer.Debugger);
      // After 200 ms the peer reports job 57. The dialog then accepts with that id and sends no
      // cancel.
      QTimer::singleShot(200, [&Peer] { Peer.Process.SetNextJob("57"); });
      QCOMPARE(Wait.exec(), int(QDialog::Accepted));
      QCOMPARE(Wait.ProcessId, 57LL);
      QCOMPARE(Peer.Process.Cancels(), 0);
    }
    // With "0" as the next job, the wait goes on until Cancel is clicked at 150 ms. This rejects
    // the dialog, leaves ProcessId at 0 and sends exactly one cancel to the peer.
    Peer.Process.SetNextJob("0");
    TAttachWaitForm Wait(Peer.Debugger);
    QTimer::singleShot(150, &Wait, [&Wait] { QTest::mouseClick(Wait.btnCancel, Qt::LeftButton); });
    QCOMPARE(Wait.exec(), int(QDialog::Rejected));
    QCOMPARE(Wait.ProcessId, 0LL);
    QCOMPARE(Peer.Process.Cancels(), 1);
  }

  void watchDialogKeepsExpressionAndStyle() {
    TWatchEditForm Dialog;
    QCOMPARE(Dialog.windowTitle(), QString("Watch Properties"));
    QVERIFY(Dialog.rbStyle[0]->isChecked());  // "As Is" at first
    // SetWatch keeps the spaces, and wsAsList maps to the third radio button.
    Dialog.SetWatch(QStringLiteral(" x "), wsAsList);
    QCOMPARE(Dialog.Style(), int(wsAsList));
    QCOMPARE(Dialog.edtExpression->text(), QString(" x "));
  }

  void watchWindowAddsTrimmedAndEditsAsTyped() {
    TStoppedPeer Peer;
    Peer.Debugger.State = dsStopped;
    Peer.Debugger.ProcessId = 42;
    TWatchesForm Form(Peer.Debugger);
    // The dialog is answered without a window, with an expression padded by spaces.
    Form.RunEditDialog = [](std::string& E, int& S) {
      E = "  x  ";
      S = wsAsIs;
      return true;
    };
    Form.AddClick();
    QCOMPARE(Peer.Debugger.Watches.size(), std::size_t(1));
    // Adding trims the expression, while editing below stores it exactly as typed.
    QCOMPARE(Peer.Debugger.Watches[0]->Expression, std::string("x"));
    Form.Render();
    // Column 1 holds the value the stopped peer returns for x.
    QCOMPARE(Form.lwWatches->topLevelItem(0)->text(1), QString("12"));
    Form.lwWatches->setCurrentItem(Form.lwWatches->topLevelItem(0));
    Form.EditClick();
    QCOMPARE(Peer.Debugger.Watches[0]->Expression, std::string("  x  "));
    // Delete asks first; No keeps the watch.
    Peer.Prompter.Answers = {connection::TMsgResult::No, connection::TMsgResult::Yes};
    Form.DeleteClick();
    QCOMPARE(Peer.Debugger.Watches.size(), std::size_t(1));
    QCOMPARE(Peer.Prompter.Asked.back().Text, std::string("Remove this watch?"));
    Form.DeleteClick();
    QVERIFY(Peer.Debugger.Watches.empty());
    // Outside a stop the value column says so.
    Peer.Debugger.State = dsDetached;
    Peer.Debugger.AddWatch("y", wsAsString);
    Form.Render();
    QCOMPARE(Form.lwWatches->topLevelItem(0)->text(1), QString("Process is not accessible."));
  }

  void stackAndBreakpointWindowsMirrorTheModel() {
    TStoppedPeer Peer;
    Peer.Debugger.State = dsStopped;
    Peer.Debugger.ProcessId = 42;
    // The model is filled before the view is built, and the constructor renders it.
    Peer.Debugger.RefreshStack();
    TStackForm Stack(Peer.Debugger);
    QCOMPARE(Stack.windowTitle(), QString("Call Stack"));
    QCOMPARE(Stack.lwStack->topLevelItemCount(), 2);
    // Column 1 holds the location and column 2 the source line of that stack level.
    QCOMPARE(Stack.lwStack->topLevelItem(1)->text(1), QString("LOOP+1^DBGT"));
    QCOMPARE(Stack.lwStack->topLevelItem(1)->text(2), QString(" w x"));
    Peer.Debugger.RefreshSystemVariables();
    TSVNForm Svn(Peer.Debugger);
    // The peer reports 15 system variables; row 4 is $JOB, equal to the process id 42.
    QCOMPARE(Svn.lwSVN->topLevelItemCount(), 15);
    QCOMPARE(Svn.lwSVN->topLevelItem(4)->text(0), QString("$JOB"));
    QCOMPARE(Svn.lwSVN->topLevelItem(4)->text(1), QString("42"));

    Peer.Debugger.State = dsDetached;
    Peer.Debugger.ToggleBreakpoint("USER", "DBGT", 4);
    Peer.Debugger.ToggleBreakpoint("USER", "DBGT", 2);
    TBreakpointsForm Breakpoints(Peer.Debugger);
    QCOMPARE(Breakpoints.lwBreakpoints->topLevelItemCount(), 2);
    QCOMPARE(Breakpoints.lwBreakpoints->headerItem()->text(2), QString("Database"));
    QCOMPARE(Breakpoints.lwBreakpoints->topLevelItem(0)->text(1), QString("DBGT"));
    std::string Opened;
    Breakpoints.OnOpenSource = [&](const std::string& Db, const std::string& R, long long Line) {
      Opened = Db + "," + R + "," + std::to_string(Line);
    };
    Breakpoints.lwBreakpoints->setCurrentItem(Breakpoints.lwBreakpoints->topLevelItem(1));
    Breakpoints.OpenSourceClick();
    QCOMPARE(Opened, std::string("USER,DBGT,2"));
    Breakpoints.DeleteClick();
    QCOMPARE(Peer.Debugger.Breakpoints.size(), std::size_t(1));
    // Re-rendering makes the list match the model, which now has one breakpoint left, before
    // deleting all.
    Breakpoints.Render();
    Breakpoints.DeleteAllClick();
    QVERIFY(Peer.Debugger.Breakpoints.empty());
    QCOMPARE(Breakpoints.lwBreakpoints->topLevelItemCount(), 0);
    // Esc closes a view.
    QMdiArea Area;
    // The view is created on the heap because the MDI area owns it, and closing it with Esc
    // deletes it. QTRY_VERIFY keeps processing events until the QPointer turns null.
    auto* View = new TSVNForm(Peer.Debugger);
    Area.addSubWindow(View);
    Area.show();
    QPointer<TSVNForm> Alive(View);
    QTest::keyClick(View->lwSVN, Qt::Key_Escape);
    QTRY_VERIFY(!Alive);
  }

  void gutterMarksFollowTheFlags() {
    QsciScintilla Editor;
    // Margin 0 is hidden and margin 1 is a 16 px symbol gutter, so x = 5 falls in the gutter.
    Editor.setMarginType(1, QsciScintilla::SymbolMargin);
    Editor.setMarginWidth(0, 0);
    Editor.setMarginWidth(1, 16);
    Editor.setText(QStringLiteral("A ;\n s x=1\n s y=2\n q"));
    auto* Plugin = new TDebugSupportPlugin(&Editor);
    std::map<long long, int> Flags = {{2, lfBreakpoint}, {3, lfExecutionPoint | lfBreakpoint}};
    bool Session = false;
    Plugin->Flags = [&](long long Line) {
      auto It = Flags.find(Line);
      return (It == Flags.end() ? 0 : It->second) | (Session ? int(lfSession) : 0);
    };
    Plugin->Refresh();
    QCOMPARE(Plugin->GlyphAt(1), -1);
    QCOMPARE(Plugin->GlyphAt(2), 3);
    QCOMPARE(Plugin->GlyphAt(3), 2);
    QCOMPARE(Plugin->ColourAt(2), 2);  // white on red
    QCOMPARE(Plugin->ColourAt(3), 1);  // white on blue wins
    Session = true;
    Flags = {{4, lfExecutionPoint}};
    Plugin->Refresh();
    // In a session, unflagged lines get glyph 0 and colour 0, and an execution point alone gets
    // glyph 1.
    QCOMPARE(Plugin->GlyphAt(1), 0);
    QCOMPARE(Plugin->GlyphAt(2), 0);
    QCOMPARE(Plugin->ColourAt(2), 0);
    QCOMPARE(Plugin->GlyphAt(4), 1);

    // A click in the gutter toggles; one that starts in the text or wanders off does not.
    std::vector<long long> Clicks;
    Plugin->OnGutterClick = [&](long long Line) { Clicks.push_back(Line); };
    Editor.resize(300, 200);
    Editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Editor));
    const int H = int(Editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    QTest::mouseClick(Editor.viewport(), Qt::LeftButton, {}, QPoint(5, H + H / 2));
    QCOMPARE(Clicks, std::vector<long long>{2});
    // A click at x = 40 lies in the text. The press and release that follows moves by (4,3) px.
    // Neither of them toggles.
    QTest::mouseClick(Editor.viewport(), Qt::LeftButton, {}, QPoint(40, H / 2));
    QTest::mousePress(Editor.viewport(), Qt::LeftButton, {}, QPoint(5, H / 2));
    QTest::mouseRelease(Editor.viewport(), Qt::LeftButton, {}, QPoint(9, H / 2 + 3));
    QCOMPARE(Clicks.size(), std::size_t(1));
    QTest::mouseClick(Editor.viewport(), Qt::LeftButton, {}, QPoint(5, 20 * H));  // below the last line
    QCOMPARE(Clicks.size(), std::size_t(1));
  }

  void valueHintShowsTheWordUnderThePointer() {
    QsciScintilla Editor;
    Editor.setText(QStringLiteral(" s total=total+x"));
    Editor.resize(400, 100);
    Editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Editor));
    auto* Hint = new TValueHint(&Editor);
    std::vector<std::string> Asked;
    Hint->Active = [] { return true; };
    Hint->Evaluate = [&](const std::string& E, std::string& V) {
      Asked.push_back(E);
      // Evaluate reports an error only for "x", and gives "\"3\"" for anything else.
      V = "\"3\"";
      return E != "x";
    };
    // In " s total=total+x", "total" occupies positions 3 to 7, so position 5 lies within it.
    const long Pos = 5;  // inside "total"
    const int X = int(Editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, Pos));
    // The extra 3 px put the point inside the line rather than on its top edge.
    const int Y = int(Editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, Pos)) + 3;
    QCOMPARE(Hint->ExpressionAt(QPoint(X, Y)), std::string("total"));
    // Positions 3 to 14 select "total=total", and a point inside the selection yields the whole
    // selection.
    Editor.setSelection(0, 3, 0, 14);
    QCOMPARE(Hint->ExpressionAt(QPoint(X, Y)), std::string("total=total"));
    Editor.setSelection(0, 0, 0, 0);
    // Resting the mouse starts the 800 ms timer.
    QTest::mouseMove(Editor.viewport(), QPoint(X, Y));
    QCOMPARE(Hint->HintTimer->interval(), 800);
    QVERIFY(Hint->HintTimer->isActive());
    // The test calls ShowHintAt directly instead of waiting for the timer.
    Hint->ShowHintAt(Editor.viewport()->mapToGlobal(QPoint(X, Y)));
    QCOMPARE(Asked, std::vector<std::string>{"total"});
    QVERIFY(Hint->HintWindow() && Hint->HintWindow()->isVisible());
    QCOMPARE(Hint->HintWindow()->text(), QString(" total = \"3\" "));
    // Moving away more than 6 pixels closes it.
    QTest::mouseMove(Editor.viewport(), QPoint(X + 20, Y));
    QVERIFY(!Hint->HintWindow()->isVisible());
    // No hint for a word whose evaluation reports an error.
    const int Xx = int(Editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 15L));
    Hint->ShowHintAt(Editor.viewport()->mapToGlobal(QPoint(Xx + 2, Y)));
    QCOMPARE(Asked.back(), std::string("x"));
    // Evaluate returned false, so the hidden hint is not shown again.
    QVERIFY(!Hint->HintWindow()->isVisible());
  }
};

// QTEST_MAIN creates the QApplication that the widgets in these tests need.
QTEST_MAIN(DebuggerFormsTest)
#include "DebuggerFormsTest.moc"
