#include "routine_editor/TEditorOptions.h"

#include "highlight/SynCustomHighlighter.h"
#include "highlight/SynHighlighterAttributes.h"
#include "routine_editor/TSettingsStore.h"

namespace orvane::routine_editor {

using S = TSettingsStore;

TEditorOptions TEditorOptions::Load() {
  TEditorOptions O;
  O.ShowSpecialChars = S::ReadFlag("ShowSpecialChars", O.ShowSpecialChars);
  O.AutoIndent = S::ReadFlag("AutoIndent", O.AutoIndent);
  O.SmartTab = S::ReadFlag("SmartTab", O.SmartTab);
  O.ReplaceTab = S::ReadFlag("ReplaceTab", O.ReplaceTab);
  O.TabSize = S::ReadInteger("TabSize", O.TabSize);
  O.FontName = S::ReadText("FontName", O.FontName);
  O.FontSize = S::ReadInteger("FontSize", O.FontSize);
  O.FontStyle = S::ReadInteger("FontStyle", O.FontStyle);
  O.FontCharSet = S::ReadInteger("FontCharSet", O.FontCharSet);
  O.GutterVisible = S::ReadFlag("GutterVisible", O.GutterVisible);
  O.GutterWidth = S::ReadInteger("GutterWidth", O.GutterWidth);
  O.GutterNumbering = S::ReadFlag("GutterNumbering", O.GutterNumbering);
  O.ShowDateTime = S::ReadFlag("ShowDateTime", O.ShowDateTime);
  O.CompileOnSave = S::ReadFlag("CompileOnSave", O.CompileOnSave);
  O.DontShowWelcome = S::ReadFlag("DontShowWelcome", O.DontShowWelcome);
  O.ShowHints = S::ReadFlag("ShowHints", O.ShowHints);
  return O;
}

void TEditorOptions::SaveEditorOptions() const {
  S::WriteFlag("AutoIndent", AutoIndent);
  S::WriteFlag("SmartTab", SmartTab);
  S::WriteFlag("ReplaceTab", ReplaceTab);
  S::WriteInteger("TabSize", TabSize);
  S::WriteText("FontName", FontName);
  S::WriteInteger("FontSize", FontSize);
  S::WriteFlag("GutterVisible", GutterVisible);
  S::WriteInteger("GutterWidth", GutterWidth);
  S::WriteFlag("GutterNumbering", GutterNumbering);
  S::WriteFlag("ShowDateTime", ShowDateTime);
  S::WriteFlag("CompileOnSave", CompileOnSave);
  S::WriteFlag("DontShowWelcome", DontShowWelcome);
  S::WriteInteger("FontStyle", FontStyle);
  S::WriteInteger("FontCharSet", FontCharSet);
}

TSearchState TSearchState::Load() {
  TSearchState T;
  T.FromCursor = S::ReadFlag("SearchFromCursor", false);
  T.NextFromCursor = T.FromCursor;
  T.CaseSensitive = S::ReadFlag("SearchCaseSensitive", false);
  T.RoutineType = S::ReadText("SearchRoutineType", QStringLiteral("MAC"));
  T.InSelectionOnly = S::ReadFlag("SearchInSelectionOnly", false);
  T.WholeWords = S::ReadFlag("SearchWholeWords", false);
  T.RegularExpression = S::ReadFlag("SearchRegularExpression", false);
  T.Backwards = S::ReadFlag("SearchBackwards", false);
  return T;
}

void TSearchState::SaveOptions() const {
  S::WriteFlag("SearchBackwards", Backwards);
  S::WriteFlag("SearchCaseSensitive", CaseSensitive);
  S::WriteFlag("SearchWholeWords", WholeWords);
  S::WriteFlag("SearchFromCursor", FromCursor);
  S::WriteFlag("SearchInSelectionOnly", InSelectionOnly);
  S::WriteFlag("SearchRegularExpression", RegularExpression);
}

void LoadColours(highlight::TSynCustomHighlighter& Highlighter) {
  for (int I = 0; I < Highlighter.AttrCount(); ++I) {
    highlight::TSynHighlighterAttributes* A = Highlighter.Attribute(I);
    const QString Name = QString::fromLatin1(A->StoredName().c_str());
    A->SetBackground(static_cast<highlight::TColor>(S::ReadInteger(Name + "-Background", static_cast<int>(A->Background()))));
    A->SetForeground(static_cast<highlight::TColor>(S::ReadInteger(Name + "-Foreground", static_cast<int>(A->Foreground()))));
    A->SetIntegerStyle(S::ReadInteger(Name + "-Style", A->IntegerStyle()));
  }
}

void SaveColours(const highlight::TSynCustomHighlighter& Highlighter) {
  for (int I = 0; I < Highlighter.AttrCount(); ++I) {
    const highlight::TSynHighlighterAttributes* A = Highlighter.Attribute(I);
    const QString Name = QString::fromLatin1(A->StoredName().c_str());
    S::WriteInteger(Name + "-Background", static_cast<int>(A->Background()));
    S::WriteInteger(Name + "-Foreground", static_cast<int>(A->Foreground()));
    S::WriteInteger(Name + "-Style", A->IntegerStyle());
  }
}

}  // namespace orvane::routine_editor
