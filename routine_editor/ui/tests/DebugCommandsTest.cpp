// The routine editor's debugger wiring, driven through its windows against a scripted peer
// that plays a debugged process: the Debug menu shown from Options, its idle enabling, gutter
// breakpoints with their marks, and a stopped session's read-only editors and windows.
#include <QAction>
#include <QCheckBox>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>

#include "debugger/TZelvarDebugger.h"
#include "debugger/ui/TDebugSupportPlugin.h"
#include "debugger/ui/TDebugViews.h"
#include "routine_editor/ui/TDebugCommands.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/ui/TOptionsForm.h"
#include "routine_editor/ui/tests/WidgetTestSupport.h"
#include "routines/TRoutineStore.h"
#include "testing/TStoppedProcessPeer.h"

using namespace orvane;
using namespace orvane::routine_editor;
using namespace orvane::routine_editor::tests;
using debugger::dsDetached;
using debugger::dsRunning;
using debugger::dsStopped;

// Drives the debugger commands on a main form built by the fixture, with a peer in front of the
// fake server that answers as a debugged process.
class DebugCommandsTest : public QObject, public TFakeServerFixture {
  Q_OBJECT

 private:
  // Made again before each test, because the peer answers through the fixture's server and is
  // reset after it.
  std::unique_ptr<testing::TStoppedProcessPeer> Process;

  TChildForm* OpenDbgt() {
    // Opens DBGT.INT in USER through the store. The cast assumes the store hands back a
    // TChildForm.
    return static_cast<TChildForm*>(Main->Store().OpenRoutine(*Main, "DBGT", "INT", "USER"));
  }
  void SetShown(bool Shown) {
    // The handler is registered before the menu item is triggered, so it is in place when the
    // Options dialog opens. It ticks or clears the Debug menu option and presses OK.
    WhenDialog<TOptionsForm>([Shown](TOptionsForm* D) {
      D->cbShowDebugMenu->setChecked(Shown);
      QTest::mouseClick(D->btnOk, Qt::LeftButton);
    });
    Main->miOptions->trigger();
  }

 private slots:
  void initTestCase() { InitCase(); }

  void init() {
    Init();
    Process = std::make_unique<testing::TStoppedProcessPeer>(*Server);
    Process->SetState("7");
    // Each test starts with the Debug menu stored as hidden.
    TSettingsStore::WriteFlag("ShowDebugMenu", false);
  }

  void cleanup() {
    Cleanup();  // the server goes first: it answers through Process
    Process.reset();
  }

  void debugMenuIsShownFromOptions() {
    StartConnected();
    TDebugCommands& D = Main->Debug();
    QVERIFY(!Main->mnDebug->menuAction()->isVisible());
    QVERIFY(!D.sbRun->isVisible());
    // While the menu is hidden its items are also disabled, so their shortcuts do nothing.
    QVERIFY(!D.miRunAttach->isEnabled());  // hidden: no shortcut works either
    SetShown(true);
    QVERIFY(Main->mnDebug->menuAction()->isVisible());
    QVERIFY(Main->mnDebug->menuAction()->isEnabled());
    for (QAction* B : {D.sbRun, D.sbPause, D.sbF8, D.sbF7}) QVERIFY(B->isVisible());
    QVERIFY(TSettingsStore::ReadFlag("ShowDebugMenu", false));
    // A new window starts the way the option says.
    Finish();
    StartConnected();
    QVERIFY(Main->mnDebug->menuAction()->isVisible());
    SetShown(false);
    QVERIFY(!Main->mnDebug->menuAction()->isVisible());
    QVERIFY(!Main->Debug().sbF7->isVisible());
    QVERIFY(!TSettingsStore::ReadFlag("ShowDebugMenu", true));
  }

  void itemsCarryShortcutsHintsAndIdleEnabling() {
    StartConnected();
    SetShown(true);
    TDebugCommands& D = Main->Debug();
    QCOMPARE(D.miRunRun->shortcut(), QKeySequence(Qt::Key_F9));
    QCOMPARE(D.miReset->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F2));
    QCOMPARE(D.miViewBreakpoints->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
    QCOMPARE(D.miAddWatch->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    QCOMPARE(D.miRuntoCursor->shortcut(), QKeySequence(Qt::Key_F4));
    QCOMPARE(D.sbRun->toolTip(), QString("Run (F9)"));
    QCOMPARE(D.sbRun->statusTip(), QString("Continue process to run"));
    QCOMPARE(D.miDetach->statusTip(), QString("Detach from debugged process and continue execution without debugger"));
    // Enabling is worked out only by IdleUpdate. Before a session only Attach is enabled; once
    // SessionStarted runs, Attach goes off and the run and step items come on, except Pause.
    Main->IdleUpdate();
    QVERIFY(D.miRunAttach->isEnabled());
    QVERIFY(!D.miRunRun->isEnabled());
    QVERIFY(!D.miDetach->isEnabled());
    QVERIFY(D.miViewWatches->isEnabled());
    D.Debugger().SessionStarted(42);
    Main->IdleUpdate();
    QVERIFY(!D.miRunAttach->isEnabled());
    for (QAction* A : {D.miRunRun, D.sbRun, D.miStepOver, D.sbF8, D.miStepInto, D.sbF7, D.miRuntoCursor, D.miDetach,
                       D.miReset})
      QVERIFY(A->isEnabled());
    QVERIFY(!D.miPause->isEnabled());
    // The peer is set to report running before Run is triggered, so the state becomes dsRunning
    // and the DebugWait poll timer starts.
    Process->SetState("0");
    D.miRunRun->trigger();
    QCOMPARE(D.Debugger().State, dsRunning);
    QVERIFY(Main->DebugWait->isActive());
    Main->IdleUpdate();
    QVERIFY(D.miPause->isEnabled() && D.sbPause->isEnabled());
    QVERIFY(!D.miRunRun->isEnabled());
    // The poll timer finds the stop by itself.
    Process->SetState("7");
    // No call is made here: the poll timer alone picks up the new state from the peer and stops
    // itself.
    QTRY_COMPARE(D.Debugger().State, dsStopped);
    QVERIFY(!Main->DebugWait->isActive());
    D.miDetach->trigger();
    QCOMPARE(D.Debugger().State, dsDetached);
  }

  void gutterClicksToggleBreakpointsWithTheirMarks() {
    StartConnected();
    TChildForm* Child = OpenDbgt();
    QVERIFY(Child);
    Child->BringToFront();
    auto* Plugin = Main->Debug().PluginOf(Child);
    QVERIFY(Plugin);
    TRoutineEditor* Editor = Child->SynEdit();
    const int H = Editor->LineHeight();
    const QPoint Line3(4, 2 * H + H / 2);
    QTest::mouseClick(Editor->viewport(), Qt::LeftButton, {}, Line3);
    auto& Debugger = Main->Debug().Debugger();
    QVERIFY(Debugger.IsBreakpoint("USER", "DBGT", 3));
    QCOMPARE(Plugin->GlyphAt(3), 3);
    QCOMPARE(Plugin->ColourAt(3), 2);
    QCOMPARE(Plugin->GlyphAt(2), -1);
    // The breakpoint list shows it; a second click removes it and its row.
    Main->Debug().miViewBreakpointsClick();
    QVERIFY(Main->Debug().BreakpointsForm);
    QCOMPARE(Main->Debug().BreakpointsForm->lwBreakpoints->topLevelItemCount(), 1);
    // The breakpoint is listed as a label plus an offset, not as a line number.
    QCOMPARE(Main->Debug().BreakpointsForm->lwBreakpoints->topLevelItem(0)->text(0), QString("LOOP+0"));
    QTest::mouseClick(Editor->viewport(), Qt::LeftButton, {}, Line3);
    QVERIFY(Debugger.Breakpoints.empty());
    QCOMPARE(Plugin->GlyphAt(3), -1);
    QCOMPARE(Main->Debug().BreakpointsForm->lwBreakpoints->topLevelItemCount(), 0);
    // The menu command takes the caret's line.
    Child->BringToFront();
    Editor->setCursorPosition(3, 0);
    Main->Debug().miToggleBreakpointClick();
    QVERIFY(Debugger.IsBreakpoint("USER", "DBGT", 4));
  }

  void aStoppedSessionLocksTheEditorsAndShowsItsWindows() {
    StartConnected();
    TChildForm* Child = OpenDbgt();
    QVERIFY(!Child->ReadOnly());
    Main->Debug().miViewWatchesClick();
    auto& Debugger = Main->Debug().Debugger();
    Debugger.AddWatch("x", debugger::wsAsIs);
    Debugger.SessionStarted(42);
    // Starting a session with a watch already set fills the stack and watch windows, puts up
    // AttachedText, makes the open editor read-only and moves its caret to ExecLine.
    QCOMPARE(Prompter->Texts().back(), std::string(debugger::AttachedText));
    QVERIFY(Child->ReadOnly());
    QVERIFY(Main->Debug().StackForm);
    QCOMPARE(Main->Debug().StackForm->lwStack->topLevelItemCount(), 2);
    QCOMPARE(Main->Debug().WatchesForm->lwWatches->topLevelItem(0)->text(1), QString("12"));
    QCOMPARE(Debugger.ExecLine, 4LL);
    auto* Plugin = Main->Debug().PluginOf(Child);
    QCOMPARE(Plugin->GlyphAt(4), 1);
    QCOMPARE(Plugin->ColourAt(4), 1);
    QCOMPARE(Plugin->GlyphAt(1), 0);
    QCOMPARE(Child->SynEdit()->CaretLine(), 4);
    // A routine opened while stopped is read-only too.
    Server->PutRoutine("USER", "OTHER.INT", {"OTHER ;", " q"});
    auto* Other = static_cast<TChildForm*>(Main->Store().OpenRoutine(*Main, "OTHER", "INT", "USER"));
    QVERIFY(Other->ReadOnly());
    // Add Watch with a selection takes it without asking.
    Child->BringToFront();
    Child->SynEdit()->setSelection(3, 1, 3, 4);  // " w x": "w x"
    Main->Debug().miAddWatchClick();
    QCOMPARE(Debugger.Watches.back()->Expression, std::string("w x"));
    // Detaching undoes all of this: editors become writable, the execution mark goes, the windows
    // say the process is gone, and CheckUpdate runs again.
    Debugger.Detach();
    QVERIFY(!Child->ReadOnly());
    QVERIFY(!Other->ReadOnly());
    QCOMPARE(Plugin->GlyphAt(4), -1);
    QCOMPARE(Main->Debug().WatchesForm->lwWatches->topLevelItem(0)->text(1), QString("Process is not accessible."));
    QCOMPARE(Main->Debug().StackForm->lwStack->topLevelItem(0)->text(1), QString("Process is not accessible"));
    QVERIFY(Main->CheckUpdate->isActive());
  }
};

QTEST_MAIN(DebugCommandsTest)
#include "DebugCommandsTest.moc"
