/*
 * Steps one kept statement per look and compares its number with the last one seen; forget() drops
 * both, so the next look sets a new starting point.
 */
#include "runtime/store/sqlite_changes.h"

#include <sqlite3.h>

namespace dt {

bool DataVersion::changed(sqlite3* db) {
  if (!stmt_ && sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt_, nullptr) != SQLITE_OK) return false;
  const bool read = sqlite3_step(stmt_) == SQLITE_ROW;
  const std::int64_t now = read ? sqlite3_column_int64(stmt_, 0) : seen_;
  sqlite3_reset(stmt_);  // no read left open while the user thinks
  const bool moved = seen_ >= 0 && now != seen_;
  seen_ = now;
  return moved;
}

void DataVersion::forget() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  seen_ = -1;
}

}  // namespace dt
