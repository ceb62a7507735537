// A stopped debugger session in the routine editor against a real zelvar serve, for looking at
// it by eye: orvanere_debug_demo PNG [SECONDS]
// A job started with JOB is attached, runs to a breakpoint and stops; the editor shows the
// execution line, the breakpoint glyphs, the call stack, watches and system variables. The main
// window is saved to PNG, then the program stays up SECONDS (default 0) for a screen grab.
#include <QApplication>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "debugger/TZelvarDebugger.h"
#include "debugger/ui/TDebugViews.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TDebugCommands.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routines/TRoutineStore.h"
#include "testing/DebugTestRoutine.h"
#include "testing/ServerSession.h"
#include "testing/TZelvarProcess.h"

using namespace orvane;

int main(int argc, char* argv[]) {
  QApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvanere_debug_demo PNG [SECONDS]\n");
    return 2;
  }
  const QString Png = QString::fromLocal8Bit(argv[1]);
  const int Linger = argc > 2 ? std::atoi(argv[2]) : 0;
  QTemporaryDir Settings;
  routine_editor::TSettingsStore::SetUserDirectoryForTests(Settings.path());
  testing::TZelvarProcess Zelvar(ZELVAR_BIN, "dev", "dev-password-1");
  if (Zelvar.Port() == 0) {
    std::fprintf(stderr, "zelvar did not start: %s\n", Zelvar.Error().c_str());
    return 1;
  }
  connection::TScriptedPrompter Prompter;
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string("dev-password-1"))};
  routine_editor::TMainFormSetup Setup;
  Setup.Prompter = &Prompter;
  Setup.SkipWelcome = true;
  Setup.ConnectOnShow = false;
  Setup.PickProfile = [&] {
    return connection::ui::Picked({"Local", "", "127.0.0.1", std::to_string(Zelvar.Port()), "USER"});
  };
  routine_editor::TMainForm Main(Setup);
  Main.resize(1240, 860);
  Main.show();
  Main.ConnectAtStart();
  if (!Main.Connection().Active()) return 1;

  std::string Date;
  Main.Store().SaveRoutine("DBGT", "INT", "USER", Date, testing::DbgtRoutine);
  connection::TZelvarConnect Starter;
  if (!testing::OpenSession(Starter, Zelvar)) return 1;
  Starter.Execute("k ^DbgGo,^DbgOut j ^DBGT");
  const std::string Child = Starter.Read("$zchild");

  auto& Debug = Main.Debug();
  auto& Debugger = Debug.Debugger();
  Debug.SetMenuShown(true);
  Main.Store().OpenRoutine(Main, "DBGT", "INT", "USER");
  Debugger.ToggleBreakpoint("USER", "DBGT", 6);
  Debugger.ToggleBreakpoint("USER", "DBGT", 11);
  Debug.miViewWatchesClick();
  Debugger.AddWatch("total", debugger::wsAsIs);
  Debugger.AddWatch("\"total is \"_total", debugger::wsAsString);
  Debugger.AddWatch("$d(^DbgOut)", debugger::wsAsIs);
  Debug.miViewSVNClick();
  Main.Connection().Read("$v(\"dbg\",1001,\"" + Child + "\")");
  Debugger.SessionStarted(std::stoll(Child));
  Starter.Execute("s ^DbgGo=1");
  Debugger.Run();
  if (!QTest::qWaitFor([&] { return Debugger.State == debugger::dsStopped; }, 10000)) {
    std::fprintf(stderr, "the job did not stop\n");
    return 1;
  }
  // The editor on the left, the views stacked on the right.
  const int W = Main.MdiArea()->width(), H = Main.MdiArea()->height();
  for (routine_editor::TChildForm* C : Main.Children()) C->setGeometry(0, 0, W * 55 / 100, H);
  const int X = W * 55 / 100 + 4, Vw = W - X;
  Debug.StackForm->setGeometry(X, 0, Vw, H / 3);
  Debug.WatchesForm->setGeometry(X, H / 3, Vw, H / 4);
  Debug.SVNForm->setGeometry(X, H / 3 + H / 4, Vw, H - H / 3 - H / 4);
  Main.Children().front()->BringToFront();
  QTest::qWait(300);
  Main.grab().save(Png);
  std::printf("stopped at line %lld of %s; saved %s\n", Debugger.ExecLine, Debugger.ExecRoutine.c_str(),
              Png.toLocal8Bit().constData());
  if (Linger > 0) QTest::qWait(Linger * 1000);
  Debugger.Detach();
  Starter.Execute("s ^DbgGo=1");
  for (routine_editor::TChildForm* C : Main.Children()) C->SetModified(false);
  Main.Commands().ExitFlag = 1;
  return 0;
}
