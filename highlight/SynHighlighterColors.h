#pragma once
// How colours travel between highlighters, and the program's default colours.
//
// The main window's DefaultSynHighlighter (a TSynMumpsMAC) holds the user's colours. The
// settings store reads and writes them attribute by attribute under the value names
// "<stored name>-Foreground", "<stored name>-Background" (TColor integers) and
// "<stored name>-Style" (IntegerStyle bits). Every other highlighter instance receives them
// with CopyColors, which matches attributes by stored name.
#include <memory>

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

// A TSynMumpsMAC carrying the default colours: the initial DefaultSynHighlighter, before the
// user's settings are read into it.
std::unique_ptr<TSynMumpsMAC> CreateDefaultSynHighlighter();

}  // namespace orvane::highlight
