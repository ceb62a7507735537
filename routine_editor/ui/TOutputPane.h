#pragma once
// The output panes under the documents: compiler output ("Compile") and search hits
// ("Search"), with copying, clearing and the jump to the line an entry names.
#include <QWidget>
#include <functional>
#include <string>

#include "routine_editor/TCompileLog.h"
#include "routines/OutputEntries.h"

class QListWidget;
class QStackedWidget;
class QTabBar;
class QMenu;

namespace orvane::routine_editor {

class TOutputPane : public QWidget {
  Q_OBJECT

 public:
  explicit TOutputPane(QWidget* Parent = nullptr);

  // Appends to the compile pane (server output and the program's own lines).
  void AppendCompileText(const std::string& Text);
  bool CompileTextEmpty() const { return FLog.Empty(); }
  const TCompileLog& CompileLog() const { return FLog; }
  void AddSearchLine(const std::string& Line);
  void ShowPage(int Index);
  int CurrentPage() const;
  void SetListFont(const QFont& Font);

  // The visible page's entries as one text; the selected entry (empty when none).
  QString AllText() const;
  QString SelectedLine() const;
  void CopyAll();
  void CopyLine();
  void Clear();
  // Reads the selected entry of the visible page and asks for the jump (nothing when the
  // entry names no routine).
  void GoToLine();

  std::function<void(const routines::TSourceRef& Ref)> OnGoToLine;

  QListWidget* lbCompile;
  QListWidget* lbSearch;
  QTabBar* TabSet1;
  QStackedWidget* NB;
  QMenu* pmSearchCompile;

 private:
  QListWidget* VisibleList() const;
  void ToClipboard(const QString& Text);

  TCompileLog FLog;
};

}  // namespace orvane::routine_editor
