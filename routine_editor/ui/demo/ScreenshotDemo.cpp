// Shows the routine editor against a scripted peer, step by step, for looking at it by eye:
//   orvanere_demo [SECONDS_PER_STEP]
// Steps: two routines open with the compile pane; the Open Routine dialog; the Options dialog;
// the Select Connection dialog; then it quits. Take screenshots in between (import -window root).
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "connection/ConnectionStore.h"
#include "connection/ScriptedPrompter.h"
#include "connection/ui/TConnectForm.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/ui/TOptionsForm.h"
#include "routine_editor/dialogs/TRoutinesForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routines/TRoutineStore.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "testing/TFakeRoutineServer.h"

using namespace orvane;

// Runs the editor on a fake routine server on a local port, with one routine that fails to
// compile, so each view can be photographed. The Open Routine, Options and Select Connection
// dialogs follow on timers, and then the program quits.
int main(int argc, char* argv[]) {
  QApplication App(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Orvane Routine Editor"));
  // Step is in milliseconds: an argument of 5 gives 5000, no argument gives 3000, and an argument
  // that is not a number gives 0, which makes every timer fire almost at once.
  const int Step = argc > 1 ? std::atoi(argv[1]) * 1000 : 3000;
  QTemporaryDir Settings;
  // Settings go to a temporary directory that is removed when main returns, so the demo writes
  // nothing into the user's own settings.
  routine_editor::TSettingsStore::SetUserDirectoryForTests(Settings.path());

  testing::TFakeRoutineServer Server;
  Server.PutRoutine("USER", "HELLO.MAC",
                    {"HELLO ; greeting routine", "#define GREETING \"Hello, world\"", "START ; entry",
                     " write $$$GREETING,!", " do SUB^HELLO(1)", " quit", "SUB(X) ; a subroutine",
                     " new I,str", " s str=\"CallProc^\"_$$userfunc()", " for I=1:1:X write \"line \",I,!",
                     " /* a block", "    comment */ quit"});
  Server.PutRoutine("USER", "BROKEN.INT", {"BROKEN ; does not compile", " s x=1", " <SYNTAX> here", " quit"});
  // Fourteen filler routines give the INT list in the Open Routine dialog enough names to show.
  for (int I = 1; I <= 14; ++I)
    Server.PutRoutine("USER", "ABC" + std::to_string(I) + ".INT", {"ABC ;", " quit"});
  // The first saved profile points at the fake server's port, and PickProfile below returns the
  // same profile.
  connection::SaveConnection({"Local", "127.0.0.1", "", std::to_string(Server.Port()), "USER"});
  connection::SaveConnection({"Remote", "", "10.0.0.5", "1972", "SAMPLES"});

  connection::TScriptedPrompter Prompter;
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("secret"))};
  routine_editor::TMainFormSetup Setup;
  Setup.Prompter = &Prompter;
  Setup.SkipWelcome = true;
  Setup.PickProfile = [&] {
    return connection::ui::Picked({"Local", "127.0.0.1", "", std::to_string(Server.Port()), "USER"});
  };
  routine_editor::TMainForm Main(Setup);
  Main.show();
  // With Step 3000, the first view comes up at 200 ms, Open at 3000, Options at 6200, Select at
  // 9400, and the program quits at 12600. Each dialog closes after Step, so the extra 200 ms keeps
  // one dialog shut before the next one opens.
  QTimer::singleShot(200, &Main, [&] {
    Main.Store().OpenRoutine(Main, "BROKEN", "INT", "USER");
    Main.Store().OpenRoutine(Main, "HELLO", "MAC", "USER");
    Main.Store().CompileCurrent("BROKEN", "INT");
    Main.ShowCompilePage();
  });
  QTimer::singleShot(Step, &Main, [&] {
    auto* Open = new routine_editor::TOpenRoutineForm(Main.Store(), &Main);
    // The close timer is parented to the dialog, and WA_DeleteOnClose frees the dialog when that
    // timer closes it.
    Open->setAttribute(Qt::WA_DeleteOnClose);
    Open->SelectType("INT");
    Open->show();
    QTimer::singleShot(Step, Open, &QDialog::close);
  });
  QTimer::singleShot(Step * 2 + 200, &Main, [&] {
    auto* Options = new routine_editor::TOptionsForm(&Main);
    Options->setAttribute(Qt::WA_DeleteOnClose);
    Options->Preset(Main.Options(), Main.DefaultSynHighlighter());
    Options->show();
    QTimer::singleShot(Step, Options, &QDialog::close);
  });
  QTimer::singleShot(Step * 3 + 400, &Main, [&] {
    auto* Select = new connection::ui::TConnectForm(Prompter, &Main);
    Select->setAttribute(Qt::WA_DeleteOnClose);
    Select->show();
    QTimer::singleShot(Step, Select, &QDialog::close);
  });
  QTimer::singleShot(Step * 4 + 600, &App, [&] {
    // ExitFlag is set and every document is marked unmodified just before quit(), so no document
    // is still flagged as changed when the main form goes away.
    Main.Commands().ExitFlag = 1;
    for (auto* D : Main.Documents()) D->SetModified(false);
    QApplication::quit();
  });
  return App.exec();
}
