/*
 * Folds SQLite's many result codes into the store's few: disk_code tries the operating system's
 * error first and falls back on code_of.
 */
#include "runtime/store/sqlite_codes.h"

#include <cerrno>

namespace dt {

StoreCode code_of(int rc) {
  // The low byte is the primary code, so extended codes need no cases: SQLITE_BUSY_SNAPSHOT, 517,
  // is 2 * 256 + 5 and lands on SQLITE_BUSY, 5.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kOk;
    case SQLITE_FULL: return kDiskFull;
    case SQLITE_READONLY: return kFileReadOnly;
    case SQLITE_NOTADB: return kNotADataFile;
    case SQLITE_CORRUPT: return kFileDamaged;
    case SQLITE_BUSY: return kFileBusy;
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return kAccessDenied;
    default: return kIoError;
  }
}

StoreCode disk_code(sqlite3* db, int rc, int os) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)
    for (int e : {db ? sqlite3_system_errno(db) : 0, os}) {
      if (primary == SQLITE_IOERR && (e == ENOSPC || e == EFBIG || e == EDQUOT)) return kDiskFull;
      if (e == EROFS) return kFileReadOnly;
    }
  return code_of(rc);
}

}  // namespace dt
