#pragma once
// The M line scanner shared by TSynMumps, TSynMumpsMAC, TSynCacheINT and TSynCacheMAC.
//
// A line splits into a label field, dot-level markers, command words, post-conditions and
// argument expressions; the line state (TRangeState) follows that split token by token.
// Command words are keywords only in command position; "$" keywords are functions
// everywhere. The four classes differ only in their keyword table and two dialect switches:
//   - block comments ("//" and "/* */", the latter across lines in rsAnsiC): Caché dialect;
//   - macro syntax ("#" directive lines and "$$$" macros): the MAC variants.
// A name or "$" word token covers the whole word the keyword look-up compares (letters,
// digits, "$", "^"; see MumpsKeywordTable.h) and the name characters after it, so "^$job",
// "$zv" and "x$y" are one token each.
//
// Byte handling: the line ends where its length says, not at a NUL; a NUL inside a line is
// one tkUnknown byte, and inside a string or comment it is part of the text. CR and LF inside
// a line are space tokens that reset the line state (the editor itself never passes them).
#include <cstddef>
#include <string>
#include <string_view>

#include "highlight/MumpsKeywordTable.h"
#include "highlight/SynCustomHighlighter.h"
#include "highlight/SynMumpsTypes.h"

namespace orvane::highlight {

class TSynMumpsBase : public TSynCustomHighlighter {
 public:
  // The eleven attributes every M highlighter has (stored names in quotes).
  TSynHighlighterAttributes* CommentAttri() const { return FCommentAttri; }            // "Comment"
  TSynHighlighterAttributes* FunctionAttri() const { return FFunctionAttri; }          // "Function"
  TSynHighlighterAttributes* IdentifierAttri() const { return FIdentifierAttri; }      // "Identifier"
  TSynHighlighterAttributes* KeyAttri() const { return FKeyAttri; }                    // "Reserved Word"
  TSynHighlighterAttributes* NumberAttri() const { return FNumberAttri; }              // "Number"
  TSynHighlighterAttributes* SpaceAttri() const { return FSpaceAttri; }                // "Space"
  TSynHighlighterAttributes* StringAttri() const { return FStringAttri; }              // "String"
  TSynHighlighterAttributes* SymbolAttri() const { return FSymbolAttri; }              // "Symbol"
  TSynHighlighterAttributes* IndirectAttri() const { return FIndirectAttri; }          // "Indirect"
  TSynHighlighterAttributes* LabelAttri() const { return FLabelAttri; }                // "Label"
  TSynHighlighterAttributes* UserFunctionAttri() const { return FUserFunctionAttri; }  // "User Functions"

  void SetLine(std::string_view line, int lineNumber) override;
  void Next() override;
  bool GetEol() const override { return FTokenID == tkNull; }
  std::string_view GetToken() const override {
    return std::string_view(FLine + FTokenPos, FRun - FTokenPos);
  }
  std::size_t GetTokenPos() const override { return FTokenPos; }
  int GetTokenKind() const override { return FTokenID; }
  TtkTokenKind GetTokenID() const { return FTokenID; }
  TSynHighlighterAttributes* GetTokenAttribute() const override { return FKindAttr[FTokenID]; }

  int GetRange() const override { return FRange; }
  // Values outside this highlighter's states (rsAnsiC without block comments) give rsBegin.
  void SetRange(int range) override;
  void ResetRange() override { FRange = rsBegin; }

  // "%", digits, letters, "^" and the bytes 192..214, 216..246, 248..255.
  const TSynIdentChars& GetIdentChars() const override;
  // Comment, Reserved Word, Space and Symbol for SYN_ATTR_COMMENT, _KEYWORD, _WHITESPACE and
  // _SYMBOL; nullptr for every other index (identifier and string included).
  TSynHighlighterAttributes* GetDefaultAttribute(int index) const override;
  std::string GetLanguageName() const override;  // "Cache Object Script"
  bool IsFilterStored() const override;

  static std::string_view StandardFilter();  // "Cache Files (*.mac;*.inc;*.int)|..."

 protected:
  TSynMumpsBase(const TMumpsKeywordTable& keywords, bool blockComments);
  // Adds "Directive" and "Macro" after the base attributes (unsorted, in that order) and
  // turns on "#" directives and "$$$" macros.
  void AddMacroSyntax();

  TSynHighlighterAttributes* PreprocesorAttriPtr() const { return FPreprocesorAttri; }
  TSynHighlighterAttributes* MacroAttriPtr() const { return FMacroAttri; }

 private:
  void NullProc();
  void SpaceProc();
  void CRProc();
  void LFProc();
  void StringProc();
  void FuncProc();
  void IdentProc();
  void NumberProc();
  void ColonSymbolProc();
  void CommentProc();
  void IndirectProc();
  void SymbolProc();
  void UnknownProc();
  void BraceProc();
  void DirectiveProc();
  void SlashProc();
  void AnsiCProc();

  bool AtEnd(std::size_t pos) const { return pos >= FLen; }
  // Moves FRun to the next CR, LF or the end of the line; true when it stopped at CR/LF.
  bool RunToLineBreak();
  // Moves FRun past the next "*/" (true) or to the next CR, LF or end of line (false).
  bool RunToCommentEnd();
  void ScanLinePrefix();

  const TMumpsKeywordTable* FKeywords;
  bool FBlockComments;
  bool FMacroSyntax = false;

  std::string FLineBuf;
  const char* FLine;  // FLineBuf's bytes, NUL at FLen
  std::size_t FLen = 0;
  std::size_t FRun = 0;
  std::size_t FTokenPos = 0;
  int FLineNumber = 0;
  TtkTokenKind FTokenID = tkNull;
  TRangeState FRange = rsBegin;
  // For "#": the first byte above a space, and the first byte other than space or "#";
  // worked out once per line on demand.
  bool FPrefixKnown = false;
  std::size_t FFirstNonBlank = 0;
  std::size_t FFirstNonSpaceOrHash = 0;

  TSynHighlighterAttributes* FCommentAttri;
  TSynHighlighterAttributes* FFunctionAttri;
  TSynHighlighterAttributes* FIdentifierAttri;
  TSynHighlighterAttributes* FKeyAttri;
  TSynHighlighterAttributes* FNumberAttri;
  TSynHighlighterAttributes* FSpaceAttri;
  TSynHighlighterAttributes* FStringAttri;
  TSynHighlighterAttributes* FSymbolAttri;
  TSynHighlighterAttributes* FIndirectAttri;
  TSynHighlighterAttributes* FLabelAttri;
  TSynHighlighterAttributes* FUserFunctionAttri;
  TSynHighlighterAttributes* FPreprocesorAttri = nullptr;
  TSynHighlighterAttributes* FMacroAttri = nullptr;
  TSynHighlighterAttributes* FKindAttr[TtkTokenKindCount] = {};
};

}  // namespace orvane::highlight
