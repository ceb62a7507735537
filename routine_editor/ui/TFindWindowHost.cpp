/*
 * Serves the find commands on behalf of the main window. Every call looks up the active routine
 * editor afresh through the ActiveEditor callback, and it does nothing, or returns empty or zero,
 * when there is none. RunFindDialog copies TFindDialogFields into the search dialog and back only
 * when the dialog is accepted. SearchReplace installs a per-call OnReplaceText callback on the
 * editor that asks about each match and removes it again. Histories are kept as one newline-joined
 * text per name.
 */
#include "routine_editor/ui/TFindWindowHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <algorithm>
#include <memory>

#include "connection/ui/Latin1.h"
#include "routine_editor/dialogs/TSettingsStore.h"
#include "routine_editor/ui/TEditorOptions.h"
#include "routine_editor/ui/TRoutineEditor.h"
#include "routine_editor/ui/TSearchDialogs.h"

namespace orvane::routine_editor {

using connection::ui::FromQ;
using connection::ui::ToQ;

TFindWindowHost::TFindWindowHost(QWidget* Window, std::function<TRoutineEditor*()> ActiveEditor,
                                 std::function<std::string()> Caption)
    : FWindow(Window), FActiveEditor(std::move(ActiveEditor)), FCaption(std::move(Caption)) {}

bool TFindWindowHost::HasActiveEditor() { return FActiveEditor() != nullptr; }

std::string TFindWindowHost::SelectedText() {
  TRoutineEditor* Editor = FActiveEditor();
  // Empty both when there is no editor and when nothing is selected; the text comes as bytes from
  // the editor.
  return Editor && Editor->HasSelectedText() ? Editor->SelectedBytes() : std::string();
}

bool TFindWindowHost::RunFindDialog(bool Replace, TFindDialogFields& Fields) {
  // Converts a stored history into the combo items the dialog expects, keeping the order.
  auto ToList = [](const std::vector<std::string>& Items) {
    QStringList List;
    for (const std::string& Item : Items) List << ToQ(Item);
    return List;
  };
  TSearchTextDialog Dialog(Replace, FWindow);
  Dialog.SetSearchHistory(ToList(Fields.SearchHistory));
  if (Replace) Dialog.SetReplaceHistory(ToList(Fields.ReplaceHistory));
  // Only a non-empty stored text replaces the combo's edit text.
  if (!Fields.SearchText.empty()) Dialog.cbSearchText->setEditText(ToQ(Fields.SearchText));
  if (Replace && !Fields.ReplaceText.empty()) Dialog.cbReplaceText->setEditText(ToQ(Fields.ReplaceText));
  Dialog.rbBackward->setChecked(Fields.Backwards);
  Dialog.cbCaseSensitive->setChecked(Fields.CaseSensitive);
  Dialog.cbWholeWords->setChecked(Fields.WholeWords);
  // Both buttons of each pair are set, so each exclusive group ends with exactly the stored choice
  // checked whichever way the flag goes.
  Dialog.rbFromCaret->setChecked(Fields.FromCursor);
  Dialog.rbEntireScope->setChecked(!Fields.FromCursor);
  Dialog.rbSelectedOnly->setChecked(Fields.InSelectionOnly);
  Dialog.rbGlobal->setChecked(!Fields.InSelectionOnly);
  Dialog.cbRegularExpression->setChecked(Fields.RegularExpression);
  // On cancel Fields is left as it came in, so the caller keeps its previous texts and flags.
  if (Dialog.exec() != QDialog::Accepted) return false;
  Fields.SearchText = FromQ(Dialog.SearchText());
  if (Replace) Fields.ReplaceText = FromQ(Dialog.ReplaceText());
  Fields.Backwards = Dialog.rbBackward->isChecked();
  Fields.CaseSensitive = Dialog.cbCaseSensitive->isChecked();
  Fields.WholeWords = Dialog.cbWholeWords->isChecked();
  Fields.FromCursor = Dialog.rbFromCaret->isChecked();
  Fields.InSelectionOnly = Dialog.rbSelectedOnly->isChecked();
  Fields.RegularExpression = Dialog.cbRegularExpression->isChecked();
  return true;
}

int TFindWindowHost::SearchReplace(const std::string& Text, const std::string& Replacement,
                                   const TSearchOptions& Options) {
  TRoutineEditor* Editor = FActiveEditor();
  if (!Editor) return 0;
  // The confirm dialog is made on the first match and reused for every later match of this call,
  // and it is destroyed when SearchReplace returns.
  std::unique_ptr<TConfirmReplaceDialog> Confirm;
  // The callback captures this frame's locals by reference, so it may only live while this call
  // runs; both exit paths below clear it.
  Editor->OnReplaceText = [&](const std::string&, int Line, int Column) {
    if (!Confirm) Confirm = std::make_unique<TConfirmReplaceDialog>(FWindow);
    Confirm->Prepare(ToQ(Text));
    // Near the match: below it, or above it when it is in the lowest third of the window.
    const long Position = Editor->SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, static_cast<unsigned long>(Line - 1),
                                                static_cast<long>(Column - 1));
    // Line and Column arrive 1-based, while SCI_FINDCOLUMN takes 0-based values and yields a
    // document position; its screen point is where the dialog is placed.
    const QPoint Match = Editor->PointOfPosition(static_cast<int>(Position));
    const QRect Client(Editor->mapToGlobal(QPoint(0, 0)), Editor->size());
    const QSize Size = Confirm->sizeHint();
    // A dialog wider than the editor is centred over it: a 600-wide dialog over a 400-wide editor
    // whose left is 100 goes to 100 + (400 - 600) / 2 = 0. Otherwise its left follows the match,
    // clamped so the dialog stays within the editor.
    int X = Size.width() > Client.width() ? Client.left() + (Client.width() - Size.width()) / 2
                                          : std::clamp(Match.x(), Client.left(), Client.right() - Size.width());
    // By default the dialog sits one text line plus 4 pixels below the match.
    int Y = Match.y() + Editor->LineHeight() + 4;
    // With a client top of 0 and a height of 600, the limit is 400, so a match at y 500 puts the
    // dialog above the match, 4 pixels clear of it.
    if (Match.y() > Client.top() + Client.height() * 2 / 3) Y = Match.y() - Size.height() - 4;
    Confirm->move(X, Y);
    switch (Confirm->Ask()) {
      case TConfirmReplaceDialog::Yes: return TReplaceAction::Replace;
      case TConfirmReplaceDialog::No: return TReplaceAction::Skip;
      case TConfirmReplaceDialog::YesToAll: return TReplaceAction::ReplaceAll;
      // Closing the dialog in any other way counts as Cancel for the whole replace.
      default: return TReplaceAction::Cancel;
    }
  };
  int Found = 0;
  // The editor's exception is rethrown after the callback is removed, so the editor is never left
  // holding references to this finished frame.
  try {
    Found = Editor->SearchReplace(Text, Replacement, Options);
  } catch (...) {
    Editor->OnReplaceText = nullptr;
    throw;
  }
  Editor->OnReplaceText = nullptr;
  return Found;
}

void TFindWindowHost::CollapseSelection(bool ToStart) {
  TRoutineEditor* Editor = FActiveEditor();
  if (!Editor) return;
  int From = 0, FromIndex = 0, To = 0, ToIndex = 0;
  Editor->getSelection(&From, &FromIndex, &To, &ToIndex);
  // A negative From means nothing is selected, and then the caret stays where it is.
  if (From < 0) return;
  if (ToStart)
    Editor->setCursorPosition(From, FromIndex);
  else
    Editor->setCursorPosition(To, ToIndex);
}

std::vector<std::string> TFindWindowHost::ReadHistory(const std::string& Name) {
  std::vector<std::string> History;
  const QString Stored = TSettingsStore::ReadText(QString::fromLatin1(Name.c_str()), QString());
  // Empty lines are skipped, so a blank entry does not survive a write and read back.
  for (const QString& Line : Stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) History.push_back(FromQ(Line));
  return History;
}

void TFindWindowHost::WriteHistory(const std::string& Name, const std::vector<std::string>& History) {
  QStringList Lines;
  for (const std::string& Item : History) Lines << ToQ(Item);
  // Entries are joined with newlines, the separator ReadHistory splits on.
  TSettingsStore::WriteText(QString::fromLatin1(Name.c_str()), Lines.join(QLatin1Char('\n')));
}

void TFindWindowHost::StoreSearchOptions(const TSearchState& State) { SaveSearchOptions(State); }

// Without a caption callback the caption is empty.
std::string TFindWindowHost::Caption() { return FCaption ? FCaption() : std::string(); }

}  // namespace orvane::routine_editor
