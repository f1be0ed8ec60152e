#pragma once
// The SQLite engine's file: one database file per record file, its schema made from the
// layout. The rules of reading, writing and holding are the shared part's (sql_file.h); here
// are the file's connection, its statements and passes, its schema checks and BUILD.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/store/sql_file.h"
#include "runtime/store/sqlite_changes.h"
#include "runtime/store/sqlite_dialect.h"
#include "runtime/store/sqlite_lock.h"

namespace dt {

class BusyWait;

class SqliteStmt {
 public:
  SqliteStmt() = default;
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;
  SqliteStmt(SqliteStmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  ~SqliteStmt() { sqlite3_finalize(s_); }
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
struct SqliteReset {
  sqlite3_stmt* s;
  ~SqliteReset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

// A row of a stepped statement.
class SqliteRow final : public SqlRow {
 public:
  explicit SqliteRow(sqlite3_stmt* s) : s_(s) {}
  bool null(int col) const override { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  std::int64_t num(int col) const override { return sqlite3_column_int64(s_, col); }
  std::string_view text(int col) const override {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string_view();
  }
  void fetch(const SqlFile& file, Row& row, bool memo) const override { file.decode_row(*this, row, memo); }

 private:
  sqlite3_stmt* s_;
};

// Made before the shared part, which speaks through it.
struct SqliteDialectHolder {
  explicit SqliteDialectHolder(const FileDef& def) : dialect_(def) {}
  SqliteDialect dialect_;
};

class SqliteFile final : private SqliteDialectHolder, public SqlFile {
 public:
  SqliteFile(const FileDef& def, std::filesystem::path dir)
      : SqliteDialectHolder(def), SqlFile(def, dialect_), def_(def), dir_(std::move(dir)), memo_(core_.memo()) {
    path_ = (dir_ / def_.name).string();
    lock_path_ = path_ + ".LCK";
  }
  ~SqliteFile() override { close(); }

  std::string take_fault() override { return std::exchange(fault_, {}); }

  // The engine's words for the cause: SQLite's message and extended code, and the system's.
  void note(sqlite3* db, int rc, int os) const;
  StoreCode os_fail(StoreCode code, const char* call, const std::string& path) const;
  StoreCode sqlite_fail(sqlite3* db, int rc, int os) const;

  StoreCode fail(int rc) const;

  // ---- lifecycle ----
  bool is_open() const override { return db_ != nullptr; }

  StoreCode open(bool exclusive) override;

  // Runs a pragma and hands back the text of its answer.
  StoreCode pragma(const char* sql, std::string& answer);

  bool upgrading() const override { return upgrade_; }

  StoreCode check_schema(std::vector<std::string>* wrong = nullptr);

  // ---- check (sql_check.cpp) ----
  StoreCode schema_faults(std::vector<std::string>& wrong) override;
  StoreCode page_check(std::vector<std::string>& faults, bool& done) override;
  // FTS5's own comparison of the index with the words of its content, the records.
  StoreCode text_check(std::vector<std::string>& /*faults*/) override;
  StoreCode run_sql(const std::string& sql) override { return exec(sql.c_str()); }
  int stations_open() override { return lock_.others(); }

  void close() override;

  StoreCode create() override;

  StoreCode build() override;

  // A statement of a rebuild with, per record, the virtual machine steps it takes and its
  // time in the same unit (a step of a key's build), so progress moves with the time taken.
  struct BuildStep {
    std::string sql;
    double steps = 0, cost = 0;
    bool key = false;
  };
  std::vector<BuildStep> build_steps(const std::vector<bool>& redo) const;
  // The keys' sorts and the text index's share their work with a few helper threads.
  StoreCode build_helped(const std::vector<BuildStep>& steps);
  // Measured: per record, the text index's fill takes about twice a key's time.
  static constexpr double kTextSteps = 45, kTextCost = 35;
  BuildStep step_of(std::string sql) const;

  // The statements of a rebuild in one transaction, telling progress as they run: the
  // handler is called every so many steps, each call moving on by its share of the time.
  StoreCode build_parts(const std::vector<BuildStep>& steps);

  void set_build_progress(BuildProgress progress) override { build_progress_ = std::move(progress); }
  void set_busy_wait(BusyWait* wait) override { busy_ = wait; }
  StoreCode check_sound() override;

  // ---- reads ----
  // Prepared once per file; the SQL text is only made the first time.
  sqlite3_stmt* prepare(SqliteStmt& st, MakeSql make_sql, StoreCode& code);
  // Statements over parts a build or a load drops are made again when next used.
  void finalize_all();

  void bind_values(sqlite3_stmt* s, std::span<const SqlValue> values);

  // One statement's answer: a statement of its own when unnamed, prepared for the call alone.
  StoreCode call(const std::string& name, MakeSql sql, std::span<const SqlValue> values, EachRow each, bool* changed,
                 bool /*write*/) override;

  // A pass steps one open statement.
  StoreCode stream_open(int key, SeekOp op, const Row& pos, std::int64_t pos_recno) override;
  StoreCode stream_step(const SqlRow*& row) override;
  void close_stream() override;
  // Each statement through a search sets the query up anew (FTS5 reads, and for a prefix
  // merges, the words' lists): a full read starts the pass at once, so a page is one.
  bool streams_searches() const override { return true; }

  // An empty file: the keys and kept totals are built once by build() afterwards.
  StoreCode drop_for_load() override;

  // ---- many adds in one run (sqlite_bulk.cpp) ----
  StoreCode begin_bulk() override;
  StoreCode end_run_writes(bool commit) override;
  StoreCode remake_derived();

  // Every query a cursor step runs, for checking their plans.
  std::vector<std::string> navigation_sql() const { return core_.navigation_sql(false); }

  // ---- writes ----
  StoreCode exec(const char* sql) { return fail(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

  StoreCode run_bound(const std::string& sql, std::int64_t a);

  // Whether the path still names the open file (not moved over, renamed or removed). SQLite's
  // unix VFS compares the path's inode with the open one's: one stat, no extra descriptor.
  bool replaced();

  StoreCode begin() override;
  StoreCode finish(StoreCode code) override;
  // After a failure, which is what the caller reports: a rollback that fails too leaves the
  // transaction to end with the connection.
  void rollback() override { (void)exec("ROLLBACK"); }

  // ---- the connection the shared rules run on ----
  StoreCode usable() override;
  StoreCode check_replaced() override { return replaced() ? kFileReplaced : kOk; }
  StoreCode station_alive(std::int64_t station, bool& alive) override {
    alive = lock_.alive(station);
    return kOk;
  }
  // A replaced file is found at the end of a pass; every later call says so.
  void end_pass() override;
  bool changed() override { return db_ && version_.changed(db_); }

 private:
  const FileDef& def_;
  std::filesystem::path dir_;
  std::string path_, lock_path_;
  mutable std::string fault_;  // the engine's words of the last failure, until taken
  int memo_ = -1;
  sqlite3* db_ = nullptr;
  BusyWait* busy_ = nullptr;  // the busy handler's, by address
  LockFile lock_;
  bool gone_ = false;  // the path was found naming another file, or none
  std::string scratch_;
  std::unordered_map<std::string, SqliteStmt> stmts_;  // by the names the shared part gives them
  std::vector<SqlValue> stream_values_;                // the pass's, kept from pass to pass
  sqlite3_stmt* stream_ = nullptr;                     // the pass's open statement
  SqliteRow stream_row_{nullptr};
  BuildProgress build_progress_;
  std::vector<bool> redo_;  // what the last check found BUILD must make again
  bool upgrade_ = false;    // the last check found a part missing that a later release added
  bool bulk_ = false;       // the run's derived parts are made again before its commit
  std::string run_cache_;   // the page cache's size before the run's
  DataVersion version_;
};

}  // namespace dt
