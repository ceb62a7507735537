#pragma once
// A read cursor that remembers where it stands: each seek first tries the current
// position and its neighbour, which turns a $ORDER or $QUERY walk into cursor steps, and
// falls back to a seek from the root otherwise.
#include <lmdb.h>

#include <string_view>

namespace zelvar::storage {

class StoreCursor {
 public:
  // Where the cursor stands, kept across calls in the same snapshot (the key and value
  // point into the map, which does not change under a snapshot): positioned says whether
  // key and value are valid; every move keeps all three up to date.
  struct Position {
    bool Positioned = false;
    MDB_val Key{0, nullptr};
    MDB_val Value{0, nullptr};
  };
  StoreCursor(MDB_cursor* cursor, Position& position) : FCursor(cursor), FAt(position) {}

  // First key >= target (the first key at all for an empty target).
  bool SeekAtLeast(std::string_view target);
  // First key > target.
  bool SeekAfter(std::string_view target);
  // Last key < target (the last key at all for an empty target).
  bool SeekBefore(std::string_view target);
  bool Next();

  // The key and value where the last successful move stopped; valid until the snapshot ends.
  std::string_view Key() const { return {static_cast<const char*>(FAt.Key.mv_data), FAt.Key.mv_size}; }
  std::string_view Value() const { return {static_cast<const char*>(FAt.Value.mv_data), FAt.Value.mv_size}; }

 private:
  bool Move(MDB_cursor_op op);
  bool SetRange(std::string_view target);

  MDB_cursor* FCursor;
  Position& FAt;
};

}  // namespace zelvar::storage
