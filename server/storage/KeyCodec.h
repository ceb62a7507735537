#pragma once
// Encoding of M names and subscripts into byte strings whose plain byte order is M
// collation: within one level the empty string first, then canonic numbers in numeric
// order, then all other strings in byte order; a parent sorts before its children.
// Used for LMDB keys of globals and for the in-memory trees of local arrays.
// (A canonic number with more digits than an M string can hold, over 32768, is stored in
// the string form: it still round-trips, but sorts among the strings.)
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::storage {

// True for M canonic numbers: "0", "7", "-12", ".5", "-0.5" is not ("-.5" is), "1.25";
// false for "01", "1.", "+1", "1E3", "-0", "", " 1", "1.50".
bool IsCanonicNumber(std::string_view s);

// Appends one encoded subscript; every subscript is self-terminating, so the encoding of
// a prefix of subscripts is a byte prefix of the whole and sorts before it.
void AppendSubscript(std::string& key, std::string_view subscript);

// Splits a sequence of encoded subscripts back into their texts. Returns false (and
// leaves out unspecified) for bytes that are not a valid encoding; never crashes.
bool DecodeSubscripts(std::string_view encoded, std::vector<std::string>& out);

// Length in bytes of the first encoded subscript at the start of encoded, 0 when malformed.
std::size_t EncodedSubscriptLength(std::string_view encoded);

// Decodes the first encoded subscript into text; returns its length, 0 when malformed.
std::size_t DecodeSubscript(std::string_view encoded, std::string& text);

// Appends text in the string form even when it reads as a canonic number. For names that
// are positions in byte order ($ORDER over global names), never for subscripts.
void AppendStringSubscript(std::string& key, std::string_view text);

// Turns key into the smallest byte string above every string that starts with key (drops
// trailing FF bytes, then adds one to the last byte). Seeking there skips a whole subtree.
void MakePrefixSuccessor(std::string& key);

}  // namespace zelvar::storage
