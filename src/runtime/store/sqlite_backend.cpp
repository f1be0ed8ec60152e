// The SQLite engine: one database file per record file, its schema made from the layout.
// The statements and the rules of writing and holding are the shared core's (sql_core.h);
// here are the file's spelling of them, its locks and its connection.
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
//   FIN_TEXT                         the text index: FTS5 over the view FIN_TEXT_SOURCE
//                                    (location, item, detector, notes), external content,
//                                    kept by the triggers text_* and memo_* in each write's
//                                    transaction; its rowid is DATE * 2^32 + recno, so the
//                                    matches come in date order straight from the index:
//     SELECT rowid & 4294967295 FROM FIN_TEXT WHERE FIN_TEXT MATCH '"merc"*' ORDER BY rowid
//   history(id, at, station, run, op, recno, b_DATE ..., a_DATE ...)
//                                    one row per write, in the write's own transaction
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
#include <thread>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/busy_wait.h"
#include "runtime/store/errors.h"
#include "runtime/store/sql_core.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/store/sqlite_codes.h"
#include "runtime/store/stored_text.h"
#include "runtime/store/text_search.h"
#include "runtime/sys/sys.h"

namespace dt {
namespace {

constexpr off_t kModeByte = 0;
constexpr int kStationSlots = 4096;  // lock bytes 1..kStationSlots name the stations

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
  return sys::lock(fd, F_OFD_SETLK, &fl) == 0;
}

// After a failed lock: whether another holder was in the way (else the lock could not be taken at all).
bool lock_conflict() { return errno == EAGAIN || errno == EACCES; }

bool ofd_locked_elsewhere(int fd, off_t start) {
  struct flock fl = one_byte(F_WRLCK, start);
  if (sys::lock(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: take it as alive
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

// How SQLite files spell the shared statements: ?N parameters, strings compared NOCASE by
// their column, the memo in a table of its own, companions under fixed names.
class SqliteDialect final : public SqlDialect {
 public:
  explicit SqliteDialect(const FileDef& def) : def_(def) {}
  std::string param(int n) const override {
    std::string s(1, '?');
    s += std::to_string(n);
    return s;
  }
  std::string table() const override { return SqlCore::quote(def_.prefix); }
  std::string memo_table() const override { return SqlCore::quote(object_name(SqlPart::Memo, 0)); }
  std::string free_table() const override { return "free_slot"; }
  std::string holds_table() const override { return "hold_mark"; }
  std::string kept_table() const override { return "kept_totals"; }
  std::string history_table() const override { return "history"; }
  std::string object_name(SqlPart part, std::size_t key) const override {
    switch (part) {
      case SqlPart::Memo:
        return std::string(def_.prefix) + "_" + def_.fields[static_cast<std::size_t>(def_.memo_field())].label;
      case SqlPart::FreeSlots: return free_table();
      case SqlPart::Holds: return holds_table();
      case SqlPart::Key: return std::string(def_.prefix) + "_" + def_.keys[key]->name;
      case SqlPart::Kept: return kept_table();
      case SqlPart::Text: return std::string(def_.prefix) + "_TEXT";
      case SqlPart::History: return history_table();
      case SqlPart::Tally: return "tally";
    }
    return {};
  }
  std::string drop_sql(const SchemaObject& o) const override {
    switch (o.kind) {
      case SchemaObject::Table: return "DROP TABLE IF EXISTS " + SqlCore::quote(o.name);
      case SchemaObject::Index: return "DROP INDEX IF EXISTS " + SqlCore::quote(o.name);
      case SchemaObject::Trigger: return "DROP TRIGGER IF EXISTS " + o.name;
      case SchemaObject::View: return "DROP VIEW IF EXISTS " + SqlCore::quote(o.name);
    }
    return {};
  }
  std::string recno_column() const override { return "recno INTEGER PRIMARY KEY"; }
  std::string column_type(FieldType type, bool memo_table) const override {
    if (type != FieldType::String) return "INTEGER NOT NULL";
    return memo_table ? "TEXT NOT NULL" : "TEXT NOT NULL COLLATE NOCASE";
  }
  std::string nullable_type(FieldType type) const override { return type == FieldType::String ? "TEXT" : "INTEGER"; }
  std::string row_lock() const override { return {}; }  // BEGIN IMMEDIATE: one writer at a time
  // Without rowid, the record number is the key's true last column, so the row-value seeks
  // (key values, record number) stay one index search even among many equal keys.
  std::string table_options() const override { return " WITHOUT ROWID"; }
  std::string key_term(const std::string& column, bool) const override { return column; }
  std::string probe_term(const std::string& param, bool) const override { return param; }
  std::string not_equal() const override { return "<>"; }
  bool recno_in_index() const override { return false; }
  // Row triggers: each record written moves the one kept row by its own values.
  std::vector<SchemaObject> kept_triggers(const KeptTable& kept) const override {
    std::string add = "n = n + 1", del = "n = n - 1", put;
    for (const std::string& c : kept.sums) {
      add += ", " + c + " = " + c + " + NEW." + c;
      del += ", " + c + " = " + c + " - OLD." + c;
      put += (put.empty() ? "" : ", ") + c + " = " + c + " - OLD." + c + " + NEW." + c;
    }
    const std::string t = table();
    auto trig = [&](const char* name, const char* when, const std::string& set) {
      return SchemaObject{SqlPart::Kept, SchemaObject::Trigger, name,
                          std::string("CREATE TRIGGER ") + name + " AFTER " + when + " ON " + t + " BEGIN UPDATE " +
                              kept.table + " SET " + set + "; END",
                          kKeyFileRebuild};
    };
    return {trig("kept_add", "INSERT", add), trig("kept_del", "DELETE", del), trig("kept_put", "UPDATE", put)};
  }
  TallyDialect tally_dialect() const override { return TallyDialect::Sqlite; }
  std::string object_ref(const std::string& name) const override { return SqlCore::quote(name); }

  // The text index: an FTS5 table whose content is a view of the record and its memo, so
  // the words take no second copy of the text. The triggers hand FTS5 the old values to take
  // out ('delete') and the new ones to put in. A memo is written after its record (which
  // went in with the memo it had, none for a new one), so its own triggers redo the entry.
  bool words_by_program() const override { return false; }
  std::string text_put_sql() const override { return {}; }
  std::string text_delete_sql() const override { return {}; }
  std::string text_table() const { return SqlCore::quote(object_name(SqlPart::Text, 0)); }
  std::string text_source() const { return std::string(def_.prefix) + "_TEXT_SOURCE"; }  // the view it reads
  // Fills a new text index in one pass in its rowid order: FTS5 writes out what it holds
  // whenever a rowid comes below the last one, which in the records' order is at almost
  // every record. The padding of fixed-width text gives no words; left out, less to sort.
  std::string text_fill_sql() const {
    std::string cols = "rowid", vals = "text_rowid";
    for (int f : def_.text_fields) {
      const FieldDef& fd = def_.fields[static_cast<std::size_t>(f)];
      const std::string l = SqlCore::quote(fd.label);
      cols += ", " + l;
      vals += ", " + (fd.type == FieldType::String ? "rtrim(" + l + ")" : l);
    }
    return "INSERT INTO " + text_table() + "(" + cols + ") SELECT " + vals + " FROM " + SqlCore::quote(text_source()) +
           " ORDER BY text_rowid";
  }
  // While the index is filled FTS5 gathers more in memory before it writes a segment (32 MB,
  // a bounded share of any file), and merges none: segments merged as they come would
  // leave the pages of those they replace free in the file. Afterwards FTS5's own settings.
  std::vector<std::string> text_fill_settings(bool filling) const {
    const std::string set = "INSERT INTO " + text_table() + "(" + text_table() + ", rank) VALUES(";
    return {set + "'hashsize', " + (filling ? "33554432" : "1048576") + ")",
            set + "'automerge', " + (filling ? "0" : "4") + ")"};
  }
  std::string text_from() const override {
    return text_table() + " f CROSS JOIN " + table() + " t ON t.recno = (f.rowid & 4294967295)";
  }
  std::string text_sort() const override { return "f.rowid"; }
  std::string text_match(const std::string& param) const override { return text_table() + " MATCH " + param; }
  std::string text_recnos(const std::string& param) const override {
    return "SELECT rowid FROM " + text_table() + " WHERE " + text_match(param);
  }
  std::string text_query(const TextQuery& q) const override { return fts5_match(q); }

  std::vector<SchemaObject> text_objects() const override {
    const int memo = def_.memo_field();
    const bool with_memo =
        memo >= 0 && std::find(def_.text_fields.begin(), def_.text_fields.end(), memo) != def_.text_fields.end();
    auto label = [&](int f) { return SqlCore::quote(def_.fields[static_cast<std::size_t>(f)].label); };
    auto rowid = [&](const std::string& q) {
      if (def_.text_order < 0) return q + "recno";
      return q + label(def_.text_order) + " * 4294967296 + " + q + "recno";
    };
    std::string cols = "rowid";
    for (int f : def_.text_fields) cols += ", " + label(f);
    // rowid and field values of a record qualified by q, the memo given as memo_value.
    auto values = [&](const std::string& q, const std::string& memo_value) {
      std::string v = rowid(q);
      for (int f : def_.text_fields) v += ", " + (f == memo ? memo_value : q + label(f));
      return v;
    };
    auto stored_memo = [&](const std::string& recno) {
      if (!with_memo) return std::string("''");
      return "coalesce((SELECT " + label(memo) + " FROM " + memo_table() + " WHERE recno = " + recno + "), '')";
    };
    const std::string t = table(), x = text_table();
    const std::string src = text_source();
    std::string view = "CREATE VIEW " + SqlCore::quote(src) + " AS SELECT " + rowid("t.") + " AS text_rowid";
    std::string fts = "CREATE VIRTUAL TABLE " + x + " USING fts5(";
    for (int f : def_.text_fields) {
      view += f == memo ? ", coalesce(m." + label(f) + ", '') AS " + label(f) : ", t." + label(f);
      fts += std::string(def_.fields[static_cast<std::size_t>(f)].label) + ", ";
    }
    view += " FROM " + t + " t";
    if (with_memo) view += " LEFT JOIN " + memo_table() + " m ON m.recno = t.recno";
    fts += "content='" + src + "', content_rowid='text_rowid', tokenize='unicode61 remove_diacritics 2', " +
           "prefix='2 3', columnsize=0)";
    const std::string ins = "INSERT INTO " + x + "(" + cols + ") ";
    const std::string del = "INSERT INTO " + x + "(" + x + ", " + cols + ") ";
    auto put = [&](const char* q) {
      return ins + "VALUES(" + values(q, stored_memo(std::string(q) + "recno")) + "); ";
    };
    auto take = [&](const char* q) {
      return del + "VALUES('delete', " + values(q, stored_memo(std::string(q) + "recno")) + "); ";
    };
    // A change that leaves the words and the text order alone (a value, a depth) leaves the
    // index alone too.
    std::string changed = " WHEN OLD.recno IS NOT NEW.recno";
    if (def_.text_order >= 0) changed += " OR OLD." + label(def_.text_order) + " IS NOT NEW." + label(def_.text_order);
    for (int f : def_.text_fields)
      if (f != memo) changed += " OR OLD." + label(f) + " IS NOT NEW." + label(f);
    auto trig = [&](const std::string& name, const std::string& sql) {
      return SchemaObject{SqlPart::Text, SchemaObject::Trigger, name, "CREATE TRIGGER " + name + " " + sql + "END",
                          kKeyFileRebuild};
    };
    std::vector<SchemaObject> v{
        {SqlPart::Text, SchemaObject::View, src, view, kKeyFileRebuild},
        {SqlPart::Text, SchemaObject::Table, object_name(SqlPart::Text, 0), fts, kKeyFileRebuild},
        trig("text_add", "AFTER INSERT ON " + t + " BEGIN " + put("NEW.")),
        trig("text_del", "AFTER DELETE ON " + t + " BEGIN " + take("OLD.")),
        trig("text_put", "AFTER UPDATE ON " + t + changed + " BEGIN " + take("OLD.") + put("NEW."))};
    if (with_memo) {
      const std::string m = memo_table(), mc = label(memo);
      auto from = [&](const char* q) { return " FROM " + t + " t WHERE t.recno = " + q + "recno; "; };
      auto take_with = [&](const char* q, const std::string& memo_value) {
        return del + "SELECT 'delete', " + values("t.", memo_value) + from(q);
      };
      auto put_with = [&](const char* q, const std::string& memo_value) {
        return ins + "SELECT " + values("t.", memo_value) + from(q);
      };
      v.push_back(trig("memo_add",
                       "AFTER INSERT ON " + m + " BEGIN " + take_with("NEW.", "''") + put_with("NEW.", "NEW." + mc)));
      v.push_back(trig("memo_put", "AFTER UPDATE ON " + m + " WHEN OLD." + mc + " IS NOT NEW." + mc + " BEGIN " +
                                       take_with("OLD.", "OLD." + mc) + put_with("NEW.", "NEW." + mc)));
      v.push_back(trig("memo_del",
                       "AFTER DELETE ON " + m + " BEGIN " + take_with("OLD.", "OLD." + mc) + put_with("OLD.", "''")));
    }
    return v;
  }

 private:
  const FileDef& def_;
};

// Made before the shared part, which speaks through it.
struct SqliteDialectHolder {
  explicit SqliteDialectHolder(const FileDef& def) : dialect_(def) {}
  SqliteDialect dialect_;
};

class SqliteFile final : private SqliteDialectHolder, public SqlFile {
 public:
  SqliteFile(const FileDef& def, std::filesystem::path dir)
      : SqliteDialectHolder(def),
        SqlFile(def, dialect_),
        def_(def),
        dir_(std::move(dir)),
        memo_(core_.memo()),
        cols_(core_.columns()) {
    path_ = (dir_ / def_.name).string();
    lock_path_ = path_ + ".LCK";
    // Record number only, full, full without the memo; the streams with and without it. Twice
    // over: the same reads through a text search.
    seeks_.resize((def_.keys.size() + 1) * 6 * 3 * 2);
    streams_.resize((def_.keys.size() + 1) * 6 * 2 * 2);
    equals_.resize(def_.keys.size());
  }
  ~SqliteFile() override { close(); }

  std::string take_fault() override { return std::exchange(fault_, {}); }

  // The engine's words for the cause: SQLite's message and extended code, and the system's.
  void note(sqlite3* db, int rc, int os) const {
    std::string s = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    s += " (SQLite code " + std::to_string(db ? sqlite3_extended_errcode(db) : rc) + ")";
    // errno only where the call was the system's: otherwise it is left from an earlier one.
    const int primary = rc & 0xFF;
    const bool system = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
    const int e = db && sqlite3_system_errno(db) ? sqlite3_system_errno(db) : (system ? os : 0);
    if (e) s += std::string(": ") + std::strerror(e);
    fault_ = s;
  }
  StoreCode os_fail(StoreCode code, const char* call, const std::string& path) const {
    fault_ = std::string(call) + " " + path + ": " + std::strerror(errno);
    return code;
  }
  StoreCode sqlite_fail(sqlite3* db, int rc, int os) const {
    note(db, rc, os);
    return disk_code(db, rc, os);
  }

  StoreCode fail(int rc) const {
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

  // ---- lifecycle ----
  bool is_open() const override { return db_ != nullptr; }

  StoreCode open(bool exclusive) override {
    close();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return os_fail(errno == ENOENT ? kFileNotFound : kAccessDenied, "stat", path_);
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return kNotADataFile;
    // Never through a link, and with the mode the umask gives: a planted link must not lead
    // the program to open (let alone change) another file. Stations of several users share
    // the lock file through the directory's group and their umask.
    lock_fd_ = sys::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    if (lock_fd_ < 0) {
      if (errno == ELOOP || errno == EISDIR) return os_fail(kLockFileRefused, "open", lock_path_);
      return os_fail(errno == EROFS || errno == EACCES ? kFileReadOnly : kAccessDenied, "open", lock_path_);
    }
    struct stat lst {};
    if (::fstat(lock_fd_, &lst) != 0 || !S_ISREG(lst.st_mode)) {
      close();
      fault_ = lock_path_ + ": not a regular file";
      return kLockFileRefused;
    }
    // Only a lock another station holds is a sharing violation; a file system that takes no
    // locks at all is a fault of its own.
    if (!ofd_lock(lock_fd_, exclusive ? F_WRLCK : F_RDLCK, kModeByte)) {
      const StoreCode code = lock_conflict() ? kSharingViolation : kAccessDenied;
      (void)os_fail(code, exclusive ? "lock (alone)" : "lock (shared)", lock_path_);
      close();
      return code;
    }
    for (int slot = 1; slot <= kStationSlots && station_ == 0; ++slot) {
      if (ofd_lock(lock_fd_, F_WRLCK, slot)) station_ = slot;
      else if (!lock_conflict()) break;
    }
    if (station_ == 0) {
      const StoreCode code = lock_conflict() ? kSharingViolation : kAccessDenied;
      (void)os_fail(code, "lock (station)", lock_path_);
      close();
      return code;
    }
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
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
    if (!inspecting_ && !sqlite3_db_readonly(db_, "main") && exec("BEGIN IMMEDIATE") == kOk)
      (void)finish(drop_my_hold());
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

  bool upgrading() const override { return upgrade_; }

  StoreCode check_schema(std::vector<std::string>* wrong = nullptr) {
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
    if (!t || *t != core_.table_sql()) return objects.empty() ? kNotADataFile : kFileDamaged;
    upgrade_ = core_.lacks_added_part([&](const std::string& name) { return sql_of(name) != nullptr; });
    return core_.check_parts(
        [&](const SchemaObject& o) {
          const std::string* q = sql_of(o.name);
          return noted(q && *q == o.sql, o, wrong);
        },
        [&] {
          sqlite3_stmt* c = nullptr;
          int rc = sqlite3_prepare_v2(db_, core_.kept_rows_sql().c_str(), -1, &c, nullptr);
          if (rc == SQLITE_OK) rc = sqlite3_step(c);
          const std::int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(c, 0) : -1;
          sqlite3_finalize(c);
          return n;
        },
        &redo_);
  }

  // ---- check (sql_check.cpp) ----
  StoreCode schema_faults(std::vector<std::string>& wrong) override {
    const StoreCode code = check_schema(&wrong);
    return code == kKeyFileRebuild ? kOk : code;
  }
  StoreCode page_check(std::vector<std::string>& faults, bool& done) override {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check(20)", -1, &s, nullptr);
    if (rc == SQLITE_OK)
      while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); p && std::strcmp(p, "ok") != 0)
          faults.emplace_back(p);
    sqlite3_finalize(s);
    done = rc == SQLITE_DONE;
    if (!done) faults.emplace_back(sqlite3_errstr(rc));  // the pages cannot even be walked
    return kOk;
  }
  // FTS5's own comparison of the index with the words of its content, the records.
  StoreCode text_check(std::vector<std::string>& /*faults*/) override {
    return exec(
        ("INSERT INTO " + dialect_.text_table() + "(" + dialect_.text_table() + ", rank) VALUES('integrity-check', 1)")
            .c_str());
  }
  StoreCode run_sql(const std::string& sql) override { return exec(sql.c_str()); }
  int stations_open() override {
    int n = 0;
    for (int slot = 1; slot <= kStationSlots; ++slot) n += slot != station_ && ofd_locked_elsewhere(lock_fd_, slot);
    return n;
  }

  void close() override {
    drop_stream();
    for (auto& s : streams_) s.finalize();
    for (auto& s : seeks_) s.finalize();
    for (auto& s : equals_) s.finalize();
    for (auto& s : stmts_) s.finalize();
    hist_rows_.finalize();
    hist_sel_.finalize();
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
    filtering_ = false;
    if (lock_fd_ >= 0) ::close(lock_fd_);  // drops this handle's station and mode locks
    lock_fd_ = -1;
    station_ = 0;
    end_run();  // closing rolls back an open run
  }

  StoreCode create() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) return kFileExists;
    if (errno != ENOENT) return os_fail(kAccessDenied, "stat", path_);
    // Built under a private name and linked into place, so a crash never leaves a half-made
    // file under the real name, and an existing file is never replaced.
    const std::string tmp = path_ + ".new-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    // Made here rather than by SQLite (which leaves out group write) so the file gets the
    // mode the umask gives, like the lock file; its WAL takes the same mode.
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EROFS) return os_fail(kFileReadOnly, "open", tmp);
      if (errno == ENOSPC || errno == EDQUOT) return os_fail(kDiskFull, "open", tmp);
      return os_fail(errno == EACCES || errno == EPERM ? kDirectoryRefused : kAccessDenied, "open", tmp);
    }
    ::close(fd);  // no SQLite handle is on it yet, so no lock can be lost
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    StoreCode code = rc == SQLITE_OK ? kOk : sqlite_fail(db, rc, errno);
    if (code == kOk) {
      std::string sql = "PRAGMA journal_mode=WAL; BEGIN; " + core_.table_sql() + "; ";
      for (const std::string& part : core_.parts_sql(nullptr, [](const SchemaObject&, auto&) {})) sql += part + "; ";
      sql += "COMMIT;";
      rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
      code = rc == SQLITE_OK ? kOk : sqlite_fail(db, rc, errno);
      // Everything into the file itself before it is linked into place: the WAL is left
      // behind under the private name, and a checkpoint that fails at close says nothing.
      if (code == kOk) {
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        code = rc == SQLITE_OK ? kOk : sqlite_fail(db, rc, errno);
      }
    }
    if (db) rc = sqlite3_close(db);
    if (code == kOk && rc != SQLITE_OK) code = code_of(rc);
    struct stat wal {};
    if (code == kOk && ::stat((tmp + "-wal").c_str(), &wal) == 0 && wal.st_size != 0) code = kIoError;
    if (code == kOk && ::link(tmp.c_str(), path_.c_str()) != 0)
      code = os_fail(errno == EEXIST ? kFileExists : (errno == ENOSPC || errno == EDQUOT ? kDiskFull : kAccessDenied),
                     "link", path_);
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
    // Only what is missing or damaged: the rest (the text index above all) holds its rows.
    StoreCode code = check_schema();
    if (code != kOk && code != kKeyFileRebuild) return code;
    const std::vector<BuildStep> steps = build_steps(redo_);
    // In the WAL every page the keys fill is written twice, the log growing to most of the
    // file's size again before it shrinks; under the rollback journal only pages that existed
    // are kept. Leaving WAL needs the file alone; when another handle has it, build in WAL.
    std::string mode;
    const bool journal = pragma("PRAGMA journal_mode=DELETE", mode) == kOk && mode == "delete";
    code = build_helped(steps);
    if (journal) {
      const StoreCode back = pragma("PRAGMA journal_mode=WAL", mode);
      if (code == kOk) code = back != kOk ? back : mode != "wal" ? kIoError : kOk;
    }
    return code == kOk ? check_schema() : code;
  }

  // A statement of a rebuild with, per record, the virtual machine steps it takes and its
  // time in the same unit (a step of a key's build), so progress moves with the time taken.
  struct BuildStep {
    std::string sql;
    double steps = 0, cost = 0;
    bool key = false;
  };
  std::vector<BuildStep> build_steps(const std::vector<bool>& redo) const {
    std::vector<BuildStep> steps;
    for (std::string& sql : core_.parts_sql(&redo, [](const SchemaObject&, auto&) {}))
      steps.push_back(step_of(std::move(sql)));
    // The text index filled from the records it was made over.
    if (core_.has_text() && core_.remakes(&redo, SqlPart::Text)) {
      for (std::string& sql : dialect_.text_fill_settings(true)) steps.push_back({std::move(sql)});
      steps.push_back({dialect_.text_fill_sql(), kTextSteps, kTextCost});
      for (std::string& sql : dialect_.text_fill_settings(false)) steps.push_back({std::move(sql)});
    }
    return steps;
  }
  // The keys' sorts and the text index's share their work with a few helper threads.
  StoreCode build_helped(const std::vector<BuildStep>& steps) {
    std::string threads;
    const unsigned cores = std::thread::hardware_concurrency();
    const bool helped = pragma("PRAGMA threads", threads) == kOk && cores > 1 &&
                        exec(("PRAGMA threads=" + std::to_string(std::min(4U, cores - 1))).c_str()) == kOk;
    const StoreCode code = build_parts(steps);
    if (helped) (void)exec(("PRAGMA threads=" + threads).c_str());
    return code;
  }
  // Measured: per record, the text index's fill takes about twice a key's time.
  static constexpr double kTextSteps = 45, kTextCost = 35;
  BuildStep step_of(std::string sql) const {
    BuildStep st{std::move(sql)};
    for (std::size_t k = 0; k < def_.keys.size(); ++k)
      if (st.sql.rfind("CREATE INDEX " + SqlCore::quote(dialect_.object_name(SqlPart::Key, k)) + " ", 0) == 0)
        st.steps = st.cost = static_cast<double>(def_.keys[k]->components.size() + 10), st.key = true;
    if (st.sql.rfind("INSERT INTO " + SqlCore::quote(dialect_.object_name(SqlPart::Tally, 0)) + " SELECT ", 0) == 0)
      st.steps = st.cost = 22;  // a tally's GROUP BY pass
    if (core_.keeps_totals() && st.sql == core_.kept_fill_sql()) st.steps = st.cost = 6;
    return st;
  }

  // The statements of a rebuild in one transaction, telling progress as they run: the
  // handler is called every so many steps, each call moving on by its share of the time.
  StoreCode build_parts(const std::vector<BuildStep>& steps) {
    struct Progress {
      const BuildProgress& tell;
      double done = 0, total = 1;  // in units of a key's step
      double per_call = 0;         // what one call of the handler moves on
      double late_call = 0;        // the same once `calls` passes `early_calls`
      double calls = 0, early_calls = 0;
      double part_end = 0;  // where the statement running ends
      int shown = -1;
      void show() {
        const int percent = static_cast<int>(std::min(99.0, 100.0 * done / total));
        if (percent != shown && tell) tell(shown = percent);
      }
    } pg{build_progress_};
    constexpr int kStepsPerCall = 1000;
    double rows = 0;
    if (build_progress_) {
      sqlite3_stmt* s = nullptr;
      const std::string sql = "SELECT coalesce(max(recno), 0) FROM " + dialect_.table();
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        rows = static_cast<double>(sqlite3_column_int64(s, 0));
      sqlite3_finalize(s);
    }
    for (const BuildStep& st : steps) pg.total += rows * st.cost;
    if (build_progress_) {
      pg.show();
      sqlite3_progress_handler(
          db_, kStepsPerCall,
          [](void* v) {
            auto& p = *static_cast<Progress*>(v);
            p.done = std::min(p.done + (++p.calls > p.early_calls ? p.late_call : p.per_call), p.part_end);
            p.show();
            return 0;
          },
          &pg);
    }
    StoreCode code = exec("BEGIN IMMEDIATE");
    for (const BuildStep& st : steps) {
      if (code != kOk) break;
      pg.part_end = pg.done + rows * st.cost;
      pg.per_call = pg.late_call = st.steps > 0 ? kStepsPerCall * st.cost / st.steps : 0;
      pg.calls = 0;
      pg.early_calls = rows * st.steps / kStepsPerCall;
      if (st.key) {
        // Measured: a key's first 70% of steps (reading and sorting, the sort on helper
        // threads) take about 42% of its time; writing the index out the rest.
        constexpr double kReadSteps = 0.7, kReadTime = 0.42;
        pg.early_calls *= kReadSteps;
        pg.late_call = pg.per_call * (1 - kReadTime) / (1 - kReadSteps);
        pg.per_call *= kReadTime / kReadSteps;
      }
      code = exec(st.sql.c_str());
      pg.done = pg.part_end;
      pg.show();
    }
    if (code == kOk) code = exec("COMMIT");
    if (code != kOk) rollback();
    if (build_progress_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return code;
  }

  void set_build_progress(BuildProgress progress) override { build_progress_ = std::move(progress); }
  void set_busy_wait(BusyWait* wait) override { busy_ = wait; }
  StoreCode check_sound() override {
    if (!db_) return kFileNotOpen;
    std::string answer;
    const StoreCode code = pragma("PRAGMA quick_check(1)", answer);
    return code != kOk ? code : answer == "ok" ? kOk : kFileDamaged;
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

  void fetch_row(sqlite3_stmt* s, Row& row, bool memo = true) {
    row.resize(def_.fields.size());
    int col = 1;
    for (int c : core_.fields_read(memo)) column_value(s, col++, c, row[static_cast<std::size_t>(c)]);
    if (!memo && memo_ >= 0) blank_memo(row);
  }

  void blank_memo(Row& row) {
    FieldValue& v = row[static_cast<std::size_t>(memo_)];
    from_stored("", 0, static_cast<std::size_t>(def_.fields[static_cast<std::size_t>(memo_)].width), v.text);
    v.num = 0;
  }

  void bind_position(sqlite3_stmt* s, int key, SeekOp op, const Row& pos, std::int64_t pos_recno) {
    if (op == SeekOp::First || op == SeekOp::Last) return;
    int idx = 1;
    if (key >= 0)
      for (int c : def_.keys[static_cast<std::size_t>(key)]->components)
        bind_value(s, idx++, c, pos[static_cast<std::size_t>(c)]);
    sqlite3_bind_int64(s, idx, pos_recno);
  }

  // Through a search: the position in the text order, or the key's, and the query last.
  std::string any_seek_sql(int key, SeekOp op, bool full, SeekRows rows = SeekRows::One) const {
    return filtering_ ? core_.text_seek_sql(key, op, full, rows) : core_.seek_sql(key, op, full, rows);
  }
  void bind_seek(sqlite3_stmt* s, int key, SeekOp op, const Row& pos, std::int64_t pos_recno) {
    if (!filtering_ || def_.text_order < 0) bind_position(s, key, op, pos, pos_recno);
    else if (op != SeekOp::First && op != SeekOp::Last) sqlite3_bind_int64(s, 1, core_.text_position(pos, pos_recno));
    if (filtering_)
      sqlite3_bind_text(s, sqlite3_bind_parameter_count(s), match_.data(), static_cast<int>(match_.size()),
                        SQLITE_STATIC);
  }

  // Consecutive reads in one direction step one open statement instead of seeking again.
  // The stream is dropped by every other call and by end_pass() (which the record file also
  // calls after a pause), so no read goes on from an old snapshot.
  struct Stream {
    bool armed = false;  // the last call was a full read this stream may go on from
    sqlite3_stmt* st = nullptr;
    int key = -2;
    bool forward = true;
    std::int64_t last = 0;  // record number the stream last handed out
    bool pending = false;   // a row already stepped to, not yet handed out
    std::int64_t pending_recno = 0;
  };

  std::size_t stream_slot(int key, SeekOp op) const {
    return (static_cast<std::size_t>(key + 1) * 6 + static_cast<std::size_t>(op)) * 2 + (core_.seek_memo() ? 0 : 1) +
           (filtering_ ? streams_.size() / 2 : 0);
  }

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
        const std::size_t slot = stream_slot(key, op);
        sqlite3_stmt* s = prepare(
            streams_[slot], [&] { return any_seek_sql(key, op, true, SeekRows::All); }, code);
        if (!s) return code;
        sqlite3_clear_bindings(s);
        bind_seek(s, key, op, pos, pos_recno);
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
        fetch_row(stream_.st, *row, core_.seek_memo());
        stream_.pending = false;
        stream_.last = recno;
      }
      return kOk;
    }
    if (row) drop_stream();
    if (row && filtering_) {
      // Each statement through a search sets the query up anew (FTS5 reads, and for a prefix
      // merges, the words' lists): a full read starts the stream at once, so a page is one.
      const std::size_t slot = stream_slot(key, op);
      sqlite3_stmt* s = prepare(
          streams_[slot], [&] { return any_seek_sql(key, op, true, SeekRows::All); }, code);
      if (!s) return code;
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      bind_seek(s, key, op, pos, pos_recno);
      const int rc = sqlite3_step(s);
      if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? kRecordNotAvailable : fail(rc);
      }
      recno = sqlite3_column_int64(s, 0);
      fetch_row(s, *row, core_.seek_memo());
      stream_.armed = true;
      stream_.st = s;
      stream_.key = key;
      stream_.forward = forward;
      stream_.last = recno;
      return kOk;
    }
    const std::size_t slot = (static_cast<std::size_t>(key + 1) * 6 + static_cast<std::size_t>(op)) * 3 +
                             (!row                ? 0
                              : core_.seek_memo() ? 1
                                                  : 2) +
                             (filtering_ ? seeks_.size() / 2 : 0);
    sqlite3_stmt* s = prepare(
        seeks_[slot], [&] { return any_seek_sql(key, op, row != nullptr); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    bind_seek(s, key, op, pos, pos_recno);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return kRecordNotAvailable;
    if (rc != SQLITE_ROW) return fail(rc);
    recno = sqlite3_column_int64(s, 0);
    if (row) {
      fetch_row(s, *row, core_.seek_memo());
      stream_.armed = true;
      stream_.key = key;
      stream_.forward = forward;
      stream_.last = recno;
    }
    return kOk;
  }

  // Every query a cursor step runs, for checking their plans.
  std::vector<std::string> navigation_sql() const { return core_.navigation_sql(false); }

  StoreCode get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    const auto k = static_cast<std::size_t>(key);
    StoreCode code;
    sqlite3_stmt* s = prepare(
        equals_[k], [&] { return core_.equal_sql(k); }, code);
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

  StoreCode read_row(std::int64_t recno, Row& row) override {
    StoreCode code;
    sqlite3_stmt* s = prepare(
        stmts_[static_cast<std::size_t>(SqlStmt::Read)], [&] { return core_.read_sql(); }, code);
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

  StoreCode run_bound(const std::string& sql, std::int64_t a) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(s, 1, a);
      rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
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

  StoreCode begin() override {
    if (replaced()) return kFileReplaced;
    return exec("BEGIN IMMEDIATE");
  }
  StoreCode finish(StoreCode code) override {
    if (code == kOk) code = exec("COMMIT");
    if (code != kOk) rollback();
    return code;
  }
  // After a failure, which is what the caller reports: a rollback that fails too leaves the
  // transaction to end with the connection.
  void rollback() override { (void)exec("ROLLBACK"); }

  void bind_columns(sqlite3_stmt* s, const Row& row, int first) {
    int idx = first;
    for (int c : cols_) bind_value(s, idx++, c, row[static_cast<std::size_t>(c)]);
  }

  // ---- the connection the shared rules run on ----
  StoreCode usable() override {
    if (!db_) return kFileNotOpen;
    return gone_ ? kFileReplaced : kOk;
  }
  void end_stream() override { drop_stream(); }
  StoreCode check_replaced() override { return replaced() ? kFileReplaced : kOk; }
  StoreCode station_alive(std::int64_t station, bool& alive) override {
    alive = ofd_locked_elsewhere(lock_fd_, station);
    return kOk;
  }
  StoreCode run(SqlStmt id, std::initializer_list<SqlValue> values, const Row* row, std::int64_t* first,
                bool* changed) override {
    return run_values(id, std::span<const SqlValue>(values.begin(), values.size()), row, first, changed);
  }
  StoreCode run_list(SqlStmt id, std::span<const SqlValue> values, std::int64_t* first) override {
    return run_values(id, values, nullptr, first, nullptr);
  }
  StoreCode run_history_rows(std::size_t n, std::span<const SqlValue> values) override {
    if (hist_rows_n_ != n) hist_rows_.finalize();
    hist_rows_n_ = n;
    StoreCode code;
    sqlite3_stmt* s = prepare(
        hist_rows_, [&] { return core_.history_rows_sql(n); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    int idx = 1;
    bind_values(s, values, idx);
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? kOk : fail(rc);
  }
  void bind_values(sqlite3_stmt* s, std::span<const SqlValue> values, int& idx) {
    for (const SqlValue& v : values) {
      if (v.null) {
        sqlite3_bind_null(s, idx++);
      } else if (v.raw) {
        sqlite3_bind_text(s, idx++, v.text->data(), static_cast<int>(v.text->size()), SQLITE_TRANSIENT);
      } else if (v.text) {
        to_stored(*v.text, scratch_);
        sqlite3_bind_text(s, idx++, scratch_.data(), static_cast<int>(scratch_.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(s, idx++, v.num);
      }
    }
  }
  StoreCode run_values(SqlStmt id, std::span<const SqlValue> values, const Row* row, std::int64_t* first,
                       bool* changed) {
    StoreCode code;
    sqlite3_stmt* s = prepare(
        stmts_[static_cast<std::size_t>(id)], [&] { return sql_of(id); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    int idx = 1;
    bind_values(s, values, idx);
    if (row) bind_columns(s, *row, idx);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
    if (rc == SQLITE_ROW && first) *first = sqlite3_column_int64(s, 0);
    if (changed) *changed = sqlite3_changes(db_) > 0;
    // A RETURNING statement writes as it is stepped to its end.
    if (rc == SQLITE_ROW && id == SqlStmt::HistoryInsert) {
      const int rc2 = sqlite3_step(s);
      if (rc2 != SQLITE_DONE) return fail(rc2);
    }
    return kOk;
  }

  StoreCode history(const HistoryQuery& q, std::vector<HistoryRow>& out) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    out.clear();
    StoreCode code;
    sqlite3_stmt* s = prepare(
        hist_sel_, [&] { return core_.history_select_sql(); }, code);
    if (!s) return code;
    ResetOnExit guard{s};
    sqlite3_bind_int64(s, 1, q.before_id);
    sqlite3_bind_text(s, 2, q.since.data(), static_cast<int>(q.since.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, q.station.data(), static_cast<int>(q.station.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, q.limit);
    auto text = [&](int col) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : std::string();
    };
    const int n = static_cast<int>(def_.fields.size());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      HistoryRow h;
      h.id = sqlite3_column_int64(s, 0);
      h.at = text(1);
      h.station = text(2);
      h.run = text(3);
      h.op = history_op_from(text(4)).value_or(HistoryOp::Add);
      h.recno = sqlite3_column_int64(s, 5);
      for (int side = 0; side < 2; ++side) {
        const int first = SqlCore::kHistoryFieldsAt + side * n;
        if (sqlite3_column_type(s, first) == SQLITE_NULL) continue;
        Row r(def_.fields.size());
        for (int f = 0; f < n; ++f) column_value(s, first + f, f, r[static_cast<std::size_t>(f)]);
        (side == 0 ? h.before : h.after) = std::move(r);
      }
      out.push_back(std::move(h));
    }
    return rc == SQLITE_DONE ? kOk : fail(rc);
  }
  StoreCode totals_row(const std::string& sql, std::size_t sums, Totals& out, const std::string* query) override {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    if (rc == SQLITE_OK && query)
      sqlite3_bind_text(s, 1, query->data(), static_cast<int>(query->size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    const StoreCode code = rc == SQLITE_ROW ? kOk : fail(rc);
    if (code == kOk) {
      out.count = sqlite3_column_int64(s, 0);
      out.sums.assign(sums, 0);
      for (std::size_t i = 0; i < sums; ++i) out.sums[i] = sqlite3_column_int64(s, static_cast<int>(i) + 1);
    }
    sqlite3_finalize(s);
    return code;
  }

  StoreCode tally_rows(const std::string& sql, bool text, int width, std::size_t sums,
                       std::vector<TallyRow>& out) override {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
      TallyRow& r = out.emplace_back();
      if (text) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        from_stored(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)), static_cast<std::size_t>(width),
                    r.group.text);
      } else {
        r.group.num = sqlite3_column_int64(s, 0);
      }
      r.count = sqlite3_column_int64(s, 1);
      for (std::size_t i = 0; i < sums; ++i) r.sums.push_back(sqlite3_column_int64(s, static_cast<int>(i) + 2));
    }
    const StoreCode code = rc == SQLITE_DONE ? kOk : fail(rc);
    sqlite3_finalize(s);
    return code;
  }

  StoreCode load(const std::vector<std::pair<std::int64_t, Row>>& batch) override {
    if (!db_) return kFileNotOpen;
    if (gone_) return kFileReplaced;
    drop_stream();
    StoreCode code = begin();
    if (code != kOk) return code;
    std::int64_t next = 0;
    code = run(SqlStmt::NextRecno, {}, nullptr, &next, nullptr);
    if (code == kOk && next == 1) {
      // An empty file: the keys and kept totals are built once by build() afterwards.
      std::string sql;
      for (const SchemaObject& o : core_.objects())
        if (o.kind != SchemaObject::Table) sql += dialect_.drop_sql(o) + "; ";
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
      for (; next < recno && code == kOk; ++next) code = run(SqlStmt::FreePut, {{next}}, nullptr, nullptr, nullptr);
      if (code == kOk) code = run(SqlStmt::Insert, {{recno}}, &row, nullptr, nullptr);
      if (code == kOk) code = write_memo(recno, row);
      next = recno + 1;
    }
    return finish(code);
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
  mutable std::string fault_;  // the engine's words of the last failure, until taken
  int memo_ = -1;
  std::vector<int> cols_;  // fields kept in the main table, in layout order
  sqlite3* db_ = nullptr;
  BusyWait* busy_ = nullptr;  // the busy handler's, by address
  int lock_fd_ = -1;
  bool gone_ = false;  // the path was found naming another file, or none
  std::string scratch_;
  std::vector<Stmt> seeks_;
  std::vector<Stmt> streams_;
  Stream stream_;
  BuildProgress build_progress_;
  std::vector<bool> redo_;  // what the last check found BUILD must make again
  bool upgrade_ = false;    // the last check found a part missing that a later release added
  std::vector<Stmt> equals_;
  std::array<Stmt, kSqlStmts> stmts_;
  Stmt hist_rows_;  // history_rows_sql(hist_rows_n_)
  std::size_t hist_rows_n_ = 0;
  Stmt hist_sel_;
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
