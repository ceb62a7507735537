#pragma once
// A read cursor that remembers where it stands: each seek first tries the current
// position and its neighbour, which turns a $ORDER or $QUERY walk into cursor steps, and
// falls back to a seek from the root otherwise.
#include <lmdb.h>

#include <string_view>

namespace zelvar::storage {

class StoreCursor {
 public:
  // positioned: whether the cursor stands on a key left there by an earlier call in the
  // same snapshot; kept up to date by every move.
  StoreCursor(MDB_cursor* cursor, bool& positioned) : FCursor(cursor), FPositioned(positioned) {}

  // First key >= target (the first key at all for an empty target).
  bool SeekAtLeast(std::string_view target);
  // First key > target.
  bool SeekAfter(std::string_view target);
  // Last key < target (the last key at all for an empty target).
  bool SeekBefore(std::string_view target);
  bool Next();

  // The key and value where the last successful move stopped; valid until the snapshot ends.
  std::string_view Key() const { return {static_cast<const char*>(FKey.mv_data), FKey.mv_size}; }
  std::string_view Value() const { return {static_cast<const char*>(FValue.mv_data), FValue.mv_size}; }

 private:
  bool Move(MDB_cursor_op op);
  bool SetRange(std::string_view target);

  MDB_cursor* FCursor;
  bool& FPositioned;
  MDB_val FKey{0, nullptr};
  MDB_val FValue{0, nullptr};
};

}  // namespace zelvar::storage
