#pragma once
// The global editor as a program: one connection for the program's life, connected and signed
// on through the shared Select Connection dialog before the main window shows, reconnected
// from File > Reconnect.
#include <memory>

#include "connection/TQtSocketNotifierHook.h"
#include "connection/TZelvarConnect.h"
#include "connection/ui/ConnectFlow.h"
#include "connection/ui/TQtPrompter.h"
#include "connection/ui/TWaitIndicator.h"
#include "global_editor/TZelvarGEServer.h"
#include "global_editor/ui/TForm1.h"

namespace orvane::global_editor::app {

class TGlobalEditorApp {
 public:
  TGlobalEditorApp();
  ~TGlobalEditorApp();

  // Connects and signs on, then shows the main window. False when the program should end
  // (the dialog or the sign-on was cancelled).
  bool Start();

  connection::TZelvarConnect& Connection() { return FConnection; }
  ui::TForm1* Form() { return FForm.get(); }
  connection::ui::TWaitIndicator& WaitIndicator() { return *FWaitIndicator; }

 private:
  connection::ui::TProfilePick PickProfile();
  bool Reconnect();

  connection::TZelvarConnect FConnection;
  connection::TQtSocketNotifierHook FHook;
  connection::ui::TQtPrompter FPrompter;
  TZelvarGEServer FServer;
  std::string FProfileInUse;
  std::unique_ptr<ui::TForm1> FForm;
  std::unique_ptr<connection::ui::TWaitIndicator> FWaitIndicator;
};

}  // namespace orvane::global_editor::app
