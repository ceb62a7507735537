#pragma once
// Base of every highlighter: the line-by-line token contract the editor drives, the list of
// display attributes, and the change notification the editor adapter and the options dialog
// listen to.
//
// Driving a highlighter over a text (what the editor adapter does):
//
//   h.SetRange(endStateOfPreviousLine);   // or h.ResetRange() for the first line
//   h.SetLine(lineBytes, lineNumber);     // lineBytes without its line break
//   while (!h.GetEol()) {
//     use h.GetTokenPos(), h.GetToken(), h.GetTokenKind(), h.GetTokenAttribute();
//     h.Next();
//   }
//   int endState = h.GetRange();          // keep it with the line
//
// The tokens of a line follow each other without gaps or overlaps, each at least one byte
// long, and together cover the whole line; then GetEol() is true. A line is bytes: any
// value 0..255 may occur, including NUL, CR and LF. SetLine copies the line, so the caller's
// buffer need not outlive the call.
//
// Attributes: AttrCount()/Attribute(i) enumerate them in the highlighter's attribute order
// (the order the options dialog lists them in); FindAttribute() looks one up by stored name.
// The highlighter owns its attributes; pointers to them stay valid for its lifetime.
#include <bitset>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/SynHighlighterAttributes.h"
#include "highlight/SynSubscription.h"

namespace orvane::highlight {

// The bytes that make up a word for the editor (word selection, look-ups), by byte value.
using TSynIdentChars = std::bitset<256>;

// Indexes for GetDefaultAttribute.
inline constexpr int SYN_ATTR_COMMENT = 0;
inline constexpr int SYN_ATTR_IDENTIFIER = 1;
inline constexpr int SYN_ATTR_KEYWORD = 2;
inline constexpr int SYN_ATTR_STRING = 3;
inline constexpr int SYN_ATTR_WHITESPACE = 4;
inline constexpr int SYN_ATTR_SYMBOL = 5;

class TSynCustomHighlighter {
 public:
  TSynCustomHighlighter();
  // Tells the subscribers TSynChange::Destroyed before anything is torn down.
  virtual ~TSynCustomHighlighter();
  TSynCustomHighlighter(const TSynCustomHighlighter&) = delete;
  TSynCustomHighlighter& operator=(const TSynCustomHighlighter&) = delete;

  // --- Scanning ---------------------------------------------------------------------------
  // Takes a line (without its line break) and scans its first token.
  virtual void SetLine(std::string_view line, int lineNumber) = 0;
  // Scans the next token; after the end of the line it stays at the end.
  virtual void Next() = 0;
  virtual bool GetEol() const = 0;
  // The current token's text; valid until the next SetLine.
  virtual std::string_view GetToken() const = 0;
  // Offset of the current token in the line.
  virtual std::size_t GetTokenPos() const = 0;
  virtual int GetTokenKind() const = 0;
  // The attribute the current token is shown with; nullptr for "none" (default style).
  virtual TSynHighlighterAttributes* GetTokenAttribute() const = 0;

  // Line state: an opaque small integer the editor keeps per line. SetRange accepts any
  // value; one the highlighter does not know is treated as the start state.
  virtual int GetRange() const { return 0; }
  virtual void SetRange(int /*range*/) {}
  virtual void ResetRange() {}

  virtual const TSynIdentChars& GetIdentChars() const;
  // SYN_ATTR_* index to attribute; nullptr where the highlighter has none.
  virtual TSynHighlighterAttributes* GetDefaultAttribute(int index) const = 0;
  virtual std::string GetLanguageName() const = 0;

  // --- File filter ------------------------------------------------------------------------
  const std::string& DefaultFilter() const { return FDefaultFilter; }
  void SetDefaultFilter(std::string filter) { FDefaultFilter = std::move(filter); }
  // True when the filter differs from the class's own default (and so must be stored).
  virtual bool IsFilterStored() const { return true; }

  // --- Attributes -------------------------------------------------------------------------
  int AttrCount() const { return static_cast<int>(FAttributes.size()); }
  // nullptr when index is out of range.
  TSynHighlighterAttributes* Attribute(int index) const;
  // The first attribute with exactly this stored name, or nullptr.
  TSynHighlighterAttributes* FindAttribute(std::string_view storedName) const;

  // --- Change notification ----------------------------------------------------------------
  // The listener is called with TSynChange::Attributes after any attribute change (once
  // per BeginUpdate/EndUpdate bracket) and with TSynChange::Destroyed when the highlighter
  // goes away. Keep the returned subscription as long as the listener should be called.
  [[nodiscard]] TSynSubscription Subscribe(TSynChangeListener listener);
  // Collects attribute changes into one notification at the matching EndUpdate.
  void BeginUpdate();
  void EndUpdate();

 protected:
  // Creates, owns and hooks a new attribute. While sorting is on (the default) the list is
  // kept in case-insensitive order of stored names; afterwards attributes are appended.
  TSynHighlighterAttributes* AddAttribute(std::string storedName);
  void SetAttributeSorting(bool sorted) { FSortAttributes = sorted; }

 private:
  void AttributeChanged();

  std::vector<std::unique_ptr<TSynHighlighterAttributes>> FAttributes;
  bool FSortAttributes = true;
  std::string FDefaultFilter;
  std::shared_ptr<TSynListenerList> FListeners;
  int FUpdateCount = 0;
  bool FChangedDuringUpdate = false;
};

}  // namespace orvane::highlight
