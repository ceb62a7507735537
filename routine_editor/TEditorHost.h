#pragma once
// What the document commands need of the main window beyond the document list: the active
// document, closing windows, the routine dialogs and the output pane. The main window
// implements it with its real windows and dialogs; tests with plain fakes.
#include <string>

#include "routines/TDocumentHost.h"

namespace orvane::routine_editor {

class TEditorHost : public routines::TDocumentHost {
 public:
  virtual routines::TRoutineDocument* ActiveDocument() = 0;
  // Closes the window (its release may come later). The document is not modified here.
  virtual void CloseDocument(routines::TRoutineDocument* Document) = 0;
  // Open Routine: false when cancelled; Names is the name box text, Type the type box text.
  virtual bool RunOpenDialog(std::string& Names, std::string& Type) = 0;
  // Save Routine As, with Type preselected and Name preset (all selected) when not empty.
  virtual bool RunSaveAsDialog(std::string& Name, std::string& Type) = 0;
  // The main window's caption: the caption of the commands' message boxes.
  virtual std::string Caption() = 0;
};

}  // namespace orvane::routine_editor
