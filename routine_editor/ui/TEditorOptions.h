#pragma once
// The routine editor's settings as the window keeps them, read once at start-up and written by
// the commands that change them. Value names and defaults are those of the settings store.
#include <QFont>
#include <QString>

#include "routine_editor/TSearchState.h"

namespace orvane::highlight {
class TSynCustomHighlighter;
}

namespace orvane::routine_editor {

struct TEditorOptions {
  // Editor
  bool AutoIndent = true;
  bool SmartTab = false;
  bool ReplaceTab = true;
  int TabSize = 2;
  QString FontName = QStringLiteral("Courier New");
  int FontSize = 10;
  int FontStyle = 0;     // 1 bold, 2 italic, 4 underline, 8 strike-out
  int FontCharSet = 1;   // the default character set
  bool GutterVisible = true;
  int GutterWidth = 16;
  bool GutterNumbering = false;
  // Behaviour
  bool ShowDateTime = false;
  bool CompileOnSave = false;
  bool DontShowWelcome = false;
  bool DontAskReload = false;  // Reload discards changes without asking
  bool ShowHints = true;
  bool ShowSpecialChars = false;
  bool ShowDebugMenu = false;  // the Debug menu and its tool buttons

  // Every value from the store, defaults for the missing ones.
  static TEditorOptions Load();
  // The values the Options dialog writes.
  void SaveEditorOptions() const;
};

// The editor font of that family and size in its regular face; a family this system does not
// have ("Courier New" on most Linux desktops) gives the system's fixed-width font instead of
// whatever face the font matcher would pick (an oblique one, as often as not).
QFont FixedFont(const QString& Family, int PointSize);

// The search options stored with the settings, defaults for the missing ones.
TSearchState LoadSearchState();
// The options the find dialog writes (the texts go to their histories).
void SaveSearchOptions(const TSearchState& State);

// Colours of a highlighter's attributes: "<stored name>-Background", "-Foreground", "-Style";
// a missing value keeps the attribute's current one.
void LoadColours(highlight::TSynCustomHighlighter& Highlighter);
void SaveColours(const highlight::TSynCustomHighlighter& Highlighter);

}  // namespace orvane::routine_editor
