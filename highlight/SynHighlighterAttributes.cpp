#include "highlight/SynHighlighterAttributes.h"

#include <utility>

namespace orvane::highlight {

TSynHighlighterAttributes::TSynHighlighterAttributes(std::string storedName)
    : FStoredName(std::move(storedName)) {}

void TSynHighlighterAttributes::SetForeground(TColor color) {
  if (FForeground == color) return;
  FForeground = color;
  Changed();
}

void TSynHighlighterAttributes::SetBackground(TColor color) {
  if (FBackground == color) return;
  FBackground = color;
  Changed();
}

void TSynHighlighterAttributes::SetStyle(TFontStyles style) {
  style &= fsAll;
  if (FStyle == style) return;
  FStyle = style;
  Changed();
}

void TSynHighlighterAttributes::AssignColorAndStyle(const TSynHighlighterAttributes& source) {
  if (&source == this) return;
  if (FForeground == source.FForeground && FBackground == source.FBackground &&
      FStyle == source.FStyle)
    return;
  FForeground = source.FForeground;
  FBackground = source.FBackground;
  FStyle = source.FStyle;
  Changed();
}

void TSynHighlighterAttributes::Changed() {
  if (OnChange) OnChange(*this);
}

}  // namespace orvane::highlight
