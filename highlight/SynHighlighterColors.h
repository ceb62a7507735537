#pragma once
// How colours travel between highlighters, and the program's default colours.
//
// The main window's DefaultSynHighlighter (a TSynMumpsMAC) holds the user's colours. The
// settings store reads and writes them attribute by attribute under the value names
// "<stored name>-Foreground", "<stored name>-Background" (TColor integers) and
// "<stored name>-Style" (IntegerStyle bits). Every other highlighter instance receives them
// with CopyColors, which matches attributes by stored name.
#include <functional>
#include <memory>
#include <string>

#include "highlight/SynCustomHighlighter.h"
#include "highlight/SynHighlighterMumpsMAC.h"

namespace orvane::highlight {

// For each attribute of target, the first attribute of source with the same stored name
// (exact, case-sensitive match) gives its foreground, background and style; attributes
// without a namesake keep theirs. Target's subscribers hear one TSynChange::Attributes at
// most.
void CopyColors(const TSynCustomHighlighter& source, TSynCustomHighlighter& target);

// Sets the program's default colours on every attribute of h that has a stored name listed
// below (others are left alone); backgrounds become clNone (the editor's paper).
//   Comment gray; Function black, bold; Identifier black; Reserved Word black, bold;
//   Number blue; String blue; Symbol black; Indirect black; Label purple;
//   User Functions black; Directive green; Macro green; Space: no colour (clNone).
void SetDefaultColors(TSynCustomHighlighter& h);

// The settings value names of an attribute: "<stored name>-Background", "-Foreground",
// "-Style".
std::string BackgroundSettingName(const TSynHighlighterAttributes& attr);
std::string ForegroundSettingName(const TSynHighlighterAttributes& attr);
std::string StyleSettingName(const TSynHighlighterAttributes& attr);

// Reads an integer setting, giving defaultValue when it is missing or unreadable.
using TReadIntegerSetting = std::function<int(const std::string& name, int defaultValue)>;
using TWriteIntegerSetting = std::function<void(const std::string& name, int value)>;

// For each attribute of h: background, foreground and style from the settings, each defaulting
// to the attribute's current value. Style bits beyond the four styles are dropped.
// h's subscribers hear one TSynChange::Attributes at most.
void LoadColors(TSynCustomHighlighter& h, const TReadIntegerSetting& read);
// For each attribute of h, in attribute order: background, foreground, style.
void SaveColors(const TSynCustomHighlighter& h, const TWriteIntegerSetting& write);

// A TSynMumpsMAC carrying the default colours: the initial DefaultSynHighlighter, before the
// user's settings are read into it.
std::unique_ptr<TSynMumpsMAC> CreateDefaultSynHighlighter();

}  // namespace orvane::highlight
