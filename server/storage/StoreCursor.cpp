#include "server/storage/StoreCursor.h"

#include "server/engine/MError.h"

namespace zelvar::storage {

namespace {

int Compare(std::string_view a, std::string_view b) { return a.compare(b); }

}  // namespace

bool StoreCursor::Move(MDB_cursor_op op) {
  int rc = mdb_cursor_get(FCursor, &FAt.Key, &FAt.Value, op);
  if (rc == 0) {
    FAt.Positioned = true;
    return true;
  }
  FAt.Positioned = false;
  if (rc == MDB_NOTFOUND) return false;
  throw MError("DATABASE", std::string("cursor: ") + mdb_strerror(rc));
}

bool StoreCursor::SetRange(std::string_view target) {
  FAt.Key.mv_size = target.size();
  FAt.Key.mv_data = const_cast<char*>(target.data());
  return Move(MDB_SET_RANGE);
}

bool StoreCursor::Next() { return Move(MDB_NEXT); }

bool StoreCursor::SeekAtLeast(std::string_view target) {
  if (target.empty()) return Move(MDB_FIRST);
  if (FAt.Positioned) {
    int c = Compare(Key(), target);
    if (c == 0) return true;
    if (c < 0) {
      if (!Move(MDB_NEXT)) return false;  // nothing after a key below the target
      if (Compare(Key(), target) >= 0) return true;
    }
  }
  return SetRange(target);
}

bool StoreCursor::SeekAfter(std::string_view target) {
  if (!SeekAtLeast(target)) return false;
  if (Key() != target) return true;
  return Move(MDB_NEXT);
}

bool StoreCursor::SeekBefore(std::string_view target) {
  if (target.empty()) return Move(MDB_LAST);
  if (FAt.Positioned) {
    if (Compare(Key(), target) < 0) {
      // The answer when the next key is at or beyond the target (or there is none).
      if (!Move(MDB_NEXT)) return Move(MDB_LAST);
      if (Compare(Key(), target) >= 0) return Move(MDB_PREV);
    } else {
      if (!Move(MDB_PREV)) return false;  // nothing before a key at or beyond the target
      if (Compare(Key(), target) < 0) return true;
    }
  }
  if (SetRange(target)) return Move(MDB_PREV);
  return Move(MDB_LAST);
}

}  // namespace zelvar::storage
