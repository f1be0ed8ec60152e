#pragma once
// SQLite result codes as the store's codes, for every piece of code that talks to SQLite.
#include <sqlite3.h>

#include "runtime/store/errors.h"

namespace dt {

StoreCode code_of(int rc);

// A call refused for want of space (or over the file size limit) is a full disk, one on a
// file system mounted read-only a read-only file. SQLite does not always keep the OS error,
// so errno right after the failed call (`os`) decides too.
StoreCode disk_code(sqlite3* db, int rc, int os);

}  // namespace dt
