#include "apps/orvanege/TGlobalEditorApp.h"

#include <QApplication>

#include "connection/ui/TConnectForm.h"

namespace orvane::global_editor::app {

TGlobalEditorApp::TGlobalEditorApp() : FServer(FConnection) {
  FConnection.SetNotifierHook(&FHook);
  FForm = std::make_unique<ui::TForm1>(FServer, FPrompter);
  FWaitIndicator = std::make_unique<connection::ui::TWaitIndicator>(FConnection, FForm.get());
  FForm->OnReconnect = [this] { return Reconnect(); };
  FForm->OnClose = [this] {
    try {
      FConnection.SetActive(false);
    } catch (const std::exception&) {
      // Closing: a socket that fails to close has nothing left to lose.
    }
  };
}

TGlobalEditorApp::~TGlobalEditorApp() {
  FWaitIndicator.reset();
  FForm.reset();
  FConnection.SetNotifierHook(nullptr);
}

connection::ui::TProfilePick TGlobalEditorApp::PickProfile() {
  connection::ui::TProfilePick Pick;
  connection::ui::TConnectForm Dialog(FPrompter, FForm->isVisible() ? FForm.get() : nullptr);
  Dialog.SetPreselected(FProfileInUse);
  if (Dialog.exec() != QDialog::Accepted) return Pick;
  Pick.Choice = Dialog.GetConnection(Pick.Profile) ? connection::ui::TProfileChoice::Selected
                                                   : connection::ui::TProfileChoice::NoSelection;
  return Pick;
}

bool TGlobalEditorApp::Start() {
  connection::ui::TConnectFlow Flow{FConnection, FPrompter, [this] { return PickProfile(); },
                                    [this] { return FForm->Caption(); }, nullptr, nullptr, nullptr};
  if (connection::ui::RunStartUpConnect(Flow) != connection::ui::TConnectOutcome::Connected)
    return false;
  FProfileInUse = Flow.ProfileName;
  FForm->RestoreSettings();
  FForm->show();
  return true;
}

bool TGlobalEditorApp::Reconnect() {
  connection::ui::TConnectFlow Flow{FConnection, FPrompter, [this] { return PickProfile(); },
                                    [this] { return FForm->Caption(); }, nullptr, nullptr, nullptr};
  const auto Outcome = connection::ui::RunReconnect(Flow);
  if (!Flow.ProfileName.empty()) FProfileInUse = Flow.ProfileName;
  if (Outcome == connection::ui::TConnectOutcome::Exit) {
    // The sign-on was cancelled: the program ends, its settings written as on any close.
    FForm->close();
    QApplication::exit(0);
    return false;
  }
  // Without a session the window stays, and every command says "Connect does not exist."
  // until File > Reconnect succeeds.
  return FConnection.Active();
}

}  // namespace orvane::global_editor::app
