#pragma once
// The commands that create, open, save, close, reload and compile routine documents, the
// recent list behind them and the check that offers to reload routines changed on the server.
// They turn the user's intent into the routine operations and document windows; every
// question goes through the prompter. No widgets here.
#include <string>

#include "routine_editor/TEditorHost.h"
#include "routines/TRoutineStore.h"

namespace orvane::routine_editor {

class TDocumentCommands {
 public:
  TDocumentCommands(routines::TRoutineStore& Store, TEditorHost& Host);

  // The exit flag of the main window: Close All clears it when the user cancels.
  int ExitFlag = 0;
  // Reload of a modified document asks first; the "Don't ask again" box of that question
  // clears it (the main window stores it with the settings).
  bool AskBeforeReload = true;

  routines::TRoutineDocument* New();
  void Open();
  // A recent-list entry "NAME.TYPE" (or "NAME" for INT); Caption captions the question.
  void RecentClick(const std::string& Entry, const std::string& Caption);
  // Each returns false when the user cancelled.
  bool Save();
  bool SaveAs();
  bool SaveAll();
  // Closes the active document, asking to save it when modified; false when it stays open.
  bool Close();
  bool CloseDocument(routines::TRoutineDocument* Document);
  // Closes every document; false when the user cancelled (the exit flag is cleared then).
  bool CloseAll();
  void Reload();
  void CompileCurrent();
  void CompileAll();
  // The periodic check: offers to reload routines whose server date stamp changed.
  void UpdateCheck();
  // Other Source: the paired MAC or INT routine of the active document.
  void OtherSource();

  // The does-not-exist question and friends, as the user sees them.
  static std::string DoesNotExistText(const std::string& Name, const std::string& Type);
  static std::string OverwriteText(const std::string& Name, const std::string& Type);
  static std::string NotValidText(const std::string& Name);
  static std::string ReloadText(const std::string& Name, const std::string& Type);
  static constexpr const char* DontAskAgainText = "Don't ask again";
  static constexpr const char* ChangedText = "Routine text has been changed. Save routine?";

 private:
  enum class TNaming { Accepted, Cancelled };
  // The naming dialog: asks until a valid name that does not exist or may be overwritten.
  // WithType: the overwrite question names the type (Save, Save As, Save All) or not (Close).
  TNaming NameDocument(routines::TRoutineDocument& Document, bool PresetName, bool UseLastType, bool WithType);
  bool SaveDocument(routines::TRoutineDocument& Document);
  routines::TRoutineDocument* CreateNamed(const std::string& Name, const std::string& Type);
  void SetEditable(routines::TRoutineDocument& Document);
  bool CloseOne(routines::TRoutineDocument* Document, bool InCloseAll);
  // Replaces the text with the stored routine and returns the stamp it was loaded with. A load
  // that fails throws before anything on screen changes.
  std::string LoadFromServer(routines::TRoutineDocument& Document);
  std::string Namespace() const;

  routines::TRoutineStore& FStore;
  TEditorHost& FHost;
};

}  // namespace orvane::routine_editor
