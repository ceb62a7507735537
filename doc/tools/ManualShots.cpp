// Takes the manual's screenshots: the programs' own windows against a real `zelvar serve` with
// the samples, under an X server:
//
//   xvfb-run -a -s "-screen 0 1100x800x24" manual_shots ZELVAR_PROGRAM OUTPUT_DIRECTORY
//
// The settings and the server's data live in a temporary directory; nothing of the user's is
// read or written. The waiting indicator is shot while the server is stopped (SIGSTOP) in the
// middle of a request, then the server is let go on.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <string>

#include "connection/ConnectionStore.h"
#include "connection/ScriptedPrompter.h"
#include "connection/SignOn.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/ConnectFlow.h"
#include "connection/ui/TConnectForm.h"
#include "connection/ui/TWaitIndicator.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/ui/TDropDownComboBox.h"
#include "global_editor/ui/TForm1.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routines/TRoutineStore.h"
#include "testing/LoopbackPort.h"

using namespace orvane;

namespace {

const char* const Password = "manual-secret";

void Pump(int Ms) {
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

bool Fail(const char* What) {
  std::fprintf(stderr, "manual_shots: %s\n", What);
  return false;
}

// The part of the screen a window covers, with a margin, so that windows over it show too.
QPixmap ScreenAround(QWidget* Window, int Margin = 0) {
  QScreen* Screen = QGuiApplication::primaryScreen();
  const QRect Area = Window->frameGeometry().adjusted(-Margin, -Margin, Margin, Margin);
  return Screen->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
}

bool Save(const QPixmap& Picture, const QString& Directory, const char* Name) {
  const QString Path = QDir(Directory).filePath(QLatin1String(Name));
  if (!Picture.save(Path)) return Fail("a screenshot could not be saved");
  std::printf("manual_shots: %s (%dx%d)\n", qPrintable(Path), Picture.width(), Picture.height());
  return true;
}

// Stops the server and runs Command, which waits for it; once the wait has shown for AfterMs,
// saves the screen around Window as Name and lets the server go on. False when Command failed,
// the wait never showed or the picture was not saved.
bool ShootTheWait(connection::TZelvarConnect& Connection, pid_t Server, QWidget* Window, int AfterMs,
                  const QString& Directory, const char* Name, const std::function<bool()>& Command) {
  ::kill(Server, SIGSTOP);
  const auto Original = Connection.OnWaiting;
  bool Taken = false, Saved = false;
  Connection.OnWaiting = [&](connection::TZelvarConnect& Sender, int Ms) {
    Original(Sender, Ms);
    if (!Taken && Ms >= AfterMs) {
      Taken = true;
      Saved = Save(ScreenAround(Window), Directory, Name);
      ::kill(Server, SIGCONT);
    }
    if (Ms > 20000) Sender.AbandonWait();
  };
  const bool Done = Command();
  ::kill(Server, SIGCONT);
  Connection.OnWaiting = Original;
  if (!Taken) return Fail((std::string("the waiting indicator did not come for ") + Name).c_str());
  return Done && Saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication App(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Orvane Routine Editor"));
  if (argc != 3) {
    std::fputs("usage: manual_shots ZELVAR_PROGRAM OUTPUT_DIRECTORY\n", stderr);
    return 2;
  }
  const QString Zelvar = QString::fromLocal8Bit(argv[1]);
  const QString Out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(Out);
  QTemporaryDir Work;
  routine_editor::TSettingsStore::SetUserDirectoryForTests(Work.filePath("settings"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Work.filePath("settings"));

  // The server, with the samples and an account.
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(QStringLiteral("ORVANE_PASSWORD"), QLatin1String(Password));
  QProcess Init;
  Init.setProcessEnvironment(Environment);
  Init.start(Zelvar, {"init", "--data", Work.filePath("data"), "--user", "dev", "--samples"});
  if (!Init.waitForFinished(30000) || Init.exitCode() != 0) return Fail("zelvar init failed"), 1;
  const int Port = orvane::testing::FreeLoopbackPort();
  QProcess Serve;
  Serve.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Serve.start(Zelvar, {"serve", "--data", Work.filePath("data"), "--port", QString::number(Port)});
  if (!Serve.waitForStarted(10000)) return Fail("zelvar serve did not start"), 1;
  const auto StopServer = [&] {
    ::kill(static_cast<pid_t>(Serve.processId()), SIGCONT);
    Serve.terminate();
    Serve.waitForFinished(5000);
  };
  connection::TConnection Local{"Local", "127.0.0.1", "", std::to_string(Port), "SAMPLES"};
  {
    connection::TZelvarConnect Probe;
    connection::ui::ApplyProfile(Probe, Local);
    QElapsedTimer Waited;
    Waited.start();
    while (!connection::ui::ActivateQuietly(Probe) && Waited.elapsed() < 10000) QThread::msleep(50);
    if (!Probe.Active()) return StopServer(), Fail("the server does not answer"), 1;
  }
  connection::SaveConnection(Local);
  connection::SaveConnection({"Test server", "", "192.168.10.20", "1972", "USER"});
  connection::SaveConnectionUserName("Local", "dev");

  bool Ok = true;
  connection::TScriptedPrompter Prompter;
  Prompter.Title = "Orvane Routine Editor";
  Prompter.LoginAnswers = {std::make_pair(std::string("dev"), std::string(Password))};
  {
    routine_editor::TMainFormSetup Setup;
    Setup.Prompter = &Prompter;
    Setup.SkipWelcome = true;
    Setup.ConnectOnShow = false;
    Setup.PickProfile = [&] { return connection::ui::Picked(Local); };
    routine_editor::TMainForm Main(Setup);
    Main.resize(860, 560);
    Main.move(40, 30);
    Main.show();
    Pump(300);
    Main.ConnectAtStart();
    if (!Main.Connection().Active()) return StopServer(), Fail("the routine editor did not connect"), 1;
    Main.Store().OpenRoutine(Main, "SHOP", "MAC", "SAMPLES");
    Main.Store().OpenRoutine(Main, "HELLO", "INT", "SAMPLES");
    Main.Commands().CompileCurrent();
    Pump(500);
    Ok = Save(Main.grab(), Out, "routine-editor.png") && Ok;

    {
      connection::ui::TConnectForm Form(Prompter, &Main);
      Form.SetPreselected("Local");
      Form.show();
      Pump(300);
      Ok = Save(Form.grab(), Out, "select-connection.png") && Ok;
    }

    // The server stops answering in the middle of a Reload.
    const pid_t Server = static_cast<pid_t>(Serve.processId());
    Ok = ShootTheWait(Main.Connection(), Server, &Main, 2400, Out, "waiting.png", [&] {
           try {
             Main.Commands().Reload();
           } catch (const std::exception& Error) {
             std::fprintf(stderr, "manual_shots: %s\n", Error.what());
             return false;
           }
           return true;
         }) && Ok;
    for (auto* Child : Main.Children()) Child->SetModified(false);
    Main.Commands().ExitFlag = 1;
  }

  {
    connection::TZelvarConnect Connection;
    connection::ui::ApplyProfile(Connection, Local);
    Connection.SetActive(true);
    connection::ui::SwitchNamespace(Connection, "SAMPLES");
    if (!connection::DatabaseSignOnWith(Connection, "dev", Password)) return StopServer(), Fail("sign-on refused"), 1;
    global_editor::TZelvarGEServer GEServer(Connection);
    connection::TScriptedPrompter GEPrompter;
    global_editor::ui::TForm1 Form(GEServer, GEPrompter);
    Form.move(40, 30);
    Form.show();
    Pump(300);
    Form.cbGlobals->lineEdit()->setText(QStringLiteral("^Shop"));
    Form.NameBoxEnter();
    Pump(200);
    if (QTreeWidgetItem* Top = Form.TreeView->topLevelItem(0)) {
      Top->setExpanded(true);
      Pump(200);
      if (Top->childCount() > 1) Form.TreeView->setCurrentItem(Top->child(1));
    }
    Pump(300);
    Ok = Save(Form.grab(), Out, "global-editor.png") && Ok;

    // The same wait in the global editor (for looking at; the manual shows the routine editor's).
    connection::ui::TWaitIndicator Indicator(Connection, &Form);
    const pid_t Server = static_cast<pid_t>(Serve.processId());
    Ok = ShootTheWait(Connection, Server, &Form, 1600, Out, "waiting-global-editor.png", [&] {
           Form.sbReloadClick();
           return true;
         }) && Ok;
    Form.OnClose = nullptr;
  }
  StopServer();
  return Ok ? 0 : 1;
}
