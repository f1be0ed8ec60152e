// The SQLite file's connection: opening and closing, its failures in its own words, its
// transactions, and whether the path still names the open file.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/store/busy_wait.h"
#include "runtime/store/sqlite_codes.h"
#include "runtime/store/sqlite_file.h"
#include "runtime/store/stored_text.h"

namespace dt {

void SqliteFile::note(sqlite3* db, int rc, int os) const {
  std::string s = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  s += " (SQLite code " + std::to_string(db ? sqlite3_extended_errcode(db) : rc) + ")";
  // errno only where the call was the system's: otherwise it is left from an earlier one.
  const int primary = rc & 0xFF;
  const bool system = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
  const int e = db && sqlite3_system_errno(db) ? sqlite3_system_errno(db) : (system ? os : 0);
  if (e) s += std::string(": ") + std::strerror(e);
  fault_ = s;
}

StoreCode SqliteFile::os_fail(StoreCode code, const char* call, const std::string& path) const {
  fault_ = std::string(call) + " " + path + ": " + std::strerror(errno);
  return code;
}

StoreCode SqliteFile::sqlite_fail(sqlite3* db, int rc, int os) const {
  note(db, rc, os);
  return disk_code(db, rc, os);
}

StoreCode SqliteFile::fail(int rc) const {
  const int os = errno;
  note(db_, rc, os);
  // A table dropped behind the program's back while the file is open: name the part of
  // the file that is gone, as the opening would.
  if (db_ && (rc & 0xFF) == SQLITE_ERROR) {
    std::string_view msg = sqlite3_errmsg(db_);
    constexpr std::string_view kNoTable = "no such table: ";
    if (msg.substr(0, kNoTable.size()) == kNoTable) {
      msg.remove_prefix(kNoTable.size());
      if (msg.substr(0, 5) == "main.") msg.remove_prefix(5);
      if (memo_ >= 0 && msg == std::string(def_.prefix) + "_" + def_.fields[static_cast<std::size_t>(memo_)].label)
        return kMemoNotFound;
      if (msg == def_.prefix) return kFileDamaged;
      return kKeyFileRebuild;  // free slots, hold marks, kept totals: BUILD makes them again
    }
  }
  return disk_code(db_, rc, os);
}

StoreCode SqliteFile::open(bool exclusive) {
  close();
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return os_fail(errno == ENOENT ? kFileNotFound : kAccessDenied, "stat", path_);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return kNotADataFile;
  if (const StoreCode c = lock_.open(lock_path_, exclusive, fault_); c != kOk) {
    close();
    return c;
  }
  station_ = lock_.station();
  // A station's connection is never shared between threads: no lock around each call.
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const StoreCode code = fail(rc);
    close();
    return code;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, &BusyWait::sqlite_handler, &busy_);
  const StoreCode code = check_schema();
  if (code != kOk && code != kKeyFileRebuild) {
    close();
    return code;
  }
  // Without WAL and a full sync each commit is no longer durable (or readers block writers):
  // such a file is not opened at all.
  StoreCode setting = kOk;
  if (!sqlite3_db_readonly(db_, "main")) {
    std::string mode;
    setting = pragma("PRAGMA journal_mode=WAL", mode);
    if (setting == kOk && mode != "wal") setting = kIoError;
  }
  if (setting == kOk) setting = exec("PRAGMA synchronous=FULL");
  if (setting != kOk) {
    close();
    return setting;
  }
  // Marks left under this station's number by a handle that died are this handle's now, so
  // one that cannot be cleared yet (another station writing) does no harm: the next write
  // clears it.
  const BusyWait::Brief brief(busy_);
  if (!inspecting_ && !sqlite3_db_readonly(db_, "main") && exec("BEGIN IMMEDIATE") == kOk) (void)finish(drop_my_hold());
  return code;
}

StoreCode SqliteFile::pragma(const char* sql, std::string& answer) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* p = sqlite3_column_text(s, 0);
    answer = p ? reinterpret_cast<const char*>(p) : "";
  }
  const StoreCode code = rc == SQLITE_ROW || rc == SQLITE_DONE ? kOk : fail(rc);
  sqlite3_finalize(s);
  return code;
}

void SqliteFile::close() {
  finalize_all();
  version_.forget();
  if (db_) {
    // A mark that stays behind names a station whose lock dies with this handle, so the
    // others pass over it.
    const BusyWait::Brief brief(busy_);
    if (held_ && !sqlite3_db_readonly(db_, "main") && !replaced()) (void)run_bound(core_.hold_drop_sql(), station_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  held_ = 0;
  gone_ = false;
  bulk_ = false;  // the connection's end rolled the run back
  run_cache_.clear();
  filtering_ = false;
  lock_.close();
  station_ = 0;
  end_run();  // closing rolls back an open run
}

StoreCode SqliteFile::run_bound(const std::string& sql, std::int64_t a) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s, 1, a);
    rc = sqlite3_step(s);
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? kOk : fail(rc);
}

bool SqliteFile::replaced() {
  if (gone_) return true;
  int moved = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved) return false;
  gone_ = true;
  // The WAL is found by name: left as it is, its frames of the old file would be applied
  // to the new one by the next station that opens it. Empty it into the old file instead
  // (SQLite itself will not checkpoint a moved file at close).
  sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return true;
}

StoreCode SqliteFile::begin() {
  if (replaced()) return kFileReplaced;
  return exec("BEGIN IMMEDIATE");
}

StoreCode SqliteFile::finish(StoreCode code) {
  if (code == kOk) code = exec("COMMIT");
  if (code != kOk) rollback();
  return code;
}

StoreCode SqliteFile::usable() {
  if (!db_) return kFileNotOpen;
  return gone_ ? kFileReplaced : kOk;
}

void SqliteFile::end_pass() {
  end_stream();
  if (db_) replaced();
}

StoreCode SqliteFile::check_sound() {
  if (!db_) return kFileNotOpen;
  std::string answer;
  const StoreCode code = pragma("PRAGMA quick_check(1)", answer);
  return code != kOk ? code : answer == "ok" ? kOk : kFileDamaged;
}

}  // namespace dt
