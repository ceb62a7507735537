#pragma once
// The compile pane's text: everything appended, shown as one entry per line. Pieces of server
// output may end in the middle of a line; a line completed by a later piece is one entry. Past
// 500 entries the oldest 100 go, which bounds the cost of each append.
#include <string>
#include <vector>

namespace orvane::routine_editor {

class TCompileLog {
 public:
  static constexpr std::size_t MaxEntries = 500;
  static constexpr std::size_t DroppedEntries = 100;

  // Appends Text; returns the number of leading entries that did not change (the pane keeps
  // those rows and replaces the rest).
  std::size_t Append(const std::string& Text);
  void Clear();
  const std::string& Text() const { return FText; }
  const std::vector<std::string>& Entries() const { return FEntries; }
  bool Empty() const { return FText.empty(); }
  // How many entries were dropped from the front by the last Append (0 or DroppedEntries).
  std::size_t LastDropped() const { return FLastDropped; }

 private:
  std::string FText;
  std::vector<std::string> FEntries;
  std::size_t FLastDropped = 0;
};

}  // namespace orvane::routine_editor
