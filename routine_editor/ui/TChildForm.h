#pragma once
// A document window: one routine (or one untitled text) in a TRoutineEditor, with the
// highlighter and icon of its type, its popup menu and its entry in the Window menu.
#include <QMdiSubWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "routines/TRoutineDocument.h"

class QAction;
class QMenu;

namespace orvane::highlight {
class TSynCustomHighlighter;
class TSynMumps;
class TSynMumpsMAC;
class TSynCacheINT;
class TSynCacheMAC;
namespace qsci {
class TSynQsciLexer;
}
}  // namespace orvane::highlight

namespace orvane::routine_editor {

class TRoutineEditor;

// Commands of the popup menu; all but Close and GoToLabel run the main window's command.
enum class TPopupCommand { Undo, Redo, Copy, Cut, Paste, Save, Search, Replace, Compile, Close, GoToLabel };

class TChildForm : public QMdiSubWindow, public routines::TRoutineDocument {
  Q_OBJECT

 public:
  explicit TChildForm(QWidget* Parent = nullptr);
  ~TChildForm() override;

  TRoutineEditor* SynEdit() const { return FEditor; }
  // The four highlighters, for the user's colours.
  std::vector<highlight::TSynCustomHighlighter*> Highlighters() const;
  highlight::TSynCustomHighlighter* CurrentHighlighter() const { return FCurrent; }
  highlight::qsci::TSynQsciLexer* Lexer() const { return FLexer; }

  // This window's entry in the Window menu (owned by the menu).
  void SetWindowItem(QAction* Item) { FWindowItem = Item; }
  QAction* WindowItem() const { return FWindowItem; }

  // The popup menu's commands and the close query go to the main window.
  std::function<void(TChildForm*, TPopupCommand)> OnCommand;
  // Called when the window is asked to close while its text is modified.
  std::function<void(TChildForm*)> OnCloseModified;
  // Called when the window is about to close for good.
  std::function<void(TChildForm*)> OnClosing;

  // Closes without any question (its text was saved or discarded by the Close command).
  void CloseNow();
  bool Closing() const { return FClosing; }
  QMenu* PopupMenu() const { return FPopup; }
  QAction* GoToLabelItem() const { return FGoToLabel; }

  // TRoutineDocument
  std::vector<std::string> Lines() const override;
  void SetLines(const std::vector<std::string>& Lines) override;
  bool Modified() const override;
  void SetModified(bool Value) override;
  bool ReadOnly() const override;
  void SetReadOnly(bool Value) override;
  void ApplyTypeAppearance() override;
  void SetCaption(const std::string& Caption) override;
  void BringToFront() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void GoToLine(long long Line) override;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildPopup();
  void ShowPopup(const QPoint& Global);

  TRoutineEditor* FEditor;
  std::unique_ptr<highlight::TSynMumps> FSynMumps;
  std::unique_ptr<highlight::TSynMumpsMAC> FSynMumpsMAC;
  std::unique_ptr<highlight::TSynCacheINT> FIntHighlighter;
  std::unique_ptr<highlight::TSynCacheMAC> FMacHighlighter;
  highlight::qsci::TSynQsciLexer* FLexer;
  highlight::TSynCustomHighlighter* FCurrent = nullptr;
  QPointer<QAction> FWindowItem;
  QMenu* FPopup = nullptr;
  QAction* FGoToLabel = nullptr;
  QAction* FGoToLabelSeparator = nullptr;
  bool FClosing = false;
  int FUpdateDepth = 0;
};

}  // namespace orvane::routine_editor
