// File > Export and File > Import of the routine editor against a real `zelvar serve`: the
// dialogs driven as a user would, the files checked byte by byte, and what comes back compared
// with what was there. Every command must leave the periodic timers as it found them.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QThread>

#include "connection/SignOn.h"
#include "interchange/ui/TExtSaveDialogs.h"
#include "interchange/ui/TImportGlobalsForm.h"
#include "interchange/ui/TInterchangeCommands.h"
#include "interchange/ui/TOpenGlobalsForm.h"
#include "interchange/ui/TRouImportForm.h"
#include "interchange/ui/TWaitForm.h"
#include "routine_editor/ui/tests/WidgetTestSupport.h"
#include "routines/TRoutineStore.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;
using namespace orvane::routine_editor;
using namespace orvane::routine_editor::tests;
using namespace orvane::interchange;
using namespace orvane::interchange::ui;
using connection::TMsgIcon;
using Lines = std::vector<std::string>;

namespace {
// Both the shared server and the short-lived one in aLostServerEndsTheExportAndReconnectWorks are
// started with these credentials, and every scripted login answers with them.
const char* const User = "xchg";
const char* const Password = "xchg-pass-7";

// Closes a dialog that an action left open because a check in it failed, so the command that
// showed it returns and the failure is reported instead of a hang.
struct TCloseIfOpen {
  QDialog* Dialog;
  // QVERIFY and QCOMPARE return from the handler on failure, so this destructor runs on every
  // exit. The rejection is posted with the dialog as context, so it runs once the handler has
  // returned. It is dropped if the dialog is already gone.
  ~TCloseIfOpen() {
    if (Dialog->isVisible()) QTimer::singleShot(0, Dialog, [D = Dialog] { D->done(QDialog::Rejected); });
  }
};

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  // Returning false lets every paint still reach the widget, so counting does not change what is
  // drawn.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// Returns an empty array when the file cannot be opened, so a missing file fails the content
// checks instead of throwing.
QByteArray ReadAll(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) return {};
  return File.readAll();
}
}  // namespace

class InterchangeMenuTest : public QObject {
  Q_OBJECT

 private:
  // Lives for the whole run and also serves as the settings directory. askAboutEachRoutine reads
  // two.rou, which the test before it left here.
  QTemporaryDir FDir;
  std::unique_ptr<testing::TZelvarProcess> Zelvar;
  std::unique_ptr<connection::TScriptedPrompter> Prompter;
  std::unique_ptr<TMainForm> Main;
  // Passed by pointer into the main window's setup. Reset in init.
  bool Terminated = false;
  // Set only by NoteTimer while a command's dialog is open. It is cleared before each command, so
  // a value left from an earlier command cannot pass the check.
  bool TimerPausedInDialog = false;

  QString Path(const char* Name) const { return FDir.filePath(QLatin1String(Name)); }

  // The server the main window connects to (the shared one unless a test points elsewhere).
  int FPort = 0;

  // The port is read through a lambda on every connect, so changing FPort sends the next Reconnect
  // to another server. Login answers must be set before ConnectAtStart consumes them. The 600000
  // ms interval is ten minutes, so the timer never fires during a test; only whether it is active
  // is checked.
  void StartConnected() {
    FPort = Zelvar->Port();
    Main = std::make_unique<TMainForm>(LocalSetup(Prompter.get(), [this] { return FPort; }, &Terminated));
    Main->show();
    QApplication::setActiveWindow(Main.get());
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string(Password))};
    Main->ConnectAtStart();
    QVERIFY(Main->Connection().Active());
    // A running update check that must be paused during each command and running after it.
    Main->CheckUpdate->setInterval(600000);
    Main->CheckUpdate->start();
  }

  // Opens a session directly to a server, not through the main window, so setup and checks do not
  // depend on the code under test. Defaults to the shared server.
  std::unique_ptr<connection::TZelvarConnect> OtherSession(const testing::TZelvarProcess* Server = nullptr) {
    return testing::OpenSession(Server ? *Server : *Zelvar);
  }

  void Put(const std::string& Name, const std::string& Type, const Lines& Text) {
    QVERIFY(testing::PutRoutine(*Zelvar, Name, Type, Text));
  }

  Lines Get(const std::string& Name, const std::string& Type) { return testing::GetRoutine(*Zelvar, Name, Type); }

  // Records whether the update timer is stopped at the moment the handler runs. The check after
  // the trigger then shows both the pause and that the timer was restarted.
  void NoteTimer() { TimerPausedInDialog = !Main->CheckUpdate->isActive(); }

 private slots:
  // Settings are redirected before any window exists, so nothing is written outside the temporary
  // directory. A port of 0 means the server did not start, and Error says why.
  void initTestCase() {
    QVERIFY(FDir.isValid());
    TSettingsStore::SetUserDirectoryForTests(FDir.path());
    Zelvar = std::make_unique<testing::TZelvarProcess>(ZELVAR_BIN, User, Password);
    QVERIFY2(Zelvar->Port() != 0, Zelvar->Error().c_str());
  }

  // Each test gets a new prompter, so its recorded messages, answers and exceptions start empty.
  void init() {
    Prompter = std::make_unique<connection::TScriptedPrompter>();
    Prompter->Title = "Orvane Routine Editor";
    Terminated = false;
    TimerPausedInDialog = false;
  }

  // The main window holds a raw pointer to the prompter, so it is destroyed here before init
  // replaces that prompter.
  void cleanup() { Main.reset(); }
  void cleanupTestCase() { Zelvar.reset(); }

  void menuCommandsAreEnabled() {
    StartConnected();
    for (QAction* Item : {Main->miExportRoutines, Main->miImportRoutines, Main->miExportGlobals, Main->miImportGlobals}) {
      QVERIFY(Item->isEnabled());
      QVERIFY(Item->isVisible());
    }
  }

  void exportAndImportRoutinesThroughTheMenu() {
    // The text carries high bytes, doubled quotes and $c to show that the export keeps bytes
    // unchanged.
    const Lines First{"XRA ; first \xE9\xFF", " s x=\"a\"\"b\",y=$c(1)", " q"};
    const Lines Macro{"XRM ; macro", "#define ONE 1", " q $$$ONE"};
    Put("XRA", "INT", First);
    Put("XRM", "MAC", Macro);
    StartConnected();

    // Each handler is set before the trigger, because the command runs its dialogs modally inside
    // trigger().
    WhenDialog<TOpenRoutineForm>([&](TOpenRoutineForm* D) {
      TCloseIfOpen Guard{D};
      NoteTimer();
      // XRA has no type suffix, and the export writes it as XRA^INT, as row 2 checks.
      EnterName(D, "XRA,XRM.MAC");
    });
    WhenDialog<TRouSaveDialog>([&](TRouSaveDialog* D) {
      TCloseIfOpen Guard{D};
      D->cbFormat->setCurrentText("Cache");
      D->selectFile(Path("two.rou"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportRoutines->trigger();
    QVERIFY(TimerPausedInDialog);
    QVERIFY(Main->CheckUpdate->isActive());
    QCOMPARE(Prompter->Exceptions, std::vector<std::string>{});

    // Splitting at '\n' leaves each row's '\r'. QList::value returns an empty array past the end,
    // so a short file fails the comparison instead of crashing.
    const QByteArray File = ReadAll(Path("two.rou"));
    const QList<QByteArray> Rows = File.split('\n');
    QCOMPARE(Rows.value(0), QByteArray("Cache for Windows NT^^Export 2 routines from database USER^~Format=Cache.S~\r"));
    QVERIFY2(Rows.value(1).startsWith("%RO on "), Rows.value(1).constData());
    QVERIFY2(Rows.value(2).startsWith("XRA^INT^^"), Rows.value(2).constData());
    QCOMPARE(Rows.value(3), QByteArray("XRA ; first \xE9\xFF\r"));
    QVERIFY(File.contains("\r\nXRM^MAC^^"));
    // After the macro's last line come four empty CRLF rows.
    QVERIFY(File.endsWith(" q $$$ONE\r\n\r\n\r\n\r\n\r\n"));

    // Change both on the server, then bring the file back through the wizard.
    Put("XRA", "INT", {"XRA ; changed", " q"});
    Put("XRM", "MAC", {"XRM ; changed", " q"});
    // Answers the command's open-file prompt.
    Prompter->FileAnswers = {Path("two.rou").toStdString()};
    // Cleared so that only the import's own handler can set it again.
    TimerPausedInDialog = false;
    WhenDialog<TRouImportForm>([&](TRouImportForm* W) {
      TCloseIfOpen Guard{W};
      NoteTimer();
      QCOMPARE(W->Layout(), rlCache);
      QTest::mouseClick(W->btnNext, Qt::LeftButton);
      QCOMPARE(W->clbRoutines->CheckedItems(), QStringList({"XRA.INT", "XRM.MAC"}));
      QTest::mouseClick(W->btnNext, Qt::LeftButton);
      // Waits up to 20 s for the import to end, on a timer so a stalled import fails the test
      // instead of hanging it.
      QVERIFY(QTest::qWaitFor([W] { return W->Finished(); }, 20000));
      const QString Log = W->LogText();
      QVERIFY2(Log.contains("Routine XRA.INT has been imported."), qPrintable(Log));
      QVERIFY2(Log.contains("Routine XRM.MAC has been imported."), qPrintable(Log));
      QVERIFY2(Log.endsWith("All done."), qPrintable(Log));
      QCOMPARE(W->btnClose->text(), QString("&Close"));
      QTest::mouseClick(W->btnClose, Qt::LeftButton);
    });
    Main->miImportRoutines->trigger();
    QVERIFY(TimerPausedInDialog);
    QVERIFY(Main->CheckUpdate->isActive());
    // The import asks for exactly one file, to open and not to save, and its filter lists the
    // routine extensions.
    QCOMPARE(Prompter->FilesAsked.size(), std::size_t(1));
    QVERIFY(Prompter->FilesAsked[0].Filter.find("*.rou *.rtn *.rsa *.m") != std::string::npos);
    QVERIFY(!Prompter->FilesAsked[0].Save);
    // The server copies are back to the text first written, not the changed one.
    QCOMPARE(Get("XRA", "INT"), First);
    QCOMPARE(Get("XRM", "MAC"), Macro);
  }

  void askAboutEachRoutine() {
    // The file of the previous test holds XRA.INT and XRM.MAC as they were first written.
    Put("XRA", "INT", {"XRA ; kept", " q"});
    Put("XRM", "MAC", {"XRM ; replaced", " q"});
    StartConnected();
    Prompter->FileAnswers = {Path("two.rou").toStdString()};
    // The answers are used in prompt order: No keeps XRA.INT and Yes replaces XRM.MAC.
    Prompter->Answers = {connection::TMsgResult::No, connection::TMsgResult::Yes};
    WhenDialog<TRouImportForm>([&](TRouImportForm* W) {
      TCloseIfOpen Guard{W};
      QTest::mouseClick(W->btnNext, Qt::LeftButton);
      // The log and prompt checks below show that this choice makes the import ask about each
      // existing routine.
      W->rbOverwrite[2]->click();
      W->cbCompile->setChecked(false);
      QTest::mouseClick(W->btnNext, Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([W] { return W->Finished(); }, 20000));
      const QString Log = W->LogText();
      QVERIFY2(!Log.contains("XRA.INT has been imported"), qPrintable(Log));
      QVERIFY2(Log.contains("Routine XRM.MAC has been imported."), qPrintable(Log));
      QVERIFY2(!Log.contains("compiled"), qPrintable(Log));
      QTest::mouseClick(W->btnClose, Qt::LeftButton);
    });
    Main->miImportRoutines->trigger();
    // Checks the prompt text exactly as the import writes it, spelling included.
    QCOMPARE(Prompter->Texts(), (std::vector<std::string>{"Routine \"XRA.INT\" already exists. Owerwrite?",
                                                          "Routine \"XRM.MAC\" already exists. Owerwrite?"}));
    QCOMPARE(Prompter->Asked[0].Caption, Main->Caption());
    QCOMPARE(Prompter->Asked[0].Buttons, connection::TMsgButtons::YesNoCancel);
    QCOMPARE(Get("XRA", "INT"), (Lines{"XRA ; kept", " q"}));
    // Only the first line is compared, and it shows the macro came back from the file.
    QCOMPARE(Get("XRM", "MAC").front(), std::string("XRM ; macro"));
    QVERIFY(Main->CheckUpdate->isActive());
  }

  void exportAndImportGlobalsThroughTheMenu() {
    {
      auto Session = OtherSession();
      QVERIFY(Session);
      // The global covers a string subscript "01" kept apart from 1, the bytes 0, 1 and 255, an
      // embedded quote, and 1E2 with an empty value. The import must restore each of these.
      Session->Execute("k ^XG s ^XG=\"top\",^XG(1)=\"a\",^XG(\"01\")=$c(0,1,255),^XG(1,\"x\")=\"q\"\"q\",^XG(1E2)=\"\"");
    }
    StartConnected();
    WhenDialog<TOpenGlobalsForm>([&](TOpenGlobalsForm* D) {
      TCloseIfOpen Guard{D};
      NoteTimer();
      WaitFilled(D);
      QVERIFY(ListNames(D->lwNames).contains("^XG"));
      EnterName(D, "^XG");
    });
    WhenDialog<TGlbSaveDialog>([&](TGlbSaveDialog* D) {
      TCloseIfOpen Guard{D};
      D->cbFormat->setCurrentText("MSM stream");
      D->edHeader->setText("nightly");
      D->selectFile(Path("xg.go"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportGlobals->trigger();
    QVERIFY(TimerPausedInDialog);
    QVERIFY(Main->CheckUpdate->isActive());
    QCOMPARE(Prompter->Exceptions, std::vector<std::string>{});
    const QByteArray File = ReadAll(Path("xg.go"));
    const QList<QByteArray> Rows = File.split('\n');
    // The first row names the exporter and Format=6.S, and the header entered at 239 follows it.
    QVERIFY2(Rows.value(0).startsWith("OrvaneRE ") && Rows.value(0).endsWith("~Format=6.S~\r"), Rows.value(0).constData());
    QCOMPARE(Rows.value(1), QByteArray("nightly\r"));
    QCOMPARE(Rows.value(2), QByteArray("^XG\r"));
    QCOMPARE(Rows.value(3), QByteArray("top\r"));
    // The string subscript is written quoted, and its raw three-byte value follows on the next
    // row.
    QVERIFY(File.contains("^XG(\"01\")\r\n" + QByteArray("\x00\x01\xFF", 3) + "\r\n"));
    QVERIFY(File.endsWith("\r\n*\r\n*\r\n**\r\n**\r\n"));

    {
      auto Session = OtherSession();
      // Kills the global so the import has to recreate every node.
      Session->Execute("k ^XG");
    }
    Prompter->FileAnswers = {Path("xg.go").toStdString()};
    TimerPausedInDialog = false;
    WhenDialog<TImportGlobalsForm>([&](TImportGlobalsForm* D) {
      TCloseIfOpen Guard{D};
      NoteTimer();
      D->rbFormat[2]->click();
      // These fields are filled from the file, so they show the header and the exporter from the
      // export.
      QCOMPARE(D->edHeader->text(), QString("nightly"));
      QVERIFY(D->edExportedBy->text().startsWith("OrvaneRE "));
      QTest::mouseClick(D->btnImport, Qt::LeftButton);
    });
    Main->miImportGlobals->trigger();
    QVERIFY(TimerPausedInDialog);
    QVERIFY(Main->CheckUpdate->isActive());
    QCOMPARE(Prompter->Texts(), std::vector<std::string>{"Global's import done."});
    QCOMPARE(Prompter->Asked[0].Icon, TMsgIcon::Information);
    QCOMPARE(Prompter->Asked[0].Caption, Main->Caption());
    auto Session = OtherSession();
    QCOMPARE(Session->Read("^XG"), std::string("top"));
    QCOMPARE(Session->Read("^XG(1)"), std::string("a"));
    QCOMPARE(Session->Read("^XG(\"01\")"), std::string("\x00\x01\xFF", 3));
    QCOMPARE(Session->Read("^XG(1,\"x\")"), std::string("q\"q"));
    // 1E2 is stored under the canonical subscript 100, and $d of 1 means data and no descendants,
    // here the empty value.
    QCOMPARE(Session->Read("$d(^XG(100))"), std::string("1"));
  }

  void autoloadNeedsAStreamLayout() {
    {
      auto Session = OtherSession();
      Session->Execute("s ^XH(1)=1");
    }
    StartConnected();
    WhenDialog<TOpenGlobalsForm>([&](TOpenGlobalsForm* D) { EnterName(D, "^XH"); });
    int Shown = 0;
    // The std::function refers to itself, so it can register again for the second showing. It is
    // registered before accept so it is in place when the command shows the dialog again.
    std::function<void(TGlbSaveDialog*)> Answer = [&](TGlbSaveDialog* D) {
      if (++Shown == 1) {
        // The default layout is not a stream layout, so choosing autoload with it draws the
        // warning.
        QCOMPARE(D->cbFormat->currentText(), QString("Cache variable length"));
        D->rbAutoLoad->setChecked(true);
        D->selectFile(Path("auto.gsa"));
        WhenDialog<TGlbSaveDialog>(Answer);
        static_cast<QDialog*>(D)->accept();
      } else {
        D->reject();
      }
    };
    WhenDialog<TGlbSaveDialog>(Answer);
    Main->miExportGlobals->trigger();
    QCOMPARE(Shown, 2);
    QCOMPARE(Prompter->Texts(),
             std::vector<std::string>{"Autoimport header requires one of stream format, select one again."});
    QCOMPARE(Prompter->Asked[0].Icon, TMsgIcon::Warning);
    // Rejecting the second dialog ends the command before any file is created.
    QVERIFY(!QFile::exists(Path("auto.gsa")));
    QVERIFY(Main->CheckUpdate->isActive());
  }

  void cancelStopsAnExportWithoutEndMarks() {
    {
      auto Session = OtherSession();
      // 5000 rows of 50 characters keep the transfer running long enough to be cancelled at the
      // first poll.
      Session->Execute("k ^XC f i=1:1:5000 s ^XC(i)=$j(i,50)");
    }
    StartConnected();
    int Polls = 0;
    Main->Interchange().OnWaitPoll = [&Polls](TWaitForm& Wait) {
      // The window is up while the transfer runs, and a click on Cancel is seen by it.
      if (++Polls == 1 && Wait.isVisible()) QTest::mouseClick(Wait.btnCancel, Qt::LeftButton);
    };
    WhenDialog<TOpenGlobalsForm>([&](TOpenGlobalsForm* D) { EnterName(D, "^XC,^XG"); });
    WhenDialog<TGlbSaveDialog>([&](TGlbSaveDialog* D) {
      TCloseIfOpen Guard{D};
      D->cbFormat->setCurrentText("Cache stream");
      D->selectFile(Path("cancel.gsa"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportGlobals->trigger();
    QVERIFY(Polls >= 1);
    QCOMPARE(Prompter->Exceptions, std::vector<std::string>{});
    const QByteArray File = ReadAll(Path("cancel.gsa"));
    QVERIFY(File.contains("~Format=5.S~"));
    // The file holds its header, but the cancelled export wrote no end marks.
    QVERIFY(!File.endsWith("\r\n\r\n\r\n"));
    QVERIFY(Main->CheckUpdate->isActive());
    // The window is gone and the main window takes input again.
    for (QWidget* Top : QApplication::topLevelWidgets())
      if (auto* Wait = qobject_cast<TWaitForm*>(Top)) QVERIFY(!Wait->isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void waitWindowRepaintsDuringALongExport() {
    {
      auto Session = OtherSession();
      QVERIFY(Session);
      // Indirection creates 1500 separate globals, ^XP1 through ^XP1500, each with the single node
      // (1).
      Session->Execute("f i=1:1:1500 s @(\"^XP\"_i_\"(1)\")=i");
    }
    StartConnected();
    TPaintCounter Counter;
    int FirstFrame = -1;
    bool Clicked = false;
    // At the first poll the handler records the animation frame and starts counting paints. It
    // clicks Cancel only once at least two paints have arrived and the frame has changed, which
    // shows that the window animates while the export runs.
    Main->Interchange().OnWaitPoll = [&](TWaitForm& Wait) {
      // Each global takes a while, as on a loaded server; events run only where the transfer
      // lets them.
      QThread::msleep(5);
      if (FirstFrame < 0) {
        FirstFrame = Wait.Animate->Frame();
        Wait.Animate->installEventFilter(&Counter);
      } else if (!Clicked && Counter.Paints >= 2 && Wait.Animate->Frame() != FirstFrame) {
        // The animation has moved on and been painted: now a user's click on Cancel.
        Clicked = true;
        QTest::mouseClick(Wait.btnCancel, Qt::LeftButton);
      }
    };
    QStringList Names;
    for (int I = 1; I <= 1500; ++I) Names << QStringLiteral("^XP%1").arg(I);
    WhenDialog<TOpenGlobalsForm>([&](TOpenGlobalsForm* D) {
      TCloseIfOpen Guard{D};
      EnterName(D, Names.join(','));
    });
    WhenDialog<TGlbSaveDialog>([&](TGlbSaveDialog* D) {
      TCloseIfOpen Guard{D};
      D->cbFormat->setCurrentText("Cache stream");
      D->selectFile(Path("long.gsa"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportGlobals->trigger();
    QVERIFY2(Clicked, "the export ended before the wait window had repainted its animation");
    QCOMPARE(Prompter->Exceptions, std::vector<std::string>{});
    const QByteArray File = ReadAll(Path("long.gsa"));
    QVERIFY(File.contains("^XP1(1)"));
    // Cancelled before the last global, so that global and the end marks are absent.
    QVERIFY(!File.contains("^XP1500(1)"));
    QVERIFY(!File.endsWith("\r\n\r\n\r\n"));
    QVERIFY(Main->CheckUpdate->isActive());
  }

  void aLostServerEndsTheExportAndReconnectWorks() {
    // A second server that this test shuts down while an export is running. The shared server
    // stays up for later tests.
    auto Doomed = std::make_unique<testing::TZelvarProcess>(ZELVAR_BIN, User, Password);
    QVERIFY2(Doomed->Port() != 0, Doomed->Error().c_str());
    {
      auto Session = OtherSession(Doomed.get());
      QVERIFY(Session);
      Session->Execute("f i=1:1:20000 s ^XL(i)=$j(i,50)");
    }
    StartConnected();
    // The next Reconnect reads this port through the lambda set in StartConnected.
    FPort = Doomed->Port();
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string(Password))};
    Main->miReconnect->trigger();
    QVERIFY(Main->Connection().Active());
    // Started again so the timer is running when the export begins.
    Main->CheckUpdate->start();
    // The first poll stops the server in the middle of the transfer. Later calls reset an empty
    // pointer, which does nothing.
    Main->Interchange().OnWaitPoll = [&Doomed](TWaitForm&) { Doomed.reset(); };
    WhenDialog<TOpenGlobalsForm>([&](TOpenGlobalsForm* D) {
      TCloseIfOpen Guard{D};
      EnterName(D, "^XL");
    });
    WhenDialog<TGlbSaveDialog>([&](TGlbSaveDialog* D) {
      TCloseIfOpen Guard{D};
      D->selectFile(Path("lost.gsa"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportGlobals->trigger();
    QVERIFY(!Doomed);
    // The lost connection is reported as one exception.
    QCOMPARE(Prompter->Exceptions.size(), std::size_t(1));
    QVERIFY(Main->CheckUpdate->isActive());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    for (QWidget* Top : QApplication::topLevelWidgets())
      if (auto* Wait = qobject_cast<TWaitForm*>(Top)) QVERIFY(!Wait->isVisible());
    // The file is closed: what was written before the loss is there to read.
    QVERIFY(ReadAll(Path("lost.gsa")).contains("^XL(1)"));

    // Back to a running server through Reconnect, and the commands work again.
    FPort = Zelvar->Port();
    Prompter->LoginAnswers = {std::make_pair(std::string(User), std::string(Password))};
    Main->miReconnect->trigger();
    QVERIFY(Main->Connection().Active());
    WhenDialog<TOpenRoutineForm>([&](TOpenRoutineForm* D) {
      TCloseIfOpen Guard{D};
      EnterName(D, "XRA");
    });
    WhenDialog<TRouSaveDialog>([&](TRouSaveDialog* D) {
      TCloseIfOpen Guard{D};
      D->selectFile(Path("after.rou"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportRoutines->trigger();
    // The count is unchanged, so the export after reconnecting raised nothing. XRA comes from the
    // earlier tests.
    QCOMPARE(Prompter->Exceptions.size(), std::size_t(1));
    QVERIFY(ReadAll(Path("after.rou")).contains("\r\nXRA\r\n"));
  }

  void aFileThatCannotBeCreatedIsReported() {
    StartConnected();
    WhenDialog<TOpenRoutineForm>([&](TOpenRoutineForm* D) { EnterName(D, "XRA"); });
    WhenDialog<TRouSaveDialog>([&](TRouSaveDialog* D) {
      TCloseIfOpen Guard{D};
      // The directory does not exist, so the file cannot be created. The error must name the path,
      // and the connection must stay open.
      D->selectFile(Path("no-such-dir/x.rou"));
      static_cast<QDialog*>(D)->accept();
    });
    Main->miExportRoutines->trigger();
    QCOMPARE(Prompter->Exceptions.size(), std::size_t(1));
    QVERIFY2(Prompter->Exceptions[0].find("no-such-dir/x.rou") != std::string::npos, Prompter->Exceptions[0].c_str());
    QVERIFY(Main->CheckUpdate->isActive());
    QVERIFY(Main->Connection().Active());
  }
};

// Creates the application and runs the private slots in the order they are declared, which
// askAboutEachRoutine relies on.
QTEST_MAIN(InterchangeMenuTest)
#include "InterchangeMenuTest.moc"
