/*
 * Moves the editor's settings between the settings store and the in-memory option structures, and
 * builds the editor font. Each load passes the field's current value, or a literal, as the read
 * default, so a key the store lacks leaves that default in place. Each save writes only its own
 * set of keys. The colour pair hands the highlight module a callback that turns each attribute's
 * stored name into a store key.
 */
#include "routine_editor/ui/TEditorOptions.h"

#include <QFontDatabase>
#include <QFontInfo>

#include "connection/ui/Latin1.h"
#include "highlight/SynCustomHighlighter.h"
#include "highlight/SynHighlighterColors.h"
#include "routine_editor/dialogs/TSettingsStore.h"

namespace orvane::routine_editor {

using S = TSettingsStore;

// A family that is empty or not installed falls back to the system fixed-width font, and a size of
// zero or less becomes 10: FixedFont("", 0) gives the system fixed family at 10 points.
QFont FixedFont(const QString& Family, int PointSize) {
  QFont Font;
  if (!Family.isEmpty() && QFontDatabase::hasFamily(Family)) {
    Font = QFont(Family);
  } else {
    // By the family it resolves to ("DejaVu Sans Mono" rather than the alias "monospace"),
    // which is what the font dialog and the options show.
    const QFont System = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo reports the family the system font actually matched, so the new font names a real
    // installed family.
    Font = QFont(QFontInfo(System).family());
  }
  Font.setPointSize(PointSize > 0 ? PointSize : 10);
  // The hint, weight and style are forced after the family is chosen, so this font is always
  // regular; callers that honour FontStyle set bold, italic and the rest afterwards.
  Font.setStyleHint(QFont::TypeWriter);
  Font.setWeight(QFont::Normal);
  Font.setStyle(QFont::StyleNormal);
  return Font;
}

TEditorOptions TEditorOptions::Load() {
  TEditorOptions O;
  // Each field starts at its in-class default, and that value is what the read falls back to.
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
  O.DontAskReload = S::ReadFlag("DontAskReload", O.DontAskReload);
  O.ShowHints = S::ReadFlag("ShowHints", O.ShowHints);
  O.ShowDebugMenu = S::ReadFlag("ShowDebugMenu", O.ShowDebugMenu);
  return O;
}

// ShowSpecialChars and ShowHints are not written here; their menu toggles write them the moment
// they change.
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
  S::WriteFlag("DontAskReload", DontAskReload);
  S::WriteInteger("FontStyle", FontStyle);
  S::WriteInteger("FontCharSet", FontCharSet);
  S::WriteFlag("ShowDebugMenu", ShowDebugMenu);
}

TSearchState LoadSearchState() {
  TSearchState T;
  T.FromCursor = S::ReadFlag("SearchFromCursor", false);
  // NextFromCursor starts equal to the stored FromCursor rather than having its own key.
  T.NextFromCursor = T.FromCursor;
  T.CaseSensitive = S::ReadFlag("SearchCaseSensitive", false);
  // The routine type is stored as text, defaults to MAC and is converted back to a std::string.
  T.RoutineType = connection::ui::FromQ(S::ReadText("SearchRoutineType", QStringLiteral("MAC")));
  T.InSelectionOnly = S::ReadFlag("SearchInSelectionOnly", false);
  T.WholeWords = S::ReadFlag("SearchWholeWords", false);
  T.RegularExpression = S::ReadFlag("SearchRegularExpression", false);
  T.Backwards = S::ReadFlag("SearchBackwards", false);
  return T;
}

// Only the six flags are written; the routine type read by LoadSearchState is left as it is in the
// store.
void SaveSearchOptions(const TSearchState& State) {
  S::WriteFlag("SearchBackwards", State.Backwards);
  S::WriteFlag("SearchCaseSensitive", State.CaseSensitive);
  S::WriteFlag("SearchWholeWords", State.WholeWords);
  S::WriteFlag("SearchFromCursor", State.FromCursor);
  S::WriteFlag("SearchInSelectionOnly", State.InSelectionOnly);
  S::WriteFlag("SearchRegularExpression", State.RegularExpression);
}

void LoadColours(highlight::TSynCustomHighlighter& Highlighter) {
  highlight::LoadColors(Highlighter, [](const std::string& Name, int Default) {
    // The highlighter's attribute name becomes a Latin-1 store key byte for byte, and the same
    // conversion is used by SaveColours so both refer to one key.
    return S::ReadInteger(QString::fromLatin1(Name.c_str()), Default);
  });
}

void SaveColours(const highlight::TSynCustomHighlighter& Highlighter) {
  highlight::SaveColors(Highlighter, [](const std::string& Name, int Value) {
    S::WriteInteger(QString::fromLatin1(Name.c_str()), Value);
  });
}

}  // namespace orvane::routine_editor
