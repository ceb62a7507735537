/*
 * Implements a document window: a QMdiSubWindow holding a TRoutineEditor whose lexer draws with
 * one of four highlighters it owns. ApplyTypeAppearance switches the highlighter and the icon to
 * match RoutineType. The editor's context menu is replaced by a popup whose items go to OnCommand.
 * Closing a window with a modified text is refused and reported through OnCloseModified, unless
 * CloseNow set FClosing first. The TRoutineDocument methods pass straight through to the editor,
 * and BeginUpdate/EndUpdate nest by means of a counter.
 */
#include "routine_editor/ui/TChildForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMenu>

#include "connection/ui/Latin1.h"
#include "highlight/SynHighlighterAttributes.h"
#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/SynHighlighterMumpsMAC.h"
#include "highlight/qsci/SynQsciLexer.h"
#include "routine_editor/dialogs/TIcons.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routines/RoutineIdentity.h"

namespace orvane::routine_editor {

using connection::ui::ToQ;

TChildForm::TChildForm(QWidget* Parent) : QMdiSubWindow(Parent) {
  // The window object is deleted once it has closed, so nothing may keep a raw pointer to it after
  // OnClosing.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("ChildForm"));
  FEditor = new TRoutineEditor(this);
  setWidget(FEditor);
  FSynMumps = std::make_unique<highlight::TSynMumps>();
  FSynMumpsMAC = std::make_unique<highlight::TSynMumpsMAC>();
  // Directive and Macro attributes are coloured green where the MAC highlighter has them; a name
  // it lacks is skipped.
  for (const char* Green : {"Directive", "Macro"})
    if (auto* A = FSynMumpsMAC->FindAttribute(Green)) A->SetForeground(highlight::clGreen);
  FIntHighlighter = std::make_unique<highlight::TSynCacheINT>();
  FMacHighlighter = std::make_unique<highlight::TSynCacheMAC>();
  // The lexer is a Qt child of the editor, so the Qt parent deletes it, after the highlighters
  // owned by unique_ptr are gone.
  FLexer = new highlight::qsci::TSynQsciLexer(FEditor);
  FLexer->SetHighlighter(FSynMumps.get());
  // Until ApplyTypeAppearance recognises a type, the general highlighter stays in use.
  FCurrent = FSynMumps.get();
  FEditor->setLexer(FLexer);
  // The filter lets eventFilter replace the editor's own context menu.
  FEditor->installEventFilter(this);
  setWindowIcon(TIcons::Routine(0));
  BuildPopup();
}

TChildForm::~TChildForm() {
  // The lexer listens to the highlighters: detach it before they go.
  FLexer->SetHighlighter(nullptr);
}

std::vector<highlight::TSynCustomHighlighter*> TChildForm::Highlighters() const {
  return {FSynMumps.get(), FSynMumpsMAC.get(), FIntHighlighter.get(), FMacHighlighter.get()};
}

void TChildForm::BuildPopup() {
  FPopup = new QMenu(this);
  // Each item shows its shortcut and, when triggered, calls OnCommand with its command. Nothing
  // happens while OnCommand is unset.
  auto Add = [this](const char* Caption, const QKeySequence& Keys, TPopupCommand Command) {
    QAction* Item = FPopup->addAction(QLatin1String(Caption));
    Item->setShortcut(Keys);
    Item->setShortcutContext(Qt::WidgetShortcut);  // shown here, handled by the main window
    connect(Item, &QAction::triggered, this, [this, Command] {
      if (OnCommand) OnCommand(this, Command);
    });
    return Item;
  };
  Add("Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), TPopupCommand::Undo);
  Add("Redo", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z), TPopupCommand::Redo);
  FPopup->addSeparator();
  Add("Copy", QKeySequence(Qt::CTRL | Qt::Key_C), TPopupCommand::Copy);
  Add("Cut", QKeySequence(Qt::CTRL | Qt::Key_X), TPopupCommand::Cut);
  Add("Paste", QKeySequence(Qt::CTRL | Qt::Key_V), TPopupCommand::Paste);
  FPopup->addSeparator();
  Add("Save", QKeySequence(Qt::CTRL | Qt::Key_S), TPopupCommand::Save);
  FPopup->addSeparator();
  Add("Search...", QKeySequence(Qt::CTRL | Qt::Key_F), TPopupCommand::Search);
  Add("Replace...", QKeySequence(Qt::CTRL | Qt::Key_R), TPopupCommand::Replace);
  FPopup->addSeparator();
  Add("Compile", QKeySequence(Qt::CTRL | Qt::Key_F9), TPopupCommand::Compile);
  FPopup->addSeparator();
  Add("Close", QKeySequence(Qt::CTRL | Qt::Key_F4), TPopupCommand::Close);
  // The separator is kept so it can be hidden and shown together with the Go to Label item.
  FGoToLabelSeparator = FPopup->addSeparator();
  FGoToLabel = Add("Go to Label", QKeySequence(), TPopupCommand::GoToLabel);
  FGoToLabel->setObjectName(QStringLiteral("miGoToLabel"));
  FGoToLabel->setVisible(false);
  FGoToLabelSeparator->setVisible(false);
  // An empty word hides the item and its separator. A word such as START shows "Go to 'START' as
  // Label".
  connect(FEditor, &TRoutineEditor::LabelTargetChanged, this, [this](const QString& Word) {
    const bool Found = !Word.isEmpty();
    FGoToLabel->setVisible(Found);
    FGoToLabelSeparator->setVisible(Found);
    if (Found) FGoToLabel->setText(QStringLiteral("Go to '") + Word + QStringLiteral("' as Label"));
  });
}

void TChildForm::ShowPopup(const QPoint& Global) { FPopup->popup(Global); }

bool TChildForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true consumes the event, so the editor's default menu never opens.
  if (Watched == FEditor && Event->type() == QEvent::ContextMenu) {
    ShowPopup(static_cast<QContextMenuEvent*>(Event)->globalPos());
    return true;
  }
  return QMdiSubWindow::eventFilter(Watched, Event);
}

std::vector<std::string> TChildForm::Lines() const { return FEditor->Lines(); }
void TChildForm::SetLines(const std::vector<std::string>& Lines) { FEditor->SetLines(Lines); }
bool TChildForm::Modified() const { return FEditor->Modified(); }
void TChildForm::SetModified(bool Value) { FEditor->SetModified(Value); }
bool TChildForm::ReadOnly() const { return FEditor->isReadOnly(); }
void TChildForm::SetReadOnly(bool Value) { FEditor->setReadOnly(Value); }

// INT uses the INT highlighter with image 0. MAC and INC share the MAC highlighter, with images 1
// and 2. Any other type returns and leaves the highlighter and icon as they are.
void TChildForm::ApplyTypeAppearance() {
  highlight::TSynCustomHighlighter* Highlighter = nullptr;
  int Image = -1;
  if (routines::SameText(RoutineType, "INT")) {
    Highlighter = FIntHighlighter.get();
    Image = 0;
  } else if (routines::SameText(RoutineType, "MAC")) {
    Highlighter = FMacHighlighter.get();
    Image = 1;
  } else if (routines::SameText(RoutineType, "INC")) {
    Highlighter = FMacHighlighter.get();
    Image = 2;
  }
  if (!Highlighter) return;
  setWindowIcon(TIcons::Routine(Image));
  // FWindowItem is a QPointer, so it reads as null once the menu has deleted the action.
  if (FWindowItem) FWindowItem->setIcon(TIcons::Routine(Image));
  // The lexer is switched only when the highlighter actually changes.
  if (Highlighter != FCurrent) {
    FCurrent = Highlighter;
    FLexer->SetHighlighter(Highlighter);
  }
}

void TChildForm::SetCaption(const std::string& Caption) {
  const QString Text = ToQ(Caption);
  // The title and the Window menu text are set only when they differ from the new caption.
  if (windowTitle() != Text) setWindowTitle(Text);
  if (FWindowItem && FWindowItem->text() != Text) FWindowItem->setText(Text);
}

void TChildForm::BringToFront() {
  // A minimised window is restored first; it is then made the area's active subwindow and raised.
  if (isMinimized()) showNormal();
  show();
  if (QMdiArea* Area = mdiArea()) Area->setActiveSubWindow(this);
  raise();
}

void TChildForm::BeginUpdate() {
  // Only the outermost BeginUpdate turns painting off. For example, Begin, Begin, End leaves it
  // off until the second End.
  if (FUpdateDepth++ == 0) FEditor->setUpdatesEnabled(false);
}

void TChildForm::EndUpdate() {
  // An EndUpdate with no matching BeginUpdate is ignored, so the depth never goes below zero.
  if (FUpdateDepth > 0 && --FUpdateDepth == 0) FEditor->setUpdatesEnabled(true);
}

void TChildForm::GoToLine(long long Line) { FEditor->GoToLine(Line, false); }

void TChildForm::CloseNow() {
  // Setting FClosing first makes closeEvent skip the modified check.
  FClosing = true;
  close();
}

void TChildForm::closeEvent(QCloseEvent* Event) {
  // Without FClosing, a modified text blocks the close and is handed to OnCloseModified to decide.
  if (!FClosing && Modified()) {
    // A modified text is never dropped by the close box: the Close command asks first.
    Event->ignore();
    if (OnCloseModified) OnCloseModified(this);
    return;
  }
  // Set before OnClosing, so Closing() reports true while the handler runs.
  FClosing = true;
  if (OnClosing) OnClosing(this);
  QMdiSubWindow::closeEvent(Event);
}

}  // namespace orvane::routine_editor
