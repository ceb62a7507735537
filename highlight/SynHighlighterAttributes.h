#pragma once
// One display attribute of a highlighter ("Comment", "Reserved Word", ...): foreground,
// background and font style.
//
// The stored name is the attribute's identity outside the highlighter: the settings store
// builds its value names from it ("<stored name>-Foreground", "-Background", "-Style") and
// the colour copy between highlighters matches on it (see SynHighlighterColors.h). It never
// changes after construction.
//
// A new attribute has no colours of its own (clNone: the editor's default text and paper
// colours apply) and no style. Every effective change of a colour or the style calls
// OnChange once; setting a value it already has calls nothing. The owning highlighter sets
// OnChange and relays it to its subscribers (TSynCustomHighlighter::Subscribe).
#include <functional>
#include <string>

#include "highlight/SynTypes.h"

namespace orvane::highlight {

class TSynHighlighterAttributes {
 public:
  explicit TSynHighlighterAttributes(std::string storedName);
  TSynHighlighterAttributes(const TSynHighlighterAttributes&) = delete;
  TSynHighlighterAttributes& operator=(const TSynHighlighterAttributes&) = delete;

  const std::string& StoredName() const { return FStoredName; }
  // The name shown to the user (the options dialog's list); the same text as the stored name.
  const std::string& Name() const { return FStoredName; }

  TColor Foreground() const { return FForeground; }
  void SetForeground(TColor color);
  TColor Background() const { return FBackground; }
  void SetBackground(TColor color);

  // Bits fsBold | fsItalic | fsUnderline | fsStrikeOut; other bits are dropped.
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  // The style as the settings store keeps it (the same bits as an integer).
  int IntegerStyle() const { return static_cast<int>(FStyle); }
  void SetIntegerStyle(int style) { SetStyle(static_cast<TFontStyles>(style)); }

  // Takes over foreground, background and style of source (not its name), with a single
  // change notification when anything differs.
  void AssignColorAndStyle(const TSynHighlighterAttributes& source);

  // Position in the owning highlighter's attribute list; -1 while not owned.
  int Index() const { return FIndex; }

  // Set by the owning highlighter, which relays changes to its subscribers: listen through
  // TSynCustomHighlighter::Subscribe rather than replacing it.
  std::function<void(TSynHighlighterAttributes&)> OnChange;

 private:
  friend class TSynCustomHighlighter;
  void Changed();

  std::string FStoredName;
  TColor FForeground = clNone;
  TColor FBackground = clNone;
  TFontStyles FStyle = 0;
  int FIndex = -1;
};

}  // namespace orvane::highlight
