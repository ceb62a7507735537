#pragma once
// Helpers of the routine editor's widget tests: acting on a modal dialog once it is up, and a
// main window connected to a peer with scripted answers (TMainFormFixture, and
// TRealServerFixture over a real `zelvar serve`).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/TDocumentCommands.h"
#include "routine_editor/dialogs/TRoutinesForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routines/TRoutineStore.h"
#include "testing/TZelvarProcess.h"

namespace orvane::routine_editor::tests {

// Runs Action on the first modal dialog of type TDialog that comes up (polling the event loop
// the dialog runs), so a test can drive a dialog that a command opens with exec().
template <class TDialog>
void WhenDialog(std::function<void(TDialog*)> Action, int TimeoutMs = 5000) {
  auto* Timer = new QTimer;
  auto Started = std::make_shared<QElapsedTimer>();
  Started->start();
  Timer->setInterval(5);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Action, Started, TimeoutMs] {
    if (auto* Dialog = dynamic_cast<TDialog*>(QApplication::activeModalWidget())) {
      Timer->stop();
      Timer->deleteLater();
      Action(Dialog);
    } else if (Started->elapsed() > TimeoutMs) {
      Timer->stop();
      Timer->deleteLater();
    }
  });
  Timer->start();
}

// The main window's set-up for a test: answers through Prompter, no welcome dialog unless
// asked, the "Local" profile on Port picked at connect time, and Terminate noted in Terminated.
inline TMainFormSetup LocalSetup(connection::TScriptedPrompter* Prompter, std::function<int()> Port,
                                 bool* Terminated, bool SkipWelcome = true) {
  TMainFormSetup S;
  S.Prompter = Prompter;
  S.SkipWelcome = SkipWelcome;
  S.ConnectOnShow = false;
  S.Terminate = [Terminated] { *Terminated = true; };
  S.PickProfile = [Port] {
    connection::ui::TProfilePick Pick;
    Pick.Choice = connection::ui::TProfileChoice::Selected;
    Pick.Profile = {"Local", "", "127.0.0.1", std::to_string(Port()), "USER"};
    return Pick;
  };
  return S;
}

// Waits for the routine dialog's first fill to be over.
inline void WaitFilled(TRoutinesForm* Dialog) {
  const bool Filled = QTest::qWaitFor([Dialog] { return !Dialog->Timer1->isActive() && !Dialog->Busy(); }, 5000);
  QVERIFY2(Filled, "the routine list was not filled");
}

// Types Name into the routine dialog and presses OK.
inline void EnterName(TRoutinesForm* Dialog, const QString& Name) {
  WaitFilled(Dialog);
  Dialog->cbName->setEditText(Name);
  QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
}

// Answers the Save Routine As dialogs that come up one after the other with Names in turn (a
// name refused brings the dialog back); Shown counts them.
inline void AnswerSaveAs(QStringList Names, int& Shown) {
  if (Names.isEmpty()) return;
  WhenDialog<TSaveRoutineForm>([Names, &Shown](TSaveRoutineForm* Dialog) mutable {
    ++Shown;
    QCOMPARE(Dialog->windowTitle(), QString("Save Routine As"));
    EnterName(Dialog, Names.takeFirst());
    AnswerSaveAs(Names, Shown);
  });
}

// What every main-window test shares: a settings folder of its own, a fresh scripted prompter
// for each test function, the window signed on to the peer on Port as the "Local" profile, and
// an end that asks nothing. A test class derives from QObject and this, and calls InitCase,
// Init and Cleanup from its initTestCase, init and cleanup slots.
class TMainFormFixture {
 protected:
  TMainFormFixture(std::function<int()> Port, std::string User, std::string Password)
      : FPort(std::move(Port)), FUser(std::move(User)), FPassword(std::move(Password)) {}

  std::unique_ptr<connection::TScriptedPrompter> Prompter;
  std::unique_ptr<TMainForm> Main;
  bool Terminated = false;
  QSize WindowSize;  // the main window's size when set; else its own

  void InitCase() {
    QVERIFY(FSettingsDir.isValid());
    TSettingsStore::SetUserDirectoryForTests(FSettingsDir.path());
  }

  void Init() {
    Prompter = std::make_unique<connection::TScriptedPrompter>();
    Prompter->Title = "Orvane Routine Editor";
    Terminated = false;
  }

  void Cleanup() {
    if (Main) Finish();
  }

  TMainFormSetup Setup(bool SkipWelcome = true) {
    return LocalSetup(Prompter.get(), FPort, &Terminated, SkipWelcome);
  }

  // Shows the window, active and exposed, and signs on with the right password.
  void StartConnected(bool SkipWelcome = true) {
    Main = std::make_unique<TMainForm>(Setup(SkipWelcome));
    if (WindowSize.isValid()) Main->resize(WindowSize);
    Main->show();
    QApplication::setActiveWindow(Main.get());
    QVERIFY(QTest::qWaitForWindowExposed(Main.get()));
    Prompter->LoginAnswers = {std::make_pair(FUser, FPassword)};
    Main->ConnectAtStart();
    QVERIFY(Main->Connection().Active());
  }

  TChildForm* Open(const std::string& Name, const std::string& Type) {
    return static_cast<TChildForm*>(Main->Store().OpenRoutine(*Main, Name, Type, "USER"));
  }

  // Closes the window without questions: whatever is left open is discarded.
  void Finish() {
    for (TChildForm* Child : Main->Children()) Child->SetModified(false);
    Main->Commands().ExitFlag = 1;
    Main.reset();
  }

  const std::string& SignOnUser() const { return FUser; }
  const std::string& SignOnPassword() const { return FPassword; }

 private:
  QTemporaryDir FSettingsDir;
  std::function<int()> FPort;
  std::string FUser, FPassword;
};

// The same over a real `zelvar serve` on an ephemeral port with a fresh data folder and one
// account, started once for the test class; a server that does not start fails the class.
class TRealServerFixture : public TMainFormFixture {
 protected:
  TRealServerFixture(std::string ZelvarBin, std::string User, std::string Password)
      : TMainFormFixture([this] { return Zelvar->Port(); }, std::move(User), std::move(Password)),
        FZelvarBin(std::move(ZelvarBin)) {}

  std::unique_ptr<testing::TZelvarProcess> Zelvar;

  void InitCase() {
    TMainFormFixture::InitCase();
    Zelvar = std::make_unique<testing::TZelvarProcess>(FZelvarBin, SignOnUser(), SignOnPassword());
    QVERIFY2(Zelvar->Port() != 0, Zelvar->Error().c_str());
  }

  void CleanupCase() { Zelvar.reset(); }

 private:
  std::string FZelvarBin;
};

inline QStringList ListNames(const QListWidget* List) {
  QStringList Names;
  for (int I = 0; I < List->count(); ++I) Names << List->item(I)->text();
  return Names;
}

inline std::string Bytes(const QString& Text) { return connection::ui::FromQ(Text); }

}  // namespace orvane::routine_editor::tests
