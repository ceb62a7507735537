/*
 * Wraps QScintilla so a routine's bytes pass through unchanged: single-byte code page, LF line
 * ends, and text read straight from Scintilla's buffer through SCI_GETCHARACTERPOINTER. Const
 * getters cast away const because SendScintilla is non-const. Find and replace works on
 * Scintilla's target range and, when replacing, asks OnReplaceText about each match inside one
 * undo action. Key handling trims trailing blanks on Enter and adds a smart tab driven by the
 * "SmartTab" property that ApplyOptions sets. A right click outside a selection records the word
 * under the pointer and emits LabelTargetChanged.
 */
#include "routine_editor/ui/TRoutineEditor.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "connection/ui/Latin1.h"
#include "routine_editor/ui/TEditorOptions.h"
#include "routines/RoutineText.h"

namespace orvane::routine_editor {

namespace {

constexpr int SymbolMargin = 1;
constexpr int NumberMargin = 0;

// Frees a key from whatever command holds it, so another command can take it.
void Unbind(QsciCommandSet* Commands, int Key) {
  // The loop repeats because more than one command can hold the same key, as a primary or an
  // alternate binding.
  while (QsciCommand* Holder = Commands->boundTo(Key)) {
    if (Holder->key() == Key) Holder->setKey(0);
    if (Holder->alternateKey() == Key) Holder->setAlternateKey(0);
  }
}

}  // namespace

TRoutineEditor::TRoutineEditor(QWidget* Parent) : QsciScintilla(Parent) {
  setObjectName(QStringLiteral("SynEdit"));
  // Bytes stay bytes: no UTF-8, one character per byte, LF line ends.
  setUtf8(false);
  // Code page 0 turns off multibyte handling, so each byte is one character.
  SendScintilla(SCI_SETCODEPAGE, 0L);
  setEolMode(EolUnix);
  // Pasted text has its line ends converted to the document's LF mode.
  SendScintilla(SCI_SETPASTECONVERTENDINGS, 1L);
  setAutoIndent(true);
  setMarginType(NumberMargin, NumberMargin);
  setMarginType(SymbolMargin, SymbolMargin);
  setMarginWidth(NumberMargin, 0);
  setMarginWidth(SymbolMargin, FGutterWidth);
  setMarginSensitivity(SymbolMargin, true);
  setBraceMatching(NoBraceMatch);
  setWrapMode(WrapNone);
  // The scroll hint and the horizontal room past the longest line.
  SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1L);
  setContextMenuPolicy(Qt::DefaultContextMenu);

  QsciCommandSet* Commands = standardCommands();
  const int CtrlU = Qt::CTRL | Qt::Key_U, CtrlL = Qt::CTRL | Qt::Key_L;
  // The keys must be freed from their existing commands before the case-change commands can claim
  // them.
  Unbind(Commands, CtrlU);
  Unbind(Commands, CtrlL);
  Commands->find(QsciCommand::SelectionUpperCase)->setKey(CtrlU);
  Commands->find(QsciCommand::SelectionLowerCase)->setKey(CtrlL);
}

void TRoutineEditor::SetLines(const std::vector<std::string>& Lines) {
  std::string Text;
  std::size_t Size = 0;
  // One extra byte per line is reserved for the '\n' separator.
  for (const std::string& L : Lines) Size += L.size() + 1;
  Text.reserve(Size);
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    // Lines are joined without a trailing break: {"A","B"} becomes "A\nB", and an empty vector
    // gives an empty text.
    if (I > 0) Text += '\n';
    Text += Lines[I];
  }
  const bool WasReadOnly = isReadOnly();
  // Scintilla ignores edits to a read-only document, so the flag is lifted for the reload and then
  // restored.
  setReadOnly(false);
  SendScintilla(SCI_CLEARALL);
  // APPENDTEXT takes a length, so no byte of the text ends it early.
  SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(Text.size()), Text.data());
  // Emptying the undo buffer stops undo from reaching back into the previous document.
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  SendScintilla(SCI_GOTOPOS, 0L);
  setReadOnly(WasReadOnly);
  // Clears the forced flag and Scintilla's own modified state.
  SetModified(false);
}

std::vector<std::string> TRoutineEditor::Lines() const {
  auto* Self = const_cast<TRoutineEditor*>(this);
  const long Length = Self->SendScintilla(SCI_GETLENGTH);
  std::vector<std::string> Result;
  // An empty document yields no lines at all, not one empty line.
  if (Length <= 0) return Result;
  const char* Data = reinterpret_cast<const char*>(Self->SendScintilla(SCI_GETCHARACTERPOINTER));
  const std::string_view Text(Data, static_cast<std::size_t>(Length));
  std::size_t Start = 0;
  for (;;) {
    std::size_t I = Start;
    while (I < Text.size() && Text[I] != '\n' && Text[I] != '\r') ++I;
    Result.emplace_back(Text.substr(Start, I - Start));
    if (I == Text.size()) break;
    if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    Start = I + 1;
  }
  return Result;
}

std::string TRoutineEditor::LineBytes(int Line) const {
  auto* Self = const_cast<TRoutineEditor*>(this);
  // A line number out of range gives an empty string.
  if (Line < 0 || Line >= LineCount()) return {};
  const long Start = Self->SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  // SCI_GETLINEENDPOSITION stops before the line break, so the break is never copied.
  const long End = Self->SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Line));
  const char* Data = reinterpret_cast<const char*>(Self->SendScintilla(SCI_GETCHARACTERPOINTER));
  return std::string(Data + Start, static_cast<std::size_t>(End - Start));
}

int TRoutineEditor::LineCount() const { return lines(); }

// SetModified(true) sets only the forced flag; SetModified(false) clears both it and Scintilla's
// flag.
bool TRoutineEditor::Modified() const { return FForcedModified || isModified(); }

void TRoutineEditor::SetModified(bool Value) {
  FForcedModified = Value;
  if (!Value) setModified(false);
}

int TRoutineEditor::CaretLine() const {
  auto* Self = const_cast<TRoutineEditor*>(this);
  const long Pos = Self->SendScintilla(SCI_GETCURRENTPOS);
  // Scintilla's line and column are 0-based, hence the +1; SCI_GETCOLUMN counts tabs as their
  // display width.
  return static_cast<int>(Self->SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(Pos))) + 1;
}

int TRoutineEditor::CaretColumn() const {
  auto* Self = const_cast<TRoutineEditor*>(this);
  const long Pos = Self->SendScintilla(SCI_GETCURRENTPOS);
  return static_cast<int>(Self->SendScintilla(SCI_GETCOLUMN, static_cast<unsigned long>(Pos))) + 1;
}

void TRoutineEditor::GoToLine(long long Line, bool Centre) {
  const int Count = std::max(1, LineCount());
  const int Target = static_cast<int>(std::clamp<long long>(Line, 1, Count)) - 1;
  setCursorPosition(Target, 0);
  if (Centre) {
    const long OnScreen = SendScintilla(SCI_LINESONSCREEN);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max<long>(0, Target - OnScreen / 2)));
  } else {
    ensureLineVisible(Target);
  }
}

void TRoutineEditor::ApplyOptions(const TEditorOptions& O, bool ShowSpecialChars) {
  QFont Font = FixedFont(O.FontName, O.FontSize);
  Font.setFixedPitch(true);
  // FontStyle is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out.
  Font.setBold(O.FontStyle & 1);
  Font.setItalic(O.FontStyle & 2);
  Font.setUnderline(O.FontStyle & 4);
  Font.setStrikeOut(O.FontStyle & 8);
  FFont = Font;
  setFont(Font);
  setAutoIndent(O.AutoIndent);
  setTabWidth(std::max(1, O.TabSize));
  setIndentationsUseTabs(!O.ReplaceTab);
  QFont GutterFont = FixedFont(QStringLiteral("Courier New"), 8);
  setMarginsFont(GutterFont);
  // A hidden gutter makes the symbol margin zero wide; the number margin is sized to fit five
  // digits only when numbering is on as well.
  FGutterWidth = O.GutterVisible ? std::max(0, O.GutterWidth) : 0;
  setMarginWidth(SymbolMargin, FGutterWidth);
  if (O.GutterVisible && O.GutterNumbering)
    setMarginWidth(NumberMargin, QStringLiteral("00000"));
  else
    setMarginWidth(NumberMargin, 0);
  setMarginLineNumbers(NumberMargin, O.GutterVisible && O.GutterNumbering);
  setWhitespaceVisibility(ShowSpecialChars ? WsVisible : WsInvisible);
  setEolVisibility(ShowSpecialChars);
  // Smart tab is stored as a dynamic property and read back in keyPressEvent.
  setProperty("SmartTab", O.SmartTab);
}

std::string TRoutineEditor::SelectedBytes() const {
  auto* Self = const_cast<TRoutineEditor*>(this);
  const long Start = Self->SendScintilla(SCI_GETSELECTIONSTART);
  const long End = Self->SendScintilla(SCI_GETSELECTIONEND);
  // An empty selection gives an empty string; otherwise the bytes are sliced straight from the
  // buffer.
  if (End <= Start) return {};
  const char* Data = reinterpret_cast<const char*>(Self->SendScintilla(SCI_GETCHARACTERPOINTER));
  return std::string(Data + Start, static_cast<std::size_t>(End - Start));
}

QPoint TRoutineEditor::PointOfPosition(int Position) const {
  auto* Self = const_cast<TRoutineEditor*>(this);
  const int X = static_cast<int>(Self->SendScintilla(SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(Position)));
  const int Y = static_cast<int>(Self->SendScintilla(SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(Position)));
  // Scintilla reports viewport coordinates; they are mapped to global screen coordinates.
  return viewport()->mapToGlobal(QPoint(X, Y));
}

int TRoutineEditor::LineHeight() const {
  return static_cast<int>(const_cast<TRoutineEditor*>(this)->SendScintilla(SCI_TEXTHEIGHT, 0UL));
}

int TRoutineEditor::ReplaceOne(int Start, int End, const std::string& Replacement, bool Regex) {
  SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(Start));
  SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(End));
  // Returns the length of the inserted text. In regex mode, \1..\9 take their groups from the last
  // SCI_SEARCHINTARGET.
  return static_cast<int>(SendScintilla(Regex ? SCI_REPLACETARGETRE : SCI_REPLACETARGET,
                                        static_cast<unsigned long>(Replacement.size()), Replacement.data()));
}

int TRoutineEditor::SearchReplace(const std::string& Text, const std::string& Replacement, const TSearchOptions& O) {
  if (Text.empty()) return 0;
  int Flags = 0;
  if (O.CaseSensitive) Flags |= SCFIND_MATCHCASE;
  if (O.WholeWords) Flags |= SCFIND_WHOLEWORD;
  if (O.RegularExpression) Flags |= SCFIND_REGEXP | SCFIND_CXX11REGEX;
  SendScintilla(SCI_SETSEARCHFLAGS, static_cast<unsigned long>(Flags));
  const int Length = static_cast<int>(SendScintilla(SCI_GETLENGTH));
  const int SelStart = static_cast<int>(SendScintilla(SCI_GETSELECTIONSTART));
  const int SelEnd = static_cast<int>(SendScintilla(SCI_GETSELECTIONEND));
  // The scope is the selection or the whole text. A whole-scope or selection search starts at the
  // scope edge; otherwise it starts at the selection edge in the search direction. For example,
  // searching forward from selection 10..15 starts at 15, so the selected match is not found
  // again.
  int ScopeStart = O.SelectionOnly ? SelStart : 0;
  int ScopeEnd = O.SelectionOnly ? SelEnd : Length;
  int From;
  if (O.EntireScope || O.SelectionOnly)
    From = O.Backwards ? ScopeEnd : ScopeStart;
  else
    From = std::clamp(O.Backwards ? SelStart : SelEnd, ScopeStart, ScopeEnd);

  auto FindNext = [&](int& MatchStart, int& MatchEnd) {
    // A backward search sets the target start after its end, which makes Scintilla search
    // backwards.
    if (O.Backwards ? From < ScopeStart : From > ScopeEnd) return false;
    SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(From));
    SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(O.Backwards ? ScopeStart : ScopeEnd));
    const long Found = SendScintilla(SCI_SEARCHINTARGET, static_cast<unsigned long>(Text.size()), Text.data());
    if (Found < 0) return false;
    MatchStart = static_cast<int>(SendScintilla(SCI_GETTARGETSTART));
    MatchEnd = static_cast<int>(SendScintilla(SCI_GETTARGETEND));
    return true;
  };
  auto Show = [&](int Start, int End) {
    // Going backwards, the caret lands at the match start so the next backward search moves on
    // from there.
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(O.Backwards ? End : Start), static_cast<long>(O.Backwards ? Start : End));
    const int Line = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(Start)));
    ensureLineVisible(Line);
  };

  int MatchStart = 0, MatchEnd = 0;
  if (!O.Replace) {
    // Plain find stops at the first match and returns 1.
    if (!FindNext(MatchStart, MatchEnd)) return 0;
    Show(MatchStart, MatchEnd);
    return 1;
  }

  int Found = 0;
  bool Prompt = true;
  // All replacements form one undo action; the break on Cancel still reaches endUndoAction.
  beginUndoAction();
  while (FindNext(MatchStart, MatchEnd)) {
    ++Found;
    const auto* Data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    const std::string Match(Data + MatchStart, static_cast<std::size_t>(MatchEnd - MatchStart));
    TReplaceAction Action = TReplaceAction::Replace;
    if (Prompt) {
      if (Match == Replacement) {
        Action = TReplaceAction::Skip;  // nothing would change: not worth a question
      } else {
        Show(MatchStart, MatchEnd);
        const int Line = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(MatchStart)));
        const int Column = static_cast<int>(SendScintilla(SCI_GETCOLUMN, static_cast<unsigned long>(MatchStart)));
        // With no callback set, every match is replaced without a question.
        Action = OnReplaceText ? OnReplaceText(Match, Line + 1, Column + 1) : TReplaceAction::Replace;
      }
    }
    if (Action == TReplaceAction::Cancel) break;
    if (Action == TReplaceAction::ReplaceAll) {
      // ReplaceAll turns off prompting for all remaining matches.
      Prompt = false;
      Action = TReplaceAction::Replace;
    }
    if (Action == TReplaceAction::Skip) {
      // Skipping moves From past the match; an empty match steps one byte so the same spot is not
      // found forever.
      if (O.Backwards)
        From = MatchEnd == MatchStart ? MatchStart - 1 : MatchStart;
      else
        From = MatchEnd == MatchStart ? MatchEnd + 1 : MatchEnd;
      continue;
    }
    // The search flags may have been changed by a search run in between (a modal question).
    SendScintilla(SCI_SETSEARCHFLAGS, static_cast<unsigned long>(Flags));
    if (O.RegularExpression) {
      // The groups of \1..\9 come from the last search: search this match once more.
      SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(MatchStart));
      SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(MatchEnd));
      SendScintilla(SCI_SEARCHINTARGET, static_cast<unsigned long>(Text.size()), Text.data());
    }
    const int NewLength = ReplaceOne(MatchStart, MatchEnd, Replacement, O.RegularExpression);
    const int Delta = NewLength - (MatchEnd - MatchStart);
    // The scope end follows the length change, and a forward search resumes after the inserted
    // text so it is never searched. For example, replacing "ab" at 10..12 with "xyz" gives Delta 1
    // and From 13.
    ScopeEnd += Delta;
    if (O.Backwards)
      From = MatchStart - (MatchEnd == MatchStart ? 1 : 0);
    else
      From = MatchStart + NewLength + (MatchEnd == MatchStart ? 1 : 0);
  }
  endUndoAction();
  return Found;
}

void TRoutineEditor::UpperCaseSelection() { SendScintilla(SCI_UPPERCASE); }
void TRoutineEditor::LowerCaseSelection() { SendScintilla(SCI_LOWERCASE); }

void TRoutineEditor::RightClickAt(const QPoint& Point) {
  // Column is the byte offset of the clicked position within its line.
  const long Pos = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(Point.x()), static_cast<long>(Point.y()));
  const int Line = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(Pos)));
  const long LineStart = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  const long LineEnd = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Line));
  long long Column = Pos - LineStart;
  // A click well past the end of the line is blank space, not the last word of the line.
  const int EndX = static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, LineEnd));
  const int CharWidth = static_cast<int>(SendScintilla(SCI_TEXTWIDTH, 32UL, " "));
  // In that case Column becomes one past the line's last byte.
  if (Point.x() > EndX + CharWidth) Column = (LineEnd - LineStart) + 1;
  // The caret moves to the clicked position before the word is read.
  SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(Pos));
  FLabelTarget = routines::WordAtColumn(LineBytes(Line), Column);
  emit LabelTargetChanged(connection::ui::ToQ(FLabelTarget));
}

void TRoutineEditor::mousePressEvent(QMouseEvent* Event) {
  const QPoint Point = Event->position().toPoint();
  const int Gutter = marginWidth(NumberMargin) + marginWidth(SymbolMargin);
  // Only presses at least 2 pixels inside the margins' combined width count as gutter presses; any
  // other press stores the sentinel.
  FGutterPress = Point.x() < Gutter - 2 ? Point : QPoint(-100, -100);
  if (Event->button() == Qt::RightButton) {
    // With a selection, the caret and the recorded word stay as they were. The press is consumed
    // either way, so QScintilla never sees right-button presses.
    if (!hasSelectedText()) RightClickAt(Point);
    Event->accept();
    return;
  }
  QsciScintilla::mousePressEvent(Event);
}

void TRoutineEditor::keyPressEvent(QKeyEvent* Event) {
  // The keypad modifier is ignored so the numeric-pad Enter also counts as plain.
  const bool Plain = (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (!isReadOnly() && Plain && (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
      !hasSelectedText()) {
    // Trailing blanks of the line being left go: they are invisible and never meant.
    int Line = 0, Index = 0;
    getCursorPosition(&Line, &Index);
    const std::string Bytes = LineBytes(Line);
    // Trimming happens only when the caret is at or past the end of the line.
    if (Index >= static_cast<int>(Bytes.size())) {
      std::size_t Keep = Bytes.size();
      while (Keep > 0 && (Bytes[Keep - 1] == ' ' || Bytes[Keep - 1] == '\t')) --Keep;
      if (Keep < Bytes.size()) {
        // The trim and the new line break form one undo step.
        beginUndoAction();
        setSelection(Line, static_cast<int>(Keep), Line, static_cast<int>(Bytes.size()));
        removeSelectedText();
        QsciScintilla::keyPressEvent(Event);
        endUndoAction();
        return;
      }
    }
  }
  if (!isReadOnly() && Plain && Event->key() == Qt::Key_Tab && !hasSelectedText() && property("SmartTab").toBool()) {
    // Smart tab: to the start of the next word of the nearest non-empty line above.
    int Line = 0, Index = 0;
    getCursorPosition(&Line, &Index);
    const long Pos = SendScintilla(SCI_GETCURRENTPOS);
    const int Column = static_cast<int>(SendScintilla(SCI_GETCOLUMN, static_cast<unsigned long>(Pos)));
    for (int Above = Line - 1; Above >= 0; --Above) {
      const std::string Text = LineBytes(Above);
      if (Text.find_first_not_of(" \t") == std::string::npos) continue;
      // Walk the line above in display columns.
      int Col = 0;
      bool InBlank = false;
      for (char C : Text) {
        const bool Blank = C == ' ' || C == '\t';
        // For example, with "S X=1" above and the caret at column 1, the walk reaches 'X' at
        // column 2 after a blank, so one space is inserted and the caret moves one byte right.
        if (!Blank && InBlank && Col > Column) {
          insert(QString(Col - Column, QLatin1Char(' ')));
          SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(Pos + (Col - Column)));
          return;
        }
        InBlank = Blank;
        // A tab moves to the next multiple of the tab width: column 3 with width 4 goes to 4.
        Col = C == '\t' ? (Col / tabWidth() + 1) * tabWidth() : Col + 1;
      }
      // Only the nearest non-blank line above is used; if no word in it starts past the caret, the
      // key falls through to the normal Tab.
      break;
    }
  }
  QsciScintilla::keyPressEvent(Event);
}

}  // namespace orvane::routine_editor
