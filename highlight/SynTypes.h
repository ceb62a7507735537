#pragma once
// Colours and font styles of highlighter attributes, in the integer forms the settings store
// keeps ("<attribute>-Foreground", "-Background", "-Style").
//
// TColor is the platform colour integer: 0x00BBGGRR for an RGB colour, clSystemColor | index
// for a colour of the desktop theme (window, window text, ...), clNone for "the editor's
// default". Converting to screen colours is the GUI adapter's job; nothing here needs Qt.
#include <cstdint>

namespace orvane::highlight {

using TColor = std::int32_t;

constexpr TColor RGBColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<TColor>(red | (green << 8) | (blue << 16));
}

inline constexpr TColor clBlack = RGBColor(0x00, 0x00, 0x00);
inline constexpr TColor clMaroon = RGBColor(0x80, 0x00, 0x00);
inline constexpr TColor clGreen = RGBColor(0x00, 0x80, 0x00);
inline constexpr TColor clOlive = RGBColor(0x80, 0x80, 0x00);
inline constexpr TColor clNavy = RGBColor(0x00, 0x00, 0x80);
inline constexpr TColor clPurple = RGBColor(0x80, 0x00, 0x80);
inline constexpr TColor clTeal = RGBColor(0x00, 0x80, 0x80);
inline constexpr TColor clGray = RGBColor(0x80, 0x80, 0x80);
inline constexpr TColor clSilver = RGBColor(0xC0, 0xC0, 0xC0);
inline constexpr TColor clRed = RGBColor(0xFF, 0x00, 0x00);
inline constexpr TColor clLime = RGBColor(0x00, 0xFF, 0x00);
inline constexpr TColor clYellow = RGBColor(0xFF, 0xFF, 0x00);
inline constexpr TColor clBlue = RGBColor(0x00, 0x00, 0xFF);
inline constexpr TColor clFuchsia = RGBColor(0xFF, 0x00, 0xFF);
inline constexpr TColor clAqua = RGBColor(0x00, 0xFF, 0xFF);
inline constexpr TColor clWhite = RGBColor(0xFF, 0xFF, 0xFF);

// "No colour of its own": the editor's default text or paper colour applies.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// Theme colours: clSystemColor | index (the index numbering of the Windows colour table).
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clGrayText = clSystemColor | 17;

constexpr bool IsSystemColor(TColor c) {
  return (static_cast<std::uint32_t>(c) & 0xFF000000u) == 0xFF000000u;
}
constexpr int SystemColorIndex(TColor c) { return static_cast<int>(c & 0xFF); }
// True for an 0x00BBGGRR value (neither a theme colour nor clNone/clDefault).
constexpr bool IsRGBColor(TColor c) { return (static_cast<std::uint32_t>(c) & 0xFF000000u) == 0; }
constexpr std::uint8_t ColorRed(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t ColorGreen(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t ColorBlue(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// Font style bits; the same bits as the "FontStyle" and "<attribute>-Style" settings.
using TFontStyles = unsigned;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;
inline constexpr TFontStyles fsAll = fsBold | fsItalic | fsUnderline | fsStrikeOut;

}  // namespace orvane::highlight
