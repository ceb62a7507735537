#pragma once
// The window side of the find commands: the active routine editor, the find dialog with its
// histories in the settings store, and the "Confirm replace" question shown near each match.
#include <functional>
#include <string>
#include <vector>

#include "routine_editor/TFindCommands.h"

class QWidget;

namespace orvane::routine_editor {

class TRoutineEditor;

class TFindWindowHost : public TFindHost {
 public:
  // ActiveEditor: the editor of the active routine window, null when there is none.
  TFindWindowHost(QWidget* Window, std::function<TRoutineEditor*()> ActiveEditor,
                  std::function<std::string()> Caption);

  bool HasActiveEditor() override;
  std::string SelectedText() override;
  bool RunFindDialog(bool Replace, TFindDialogFields& Fields) override;
  int SearchReplace(const std::string& Text, const std::string& Replacement, const TSearchOptions& Options) override;
  void CollapseSelection(bool ToStart) override;
  std::vector<std::string> ReadHistory(const std::string& Name) override;
  void WriteHistory(const std::string& Name, const std::vector<std::string>& History) override;
  void StoreSearchOptions(const TSearchState& State) override;
  std::string Caption() override;

 private:
  QWidget* FWindow;
  std::function<TRoutineEditor*()> FActiveEditor;
  std::function<std::string()> FCaption;
};

}  // namespace orvane::routine_editor
