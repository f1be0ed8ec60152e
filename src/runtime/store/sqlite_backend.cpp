// The SQLite engine: one database file per record file, its schema made from the layout.
// Locks between stations live on a companion lock file (open-file-description locks), never
// on the database file itself, so closing a descriptor cannot drop SQLite's own locks.
//
// On disk (FINDS.DAT as the example; readable with the plain sqlite3 shell):
//   FIN(recno INTEGER PRIMARY KEY, DATE INTEGER, LOCATION TEXT COLLATE NOCASE, ...) WITHOUT ROWID
//     numbers as integers (DECIMAL scaled: VALUE 1234 is $12.34), strings as UTF-8 of their
//     code page 437 text, full width with trailing spaces
//   FIN_NOTES(recno, NOTES)         the memo, a row only when it is not blank
//   FIN_BY_DATE ... FIN_BY_VALUE     the keys: partial indexes leaving out all-empty entries
//   free_slot(recno)                 deleted record numbers, reused by ADD
//   hold_mark(recno, station)        held records; station = a lock byte in FINDS.DAT.LCK
//   kept_totals(n, DEPTH, VALUE)     record count and sums, kept by the triggers kept_add,
//                                    kept_put and kept_del in each write's own transaction
//   tally_MONTH ... tally_VALUE      per-group count and sums (tally_sql.h), kept by the
//                                    triggers tally_add, tally_put and tally_del alike
//   FINDS.DAT.LCK                    byte 0: shared (read) or exclusive (write) open;
//                                    bytes 1..4096: one per open handle, alive while locked
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/store/stored_text.h"
#include "runtime/store/tally_sql.h"
#include "runtime/store/errors.h"

namespace dt {
namespace {

constexpr off_t kModeByte = 0;
constexpr int kStationSlots = 4096;  // lock bytes 1..kStationSlots name the stations

StoreCode code_of(int rc) {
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

std::string quoted(const char* ident) { return std::string("\"") + ident + "\""; }

// A call refused for want of space (or over the file size limit) is a full disk, one on a
// file system mounted read-only a read-only file. SQLite does not always keep the OS error,
// so errno right after the failed call decides too.
StoreCode disk_code(sqlite3* db, int rc, int os) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)
    for (int e : {db ? sqlite3_system_errno(db) : 0, os}) {
      if (primary == SQLITE_IOERR && (e == ENOSPC || e == EFBIG || e == EDQUOT)) return kDiskFull;
      if (e == EROFS) return kFileReadOnly;
    }
  return code_of(rc);
}

// A lock of the one byte at `start`.
struct flock one_byte(short type, off_t start) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

bool ofd_lock(int fd, short type, off_t start) {
  struct flock fl = one_byte(type, start);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool ofd_locked_elsewhere(int fd, off_t start) {
  struct flock fl = one_byte(F_WRLCK, start);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: take it as alive
  return fl.l_type != F_UNLCK;
}

class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  ~Stmt() { sqlite3_finalize(s_); }
  void reset() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  void finalize() {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
  sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when the call that used it returns, so no read keeps an old snapshot.
struct ResetOnExit {
  sqlite3_stmt* s;
  ~ResetOnExit() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

class SqliteFile final : public FileBackend {
 public:
  SqliteFile(const FileDef& def, std::filesystem::path dir)
      : def_(def), dir_(std::move(dir)), tally_(TallyDialect::Sqlite, def, "", def.prefix, [](const std::string& n) { return quoted(n.c_str()); }) {
    path_ = (dir_ / def_.name).string();
    lock_path_ = path_ + ".LCK";
    memo_ = def_.memo_field();
    for (std::size_t i = 0; i < def_.fields.size(); ++i)
      if (!def_.fields[i].memo) cols_.push_back(static_cast<int>(i));
    seeks_.resize((def_.keys.size() + 1) * 6 * 2);
    streams_.resize((def_.keys.size() + 1) * 6);
    equals_.resize(def_.keys.size());
  }
  ~SqliteFile() override { close(); }

  // ---- schema made from the layout ----
  std::string table() const { return quoted(def_.prefix); }
  std::string memo_table() const { return quoted((std::string(def_.prefix) + "_" + def_.fields[memo_].label).c_str()); }

  std::string table_sql() const {
    std::string s = "CREATE TABLE " + table() + "(recno INTEGER PRIMARY KEY";
    for (int c : cols_) {
      const auto& f = def_.fields[static_cast<std::size_t>(c)];
      s += ", " + quoted(f.label) + (f.type == FieldType::String ? " TEXT NOT NULL COLLATE NOCASE" : " INTEGER NOT NULL");
    }
    // Without rowid, the record number is the key's true last column, so the row-value
    // seeks (key values, record number) stay one index search even among many equal keys.
    return s + ") WITHOUT ROWID";
  }
  std::string memo_sql() const {
    return "CREATE TABLE " + memo_table() + "(recno INTEGER PRIMARY KEY, " + quoted(def_.fields[memo_].label) +
           " TEXT NOT NULL)";
  }
  static constexpr const char* kFreeSql = "CREATE TABLE free_slot(recno INTEGER PRIMARY KEY)";
  static constexpr const char* kHoldSql = "CREATE TABLE hold_mark(recno INTEGER PRIMARY KEY, station INTEGER NOT NULL)";

  // The kept totals: one row, updated by triggers in the writing transaction itself.
  struct Object {
    std::string name, sql;
  };
  std::vector<Object> kept_objects() const {
    if (def_.kept_sums.empty()) return {};
    std::string cols = "n INTEGER NOT NULL", add = "n = n + 1", del = "n = n - 1", put;
    for (int f : def_.kept_sums) {
      const std::string c = quoted(def_.fields[static_cast<std::size_t>(f)].label);
      cols += ", " + c + " INTEGER NOT NULL";
      add += ", " + c + " = " + c + " + NEW." + c;
      del += ", " + c + " = " + c + " - OLD." + c;
      put += (put.empty() ? "" : ", ") + c + " = " + c + " - OLD." + c + " + NEW." + c;
    }
    const std::string t = table();
    return {{"kept_totals", "CREATE TABLE kept_totals(" + cols + ")"},
            {"kept_add", "CREATE TRIGGER kept_add AFTER INSERT ON " + t + " BEGIN UPDATE kept_totals SET " + add + "; END"},
            {"kept_del", "CREATE TRIGGER kept_del AFTER DELETE ON " + t + " BEGIN UPDATE kept_totals SET " + del + "; END"},
            {"kept_put", "CREATE TRIGGER kept_put AFTER UPDATE ON " + t + " BEGIN UPDATE kept_totals SET " + put + "; END"}};
  }
  std::string kept_fill_sql() const {
    std::string s = "INSERT INTO kept_totals SELECT count(*)";
    for (int f : def_.kept_sums) s += ", coalesce(sum(" + quoted(def_.fields[static_cast<std::size_t>(f)].label) + "), 0)";
    return s + " FROM " + table();
  }

  std::string index_name(std::size_t k) const { return std::string(def_.prefix) + "_" + def_.keys[k]->name; }

  // Records whose components are all empty stay out of the key. Queries repeat this text
  // word for word so SQLite can use the partial index.
  std::string key_condition(std::size_t k, const char* qual) const {
    std::string s = "(";
    bool first = true;
    for (int c : def_.keys[k]->components) {
      const auto& f = def_.fields[static_cast<std::size_t>(c)];
      if (!first) s += " OR ";
      first = false;
      s += qual + quoted(f.label) + "<>";
      s += f.type == FieldType::String ? "'" + std::string(static_cast<std::size_t>(f.width), ' ') + "'" : "0";
    }
    return s + ")";
  }
  std::string key_columns(std::size_t k, const char* qual, const char* dir) const {
    std::string s;
    for (int c : def_.keys[k]->components) s += std::string(qual) + quoted(def_.fields[static_cast<std::size_t>(c)].label) + dir + ", ";
    return s;
  }
  std::string index_sql(std::size_t k) const {
    std::string cols = key_columns(k, "", "");
    cols.resize(cols.size() - 2);
    return "CREATE INDEX " + quoted(index_name(k).c_str()) + " ON " + table() + "(" + cols + ") WHERE " +
           key_condition(k, "");
  }

  std::string select_full() const {
    std::string s = "SELECT t.recno";
    for (int c : cols_) s += ", t." + quoted(def_.fields[static_cast<std::size_t>(c)].label);
    if (memo_ >= 0) s += ", m." + quoted(def_.fields[static_cast<std::size_t>(memo_)].label);
    s += " FROM " + table() + " t";
    if (memo_ >= 0) s += " LEFT JOIN " + memo_table() + " m ON m.recno = t.recno";
    return s;
  }

  StoreCode fail(int rc) const {
    const int os = errno;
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

  // ---- lifecycle ----
  bool is_open() const override { return db_ != nullptr; }

  StoreCode open(bool exclusive) override {
    close();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return kNotADataFile;
    // Never through a link, and with the mode the umask gives: a planted link must not lead
    // the program to open (let alone change) another file. Stations of several users share
    // the lock file through the directory's group and their umask.
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    if (lock_fd_ < 0) {
      if (errno == ELOOP || errno == EISDIR) return kLockFileRefused;
      return errno == EROFS || errno == EACCES ? kFileReadOnly : kAccessDenied;
    }
    struct stat lst {};
    if (::fstat(lock_fd_, &lst) != 0 || !S_ISREG(lst.st_mode)) {
      close();
      return kLockFileRefused;
    }
    if (!ofd_lock(lock_fd_, exclusive ? F_WRLCK : F_RDLCK, kModeByte)) {
      close();
      return kSharingViolation;
    }
    for (int slot = 1; slot <= kStationSlots && station_ == 0; ++slot)
      if (ofd_lock(lock_fd_, F_WRLCK, slot)) station_ = slot;
    if (station_ == 0) {
      close();
      return kSharingViolation;
    }
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
      const StoreCode code = fail(rc);
      close();
      return code;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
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
    if (!sqlite3_db_readonly(db_, "main") && exec("BEGIN IMMEDIATE") == kOk)
      (void)finish(run_bound("DELETE FROM hold_mark WHERE station=?1", station_));
    return code;
  }

  // Runs a pragma and hands back the text of its answer.
  StoreCode pragma(const char* sql, std::string& answer) {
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

  StoreCode check_schema() {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT name, sql FROM sqlite_schema", -1, &s, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    std::vector<std::pair<std::string, std::string>> objects;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      auto text = [&](int i) {
        const auto* p = sqlite3_column_text(s, i);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
      };
      objects.emplace_back(text(0), text(1));
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return fail(rc);
    auto sql_of = [&](const std::string& name) -> const std::string* {
      for (const auto& o : objects)
        if (o.first == name) return &o.second;
      return nullptr;
    };
    const std::string* t = sql_of(def_.prefix);
    if (!t || *t != table_sql()) return objects.empty() ? kNotADataFile : kFileDamaged;
    if (memo_ >= 0) {
      const std::string* m = sql_of(std::string(def_.prefix) + "_" + def_.fields[static_cast<std::size_t>(memo_)].label);
      if (!m || *m != memo_sql()) return kMemoNotFound;
    }
    const std::string* fr = sql_of("free_slot");
    const std::string* ho = sql_of("hold_mark");
    if (!fr || *fr != kFreeSql || !ho || *ho != kHoldSql) return kKeyFileRebuild;
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      const std::string* ix = sql_of(index_name(k));
      if (!ix || *ix != index_sql(k)) return kKeyFileRebuild;
    }
    const auto kept = kept_objects();
    for (const auto& o : kept) {
      const std::string* q = sql_of(o.name);
      if (!q || *q != o.sql) return kKeyFileRebuild;
    }
    if (!kept.empty()) {
      sqlite3_stmt* c = nullptr;
      rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM kept_totals", -1, &c, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(c);
      const bool one = rc == SQLITE_ROW && sqlite3_column_int64(c, 0) == 1;
      sqlite3_finalize(c);
      if (!one) return kKeyFileRebuild;
    }
    for (const auto& o : tally_.objects()) {
      const std::string* q = sql_of(o.name);
      if (!q || *q != o.sql) return kKeyFileRebuild;
    }
    return kOk;
  }

  void close() override {
    drop_stream();
    for (auto& s : streams_) s.finalize();
    for (auto& s : seeks_) s.finalize();
    for (auto& s : equals_) s.finalize();
    for (auto* s : {&read_, &ins_, &upd_, &del_, &memo_put_, &memo_del_, &free_take_, &free_put_, &free_drop_, &next_recno_,
                    &hold_get_, &hold_put_, &hold_drop_})
      s->finalize();
    if (db_) {
      // A mark that stays behind names a station whose lock dies with this handle, so the
      // others pass over it.
      if (held_ && !sqlite3_db_readonly(db_, "main") && !replaced())
        (void)run_bound("DELETE FROM hold_mark WHERE station=?1", station_);
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    held_ = 0;
    gone_ = false;
    if (lock_fd_ >= 0) ::close(lock_fd_);  // drops this handle's station and mode locks
    lock_fd_ = -1;
    station_ = 0;
  }

  StoreCode create() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) return kFileExists;
    if (errno != ENOENT) return kAccessDenied;
    // Built under a private name and linked into place, so a crash never leaves a half-made
    // file under the real name, and an existing file is never replaced.
    const std::string tmp = path_ + ".new-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    // Made here rather than by SQLite (which leaves out group write) so the file gets the
    // mode the umask gives, like the lock file; its WAL takes the same mode.
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EROFS) return kFileReadOnly;
      if (errno == ENOSPC || errno == EDQUOT) return kDiskFull;
      return errno == EACCES || errno == EPERM ? kDirectoryRefused : kAccessDenied;
    }
    ::close(fd);  // no SQLite handle is on it yet, so no lock can be lost
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    StoreCode code = disk_code(db, rc, errno);
    if (code == kOk) {
      std::string sql = "PRAGMA journal_mode=WAL; BEGIN; " + table_sql() + "; ";
      if (memo_ >= 0) sql += memo_sql() + "; ";
      sql += std::string(kFreeSql) + "; " + kHoldSql + "; ";
      for (std::size_t k = 0; k < def_.keys.size(); ++k) sql += index_sql(k) + "; ";
      for (const auto& o : kept_objects()) sql += o.sql + "; ";
      if (!def_.kept_sums.empty()) sql += kept_fill_sql() + "; ";
      for (const auto& o : tally_.objects()) sql += o.sql + "; ";
      sql += "COMMIT;";
      rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
      code = disk_code(db, rc, errno);
      // Everything into the file itself before it is linked into place: the WAL is left
      // behind under the private name, and a checkpoint that fails at close says nothing.
      if (code == kOk) {
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        code = disk_code(db, rc, errno);
      }
    }
    if (db) rc = sqlite3_close(db);
    if (code == kOk && rc != SQLITE_OK) code = code_of(rc);
    struct stat wal {};
    if (code == kOk && ::stat((tmp + "-wal").c_str(), &wal) == 0 && wal.st_size != 0) code = kIoError;
    if (code == kOk && ::link(tmp.c_str(), path_.c_str()) != 0)
      code = errno == EEXIST ? kFileExists : (errno == ENOSPC || errno == EDQUOT ? kDiskFull : kAccessDenied);
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-wal").c_str());
    ::unlink((tmp + "-shm").c_str());
    ::unlink((tmp + "-journal").c_str());  // left by a failure before the switch to WAL
    return code;
  }

  StoreCode build() override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    for (auto& s : streams_) s.finalize();
    for (auto& s : seeks_) s.finalize();
    for (auto& s : equals_) s.finalize();
    std::string sql = "BEGIN IMMEDIATE; ";
    for (std::size_t k = 0; k < def_.keys.size(); ++k)
      sql += "DROP INDEX IF EXISTS " + quoted(index_name(k).c_str()) + "; " + index_sql(k) + "; ";
    sql += "DROP TABLE IF EXISTS hold_mark; " + std::string(kHoldSql) + "; ";
    sql += "CREATE TABLE IF NOT EXISTS free_slot(recno INTEGER PRIMARY KEY); ";
    const auto kept = kept_objects();
    for (const auto& o : kept) sql += std::string(o.name == "kept_totals" ? "DROP TABLE" : "DROP TRIGGER") + " IF EXISTS " + o.name + "; ";
    for (const auto& o : kept) sql += o.sql + "; ";
    if (!kept.empty()) sql += kept_fill_sql() + "; ";
    for (const auto& d : tally_.drop()) sql += d + "; ";
    for (const auto& o : tally_.objects()) sql += o.sql + "; ";
    for (const auto& f : tally_.fill()) sql += f + "; ";
    sql += "COMMIT;";
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      const StoreCode code = fail(rc);
      rollback();
      return code;
    }
    return check_schema();
  }

  // ---- reads ----
  // Prepared once per file; the SQL text is only made the first time.
  template <class MakeSql>
  sqlite3_stmt* prepare(Stmt& st, MakeSql make_sql, StoreCode& code) {
    if (!st.s_) {
      const std::string sql = make_sql();
      const int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st.s_, nullptr);
      if (rc != SQLITE_OK) {
        code = fail(rc);
        return nullptr;
      }
    }
    code = kOk;
    return st.s_;
  }

  std::string seek_sql(int key, SeekOp op, bool full, bool one = true) const {
    std::string s = full ? select_full() : "SELECT t.recno FROM " + table() + " t";
    const bool asc = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
    const char* cmp = op == SeekOp::Ge ? ">=" : op == SeekOp::Gt ? ">" : op == SeekOp::Le ? "<=" : op == SeekOp::Lt ? "<" : nullptr;
    if (key < 0) {
      if (cmp) s += std::string(" WHERE t.recno ") + cmp + " ?1";
      return s + " ORDER BY t.recno" + (asc ? "" : " DESC") + (one ? " LIMIT 1" : "");
    }
    const auto k = static_cast<std::size_t>(key);
    s += " WHERE " + key_condition(k, "t.");
    if (cmp) {
      std::string lhs = key_columns(k, "t.", "") + "t.recno";
      std::string rhs;
      const std::size_t n = def_.keys[k]->components.size() + 1;
      for (std::size_t i = 1; i <= n; ++i) rhs += (i > 1 ? ", ?" : "?") + std::to_string(i);
      s += " AND (" + lhs + ") " + cmp + " (" + rhs + ")";
    }
    const char* dir = asc ? "" : " DESC";
    return s + " ORDER BY " + key_columns(k, "t.", dir) + "t.recno" + dir + (one ? " LIMIT 1" : "");
  }

  void bind_value(sqlite3_stmt* s, int idx, int field, const FieldValue& v) {
    const auto& f = def_.fields[static_cast<std::size_t>(field)];
    if (f.type == FieldType::String) {
      to_stored(v.text, scratch_);
      sqlite3_bind_text(s, idx, scratch_.data(), static_cast<int>(scratch_.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(s, idx, v.num);
    }
  }

  void column_value(sqlite3_stmt* s, int col, int field, FieldValue& v) {
    const auto& f = def_.fields[static_cast<std::size_t>(field)];
    if (f.type == FieldType::String) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      const int n = sqlite3_column_bytes(s, col);
      from_stored(p ? p : "", p ? static_cast<std::size_t>(n) : 0, static_cast<std::size_t>(f.width), v.text);
      v.num = 0;
    } else {
      v.num = sqlite3_column_int64(s, col);
    }
  }

  void fetch_row(sqlite3_stmt* s, Row& row) {
    row.resize(def_.fields.size());
    int col = 1;
    for (int c : cols_) column_value(s, col++, c, row[static_cast<std::size_t>(c)]);
    if (memo_ >= 0) column_value(s, col, memo_, row[static_cast<std::size_t>(memo_)]);
  }

  void bind_position(sqlite3_stmt* s, int key, SeekOp op, const Row& pos, std::int64_t pos_recno) {
    if (op == SeekOp::First || op == SeekOp::Last) return;
    int idx = 1;
    if (key >= 0)
      for (int c : def_.keys[static_cast<std::size_t>(key)]->components) bind_value(s, idx++, c, pos[static_cast<std::size_t>(c)]);
    sqlite3_bind_int64(s, idx, pos_recno);
  }

  // Consecutive reads in one direction step one open statement instead of seeking again.
  // The stream is dropped by every other call and by end_pass() (which the record file also
  // calls after a pause), so no read goes on from an old snapshot.
  struct Stream {
    bool armed = false;         // the last call was a full read this stream may go on from
    sqlite3_stmt* st = nullptr;
    int key = -2;
    bool forward = true;
    std::int64_t last = 0;      // record number the stream last handed out
    bool pending = false;       // a row already stepped to, not yet handed out
    std::int64_t pending_recno = 0;
  };

  void drop_stream() {
    if (stream_.st) sqlite3_reset(stream_.st);
    stream_ = Stream{};
  }

  StoreCode seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    const bool forward = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
    const bool continuing = stream_.armed && stream_.key == key && stream_.forward == forward &&
                            (op == SeekOp::Gt || op == SeekOp::Lt) && stream_.last == pos_recno;
    StoreCode code;
    if (continuing && (stream_.st || row)) {
      if (!stream_.st) {
        // The second read in a row in one direction: from here on, step one statement.
        const std::size_t slot = static_cast<std::size_t>(key + 1) * 6 + static_cast<std::size_t>(op);
        sqlite3_stmt* s = prepare(streams_[slot], [&] { return seek_sql(key, op, true, false); }, code);
        if (!s) return code;
        sqlite3_clear_bindings(s);
        bind_position(s, key, op, pos, pos_recno);
        stream_.st = s;
      }
      if (!stream_.pending) {
        const int rc = sqlite3_step(stream_.st);
        if (rc != SQLITE_ROW) {
          drop_stream();
          return rc == SQLITE_DONE ? kRecordNotAvailable : fail(rc);
        }
        stream_.pending = true;
        stream_.pending_recno = sqlite3_column_int64(stream_.st, 0);
      }
      recno = stream_.pending_recno;
      if (row) {
        fetch_row(stream_.st, *row);
        stream_.pending = false;
        stream_.last = recno;
      }
      return kOk;
    }
    if (row) drop_stream();
    const std::size_t slot = (static_cast<std::size_t>(key + 1) * 6 + static_cast<std::size_t>(op)) * 2 + (row ? 1 : 0);
    sqlite3_stmt* s = prepare(seeks_[slot], [&] { return seek_sql(key, op, row != nullptr); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    bind_position(s, key, op, pos, pos_recno);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return kRecordNotAvailable;
    if (rc != SQLITE_ROW) return fail(rc);
    recno = sqlite3_column_int64(s, 0);
    if (row) {
      fetch_row(s, *row);
      stream_.armed = true;
      stream_.key = key;
      stream_.forward = forward;
      stream_.last = recno;
    }
    return kOk;
  }

  std::string equal_sql(std::size_t k) const {
    std::string sql = select_full() + " WHERE " + key_condition(k, "t.");
    int i = 1;
    for (int c : def_.keys[k]->components)
      sql += " AND t." + quoted(def_.fields[static_cast<std::size_t>(c)].label) + " = ?" + std::to_string(i++);
    return sql + " ORDER BY " + key_columns(k, "t.", "") + "t.recno LIMIT 1";
  }

  // Every query a cursor step runs, for checking their plans.
  std::vector<std::string> navigation_sql() const {
    std::vector<std::string> out;
    for (int key = -1; key < static_cast<int>(def_.keys.size()); ++key) {
      for (SeekOp op : {SeekOp::First, SeekOp::Last, SeekOp::Ge, SeekOp::Gt, SeekOp::Le, SeekOp::Lt})
        for (bool full : {false, true}) out.push_back(seek_sql(key, op, full));
      for (SeekOp op : {SeekOp::First, SeekOp::Last, SeekOp::Ge, SeekOp::Gt, SeekOp::Le, SeekOp::Lt})
        out.push_back(seek_sql(key, op, true, false));
      if (key >= 0) out.push_back(equal_sql(static_cast<std::size_t>(key)));
    }
    return out;
  }

  StoreCode get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    const auto k = static_cast<std::size_t>(key);
    StoreCode code;
    sqlite3_stmt* s = prepare(equals_[k], [&] { return equal_sql(k); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    int idx = 1;
    for (int c : def_.keys[k]->components) bind_value(s, idx++, c, probe[static_cast<std::size_t>(c)]);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return kRecordNotFound;
    if (rc != SQLITE_ROW) return fail(rc);
    recno = sqlite3_column_int64(s, 0);
    fetch_row(s, row);
    return kOk;
  }

  StoreCode read(std::int64_t recno, Row& row) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code;
    sqlite3_stmt* s = prepare(read_, [&] { return std::string(select_full() + " WHERE t.recno = ?1"); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    sqlite3_bind_int64(s, 1, recno);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return kRecordNotFound;
    if (rc != SQLITE_ROW) return fail(rc);
    fetch_row(s, row);
    return kOk;
  }

  // ---- writes ----
  StoreCode exec(const char* sql) { return fail(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

  StoreCode run_bound(const char* sql, std::int64_t a) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(s, 1, a);
      rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? kOk : fail(rc);
  }

  // Runs one prepared statement to its end with the binder's values.
  template <class MakeSql, class Bind>
  StoreCode step(Stmt& st, MakeSql make_sql, Bind bind) {
    StoreCode code;
    sqlite3_stmt* s = prepare(st, make_sql, code);
    if (!s) return code;
    ResetOnExit guard{s};
    bind(s);
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? kOk : fail(rc);
  }

  // Whether the path still names the open file (not moved over, renamed or removed). SQLite's
  // unix VFS compares the path's inode with the open one's: one stat, no extra descriptor.
  bool replaced() {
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

  StoreCode begin() {
    if (replaced()) return kFileReplaced;
    return exec("BEGIN IMMEDIATE");
  }
  StoreCode finish(StoreCode code) {
    if (code == kOk) code = exec("COMMIT");
    if (code != kOk) rollback();
    return code;
  }
  // After a failure, which is what the caller reports: a rollback that fails too leaves the
  // transaction to end with the connection.
  void rollback() { (void)exec("ROLLBACK"); }

  StoreCode drop_my_hold() {
    return step(hold_drop_, [&] { return std::string("DELETE FROM hold_mark WHERE station = ?1"); }, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, station_); });
  }

  std::string memo_text(const Row& row) const {
    std::string m = row[static_cast<std::size_t>(memo_)].text;
    while (!m.empty() && (m.back() == ' ' || m.back() == '\0')) m.pop_back();
    return m;
  }

  StoreCode write_memo(std::int64_t recno, const Row& row) {
    if (memo_ < 0) return kOk;
    const std::string m = memo_text(row);
    if (m.empty())
      return step(memo_del_, [&] { return std::string("DELETE FROM " + memo_table() + " WHERE recno = ?1"); },
                  [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, recno); });
    return step(memo_put_, [&] { return std::string("INSERT OR REPLACE INTO " + memo_table() + "(recno, " + quoted(def_.fields[static_cast<std::size_t>(memo_)].label) + ") VALUES(?1, ?2)"); },
                [&](sqlite3_stmt* s) {
                  sqlite3_bind_int64(s, 1, recno);
                  std::string stored;
                  to_stored(m, stored);
                  sqlite3_bind_text(s, 2, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
                });
  }

  void bind_columns(sqlite3_stmt* s, const Row& row, int first) {
    int idx = first;
    for (int c : cols_) bind_value(s, idx++, c, row[static_cast<std::size_t>(c)]);
  }

  StoreCode insert(const Row& row, std::int64_t& recno) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code = begin();
    if (code != kOk) return code;
    code = drop_my_hold();
    std::int64_t slot = 0, fresh = 0;
    if (code == kOk) {
      StoreCode c2;
      sqlite3_stmt* s = prepare(free_take_, [&] { return std::string("SELECT recno FROM free_slot ORDER BY recno LIMIT 1"); }, c2);
      if (!s) code = c2;
      else {
        ResetOnExit guard{s};
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) slot = sqlite3_column_int64(s, 0);
        else if (rc != SQLITE_DONE) code = fail(rc);
      }
    }
    if (code == kOk && !slot) {
      StoreCode c2;
      sqlite3_stmt* s = prepare(next_recno_, [&] { return std::string("SELECT coalesce(max(recno), 0) + 1 FROM " + table()); }, c2);
      if (!s) code = c2;
      else {
        ResetOnExit guard{s};
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) fresh = sqlite3_column_int64(s, 0);
        else code = fail(rc);
      }
    } else if (code == kOk)
      code = step(free_drop_, [&] { return std::string("DELETE FROM free_slot WHERE recno = ?1"); }, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, slot); });
    if (code == kOk) code = insert_row(slot ? slot : fresh, row);
    std::int64_t got = 0;
    if (code == kOk) {
      got = slot ? slot : fresh;
      code = write_memo(got, row);
    }
    code = finish(code);
    if (code == kOk) {
      recno = got;
      held_ = 0;
    }
    return code;
  }

  StoreCode insert_row(std::int64_t recno, const Row& row) {
    return step(ins_, [&] {
      std::string sql = "INSERT INTO " + table() + "(recno";
      std::string vals = "?1";
      int i = 2;
      for (int c : cols_) {
        sql += ", " + quoted(def_.fields[static_cast<std::size_t>(c)].label);
        vals += ", ?" + std::to_string(i++);
      }
      return sql + ") VALUES(" + vals + ")";
    }, [&](sqlite3_stmt* s) {
      sqlite3_bind_int64(s, 1, recno);
      bind_columns(s, row, 2);
    });
  }

  StoreCode load(const std::vector<std::pair<std::int64_t, Row>>& batch) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code = begin();
    if (code != kOk) return code;
    std::int64_t next = 0;
    {
      sqlite3_stmt* s = prepare(next_recno_, [&] { return std::string("SELECT coalesce(max(recno), 0) + 1 FROM " + table()); }, code);
      if (s) {
        ResetOnExit guard{s};
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) next = sqlite3_column_int64(s, 0);
        else code = fail(rc);
      }
    }
    if (code == kOk && next == 1) {
      // An empty file: the keys and kept totals are built once by build() afterwards.
      std::string sql;
      for (std::size_t k = 0; k < def_.keys.size(); ++k) sql += "DROP INDEX IF EXISTS " + quoted(index_name(k).c_str()) + "; ";
      for (const auto& o : kept_objects())
        if (o.name != "kept_totals") sql += "DROP TRIGGER IF EXISTS " + o.name + "; ";
      for (const auto& o : tally_.objects())
        if (!o.table) sql += "DROP TRIGGER IF EXISTS " + quoted(o.name.c_str()) + "; ";
      for (auto& st : seeks_) st.finalize();
      for (auto& st : streams_) st.finalize();
      for (auto& st : equals_) st.finalize();
      code = fail(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
    }
    for (const auto& [recno, row] : batch) {
      if (code != kOk) break;
      if (recno < next) {
        code = kRecordNotAvailable;
        break;
      }
      for (; next < recno && code == kOk; ++next)
        code = step(free_put_, [&] { return std::string("INSERT OR IGNORE INTO free_slot(recno) VALUES(?1)"); }, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, next); });
      if (code == kOk) code = insert_row(recno, row);
      if (code == kOk) code = write_memo(recno, row);
      next = recno + 1;
    }
    return finish(code);
  }

  StoreCode update(std::int64_t recno, const Row& row) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code = begin();
    if (code != kOk) return code;
    code = drop_my_hold();
    if (code == kOk) {
      std::string sql = "UPDATE " + table() + " SET ";
      int i = 2;
      for (int c : cols_) {
        sql += (i > 2 ? ", " : "") + quoted(def_.fields[static_cast<std::size_t>(c)].label) + " = ?" + std::to_string(i);
        ++i;
      }
      sql += " WHERE recno = ?1";
      code = step(upd_, [&] { return std::string(sql); }, [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, recno);
        bind_columns(s, row, 2);
      });
      if (code == kOk && sqlite3_changes(db_) == 0) code = kRecordNotAvailable;
    }
    if (code == kOk) code = write_memo(recno, row);
    code = finish(code);
    if (code == kOk) held_ = 0;
    return code;
  }

  StoreCode remove(std::int64_t recno) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code = begin();
    if (code != kOk) return code;
    code = drop_my_hold();
    if (code == kOk) {
      code = step(del_, [&] { return std::string("DELETE FROM " + table() + " WHERE recno = ?1"); }, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, recno); });
      if (code == kOk && sqlite3_changes(db_) == 0) code = kRecordNotAvailable;
    }
    if (code == kOk && memo_ >= 0)
      code = step(memo_del_, [&] { return std::string("DELETE FROM " + memo_table() + " WHERE recno = ?1"); },
                  [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, recno); });
    if (code == kOk)
      code = step(free_put_, [&] { return std::string("INSERT OR IGNORE INTO free_slot(recno) VALUES(?1)"); }, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, recno); });
    code = finish(code);
    if (code == kOk) held_ = 0;
    return code;
  }

  // ---- holds ----
  StoreCode try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code = begin();
    if (code != kOk) return code;
    std::int64_t owner = 0;
    {
      StoreCode c2;
      sqlite3_stmt* s = prepare(hold_get_, [&] { return std::string("SELECT station FROM hold_mark WHERE recno = ?1"); }, c2);
      if (!s) code = c2;
      else {
        ResetOnExit guard{s};
        sqlite3_bind_int64(s, 1, recno);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) owner = sqlite3_column_int64(s, 0);
        else if (rc != SQLITE_DONE) code = fail(rc);
      }
    }
    if (code == kOk && owner != 0 && owner != station_ && !force && ofd_locked_elsewhere(lock_fd_, owner)) {
      rollback();
      result = HoldResult::HeldElsewhere;
      return kOk;
    }
    if (code == kOk) code = drop_my_hold();
    if (code == kOk)
      code = step(hold_put_, [&] { return std::string("INSERT OR REPLACE INTO hold_mark(recno, station) VALUES(?1, ?2)"); }, [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, recno);
        sqlite3_bind_int64(s, 2, station_);
      });
    if (code == kOk) code = read(recno, row);
    code = finish(code);
    if (code == kOk) {
      held_ = recno;
      result = HoldResult::Acquired;
    }
    return code;
  }

  StoreCode release_hold() override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    if (!held_) return kRecordNotAvailable;
    if (replaced()) return kFileReplaced;
    const StoreCode code = drop_my_hold();
    if (code == kOk) held_ = 0;
    return code;
  }

  std::int64_t held_recno() const override { return held_; }

  StoreCode totals(std::span<const int> fields, bool kept, Totals& out) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    for (int f : fields)
      if (std::find(def_.kept_sums.begin(), def_.kept_sums.end(), f) == def_.kept_sums.end()) kept = false;
    if (def_.kept_sums.empty()) kept = false;
    std::string sql = kept ? "SELECT n" : "SELECT count(*)";
    for (int f : fields) {
      const std::string c = quoted(def_.fields[static_cast<std::size_t>(f)].label);
      sql += kept ? ", " + c : ", sum(" + c + ")";
    }
    sql += kept ? " FROM kept_totals" : " FROM " + table();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    StoreCode code = rc == SQLITE_ROW ? kOk : fail(rc);
    if (code == kOk) {
      out.count = sqlite3_column_int64(s, 0);
      out.sums.assign(fields.size(), 0);
      for (std::size_t i = 0; i < fields.size(); ++i) out.sums[i] = sqlite3_column_int64(s, static_cast<int>(i) + 1);
    }
    sqlite3_finalize(s);
    return code;
  }

  StoreCode tally(std::size_t t, std::vector<TallyRow>& out) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    if (t >= def_.tallies.size()) return kAccessDenied;
    drop_stream();
    out.clear();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, tally_.select(t).c_str(), -1, &s, nullptr);
    const FieldDef& f = def_.fields[static_cast<std::size_t>(def_.tallies[t].field)];
    const bool text = f.type == FieldType::String && def_.tallies[t].group == TallyGroup::Field;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
      TallyRow& r = out.emplace_back();
      if (text) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        from_stored(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)), static_cast<std::size_t>(f.width), r.group.text);
      } else {
        r.group.num = sqlite3_column_int64(s, 0);
      }
      r.count = sqlite3_column_int64(s, 1);
      for (std::size_t i = 0; i < def_.kept_sums.size(); ++i) r.sums.push_back(sqlite3_column_int64(s, static_cast<int>(i) + 2));
    }
    const StoreCode code = rc == SQLITE_DONE ? kOk : fail(rc);
    sqlite3_finalize(s);
    if (code != kOk) out.clear();
    return code;
  }

  // A replaced file is found at the end of a pass; every later call says so.
  void end_pass() override {
    drop_stream();
    if (db_) replaced();
  }

 private:
  const FileDef& def_;
  std::filesystem::path dir_;
  std::string path_, lock_path_;
  int memo_ = -1;
  std::vector<int> cols_;  // fields kept in the main table, in layout order
  TallySql tally_;
  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  bool gone_ = false;  // the path was found naming another file, or none
  std::int64_t station_ = 0;
  std::int64_t held_ = 0;
  std::string scratch_;
  std::vector<Stmt> seeks_;
  std::vector<Stmt> streams_;
  Stream stream_;
  std::vector<Stmt> equals_;
  Stmt read_, ins_, upd_, del_, memo_put_, memo_del_, free_take_, free_put_, free_drop_, next_recno_, hold_get_, hold_put_, hold_drop_;
};

class SqliteBackend final : public Backend {
 public:
  std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path& dir) override {
    return std::make_unique<SqliteFile>(def, dir);
  }
};

}  // namespace

std::unique_ptr<Backend> make_sqlite_backend() { return std::make_unique<SqliteBackend>(); }

std::vector<std::string> sqlite_navigation_sql(const FileDef& def) { return SqliteFile(def, ".").navigation_sql(); }

}  // namespace dt
