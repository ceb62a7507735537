#pragma once
// Helpers of the routine editor's widget tests: acting on a modal dialog once it is up, and a
// main window connected to a peer with scripted answers.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "connection/ScriptedPrompter.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/Latin1.h"
#include "routine_editor/dialogs/TRoutinesForm.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TChildForm.h"
#include "routine_editor/ui/TMainForm.h"
#include "routine_editor/ui/TRoutineEditor.h"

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

inline QStringList ListNames(const QListWidget* List) {
  QStringList Names;
  for (int I = 0; I < List->count(); ++I) Names << List->item(I)->text();
  return Names;
}

inline std::string Bytes(const QString& Text) { return connection::ui::FromQ(Text); }

}  // namespace orvane::routine_editor::tests
