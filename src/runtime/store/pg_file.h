#pragma once
// The PostgreSQL engine's file: each record file is a table of one database, so stations on
// several machines share the data through the server instead of a network file system. The
// rules of reading, writing and holding are the shared part's (sql_file.h); here are the
// table's connection, statements and passes, session locks, schema checks and bulk copies.
//
// Locks are advisory locks of the connection's session, so the server drops them the moment
// a station's connection dies: (class, file) shared or exclusive for SHARE/OPEN, and one
// bigint key per open handle that tells whether the station named in a hold mark is alive.
#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/store/pg_dialect.h"
#include "runtime/store/pg_session.h"
#include "runtime/store/sql_file.h"

namespace dt {

class BusyWait;

// Made before the shared part, which speaks through it.
struct PgDialectHolder {
  explicit PgDialectHolder(const FileDef& def) : dialect_(def) {}
  PgDialect dialect_;
};

class PgFile final : private PgDialectHolder, public SqlFile {
 public:
  PgFile(const FileDef& def, std::shared_ptr<PgSession> session)
      : PgDialectHolder(def),
        SqlFile(def, dialect_),
        def_(def),
        s_(std::move(session)),
        conn_(s_->conn),
        base_(dialect_.base),
        schema_(dialect_.schema),
        memo_(core_.memo()),
        cols_(core_.columns()) {}
  ~PgFile() override { close(); }

  const FieldDef& field(int i) const { return def_.fields[static_cast<std::size_t>(i)]; }
  std::string obj(const std::string& suffix) const { return dialect_.obj(suffix); }

  // Column names, types and collations as the catalogue reports them.
  std::string table_signature(bool with_memo = true) const;

 public:
  std::vector<std::string> navigation_sql(std::string schema);

  // ---- talking to the server ----
  // A statement's failure as a store code; a broken connection first of all.
  StoreCode fail(const PGresult* r) const;
  std::string take_fault() override;
  static bool ok(const PGresult* r);
  // Before any statement: the result of a COPY sent without waiting is read (its failure is
  // the statement's), and a batch asked for ahead is read and dropped.
  StoreCode settle();
  void settle_ahead();
  StoreCode exec(const std::string& sql);
  // One-off statement with bound values (schema checks, lock calls).
  StoreCode query(const std::string& sql, PgParams& p, PgResult& out);
  // Prepared once per session under the table's name and its own, so the station's files never
  // take each other's statements; the SQL text is only made the first time.
  StoreCode exec_prepared(const std::string& name, MakeSql make_sql, PgParams& p, PgResult& out);

  // The table's identity: a table dropped and made again under a running station is
  // another file, and its writes must not land in it. Asked in the same round trip as BEGIN.
  std::string oid_sql() const;
  StoreCode table_oid(std::string& oid, bool with_begin);
  StoreCode check_oid(bool with_begin);

  // A transaction of this file alone. Inside another file's, its COMMIT would end theirs: a
  // fault of the caller, refused.
  StoreCode begin() override;

  // A transaction this file did not begin (begin() refused) is another's to end.
  StoreCode finish(StoreCode code) override;
  // After a failure, which is what the caller reports: a rollback that fails too leaves the
  // transaction to end with the session.
  void rollback() override;
  // The server answers COMMIT of a transaction a failed statement aborted with a rollback, not
  // an error: its writes are gone, which must not read as kept.
  bool aborted();
  StoreCode commit();

  // A run of writes joins the one the station's other files have open, so several files'
  // writes (an import's lookups and records) are one transaction.
  StoreCode begin_run() override;
  StoreCode begin_snapshot() override;
  StoreCode end_run_writes(bool commit) override;

  // ---- lifecycle ----
  bool is_open() const override { return open_; }

  std::string lock_name() const { return schema_ + "." + base_; }

  // Session locks of this handle: the file's open mode, then a station key of its own, in one
  // round trip. The server lets a session take again what it holds (even exclusive over its
  // own shared), so between this station's own handles the session's tally decides.
  StoreCode take_session_locks(bool exclusive);
  // Lets go of exactly what take_session_locks took: the station's other handles keep theirs.
  void drop_session_locks();

  StoreCode open(bool exclusive) override;

  // Asked once a session: the search path does not change under it.
  StoreCode resolve_schema();

  StoreCode check_schema(std::vector<std::string>* wrong = nullptr);

  StoreCode schema_faults(std::vector<std::string>& wrong) override;
  StoreCode run_sql(const std::string& sql) override { return exec(sql); }

  void set_busy_wait(BusyWait* wait) override { busy_ = wait; }
  void close() override;

  // Defining text without the schema, so a renamed schema still checks.
  std::string plain(std::string sql) const;
  std::string comment_sql(const char* kind, const std::string& name, const std::string& sql) const;

  // Keys, companions and kept totals, as statements for one transaction; each relation
  // carries its defining text as its comment.
  std::vector<std::string> companion_sql(const std::vector<bool>* redo) const;

  StoreCode create() override;

  StoreCode build() override;

  // The words of every record again, a batch at a time, within the caller's transaction.
  StoreCode fill_words();

  // ---- reads ----
  StoreCode call(const std::string& name, MakeSql sql, std::span<const SqlValue> values, EachRow each, bool* changed,
                 bool write) override;

  // A pass fetches growing batches with one keyset query each and hands them out; the server
  // finds the next batch while this one is handed out: it is asked for as soon as this one's
  // last row is known, and read when the pass gets there, unless another statement came first
  // (settle) or the pass ended.
  struct Stream {
    int key = -2;
    SeekOp op = SeekOp::Gt;
    std::int64_t last = 0;  // the record number the next batch starts after
    Row last_row;           // and its row
    PgResult batch;
    PgRow row{batch};
    int next = 0;
    long size = 0;
    bool exhausted = false;
    bool ahead = false;  // the next batch is asked for
  };
  StoreCode stream_open(int key, SeekOp op, const Row& pos, std::int64_t pos_recno) override;
  StoreCode stream_step(const SqlRow*& row) override;
  // A batch asked for ahead is read at once: the server keeps the table locked until it is.
  void close_stream() override;
  StoreCode fill_batch();
  StoreCode read_batch(std::vector<SqlValue>& values, PgResult& r);
  StoreCode read_page(std::vector<SqlValue>& values, PgResult& r);
  void ask_ahead();

  // An empty table: the keys and the text index are built once by build() afterwards.
  StoreCode drop_for_load() override;
  // The rows, the free slots between them and their words with one COPY each.
  StoreCode load_rows(const std::vector<std::pair<std::int64_t, Row>>& batch, std::int64_t next) override;
  // A record's columns in COPY text, each after a tab; the memo without its trailing blanks.
  void copy_columns(std::string& line, const Row& row);
  void copy_fields(std::string& line, const Row& row, const std::vector<int>& fields);
  std::string column_names() const;
  std::size_t rows_per_insert() const override { return 500; }

  // The operation after a broken connection reported it tries a new one; holds and locks went
  // with the old session, so the new one takes its locks again before anything else.
  StoreCode ensure();

  // ---- writes ----
  StoreCode lock_writes(const char* what) override;

  // ---- the connection the shared rules run on ----
  StoreCode usable() override { return ensure(); }
  // Letting go of a hold inside another file's transaction would come back with its rollback.
  StoreCode check_replaced() override;
  // The owner's station lock is free only when its session has ended. A key of this station's
  // own session is alive: the server would let the session take it again.
  StoreCode station_alive(std::int64_t station, bool& alive) override;
  bool locks_rows() const override { return true; }
  void bind_values(PgParams& p, std::span<const SqlValue> values);
  // The adds of a batch go to a temporary table of the transaction with one COPY; the lot
  // then into the table, the text index and the history with one statement each.
  bool stages_adds() const override { return true; }
  std::string stage_table() const;
  StoreCode stage_rows(std::span<const Row> rows, const std::int64_t* recnos, std::int64_t first_id,
                       std::span<const std::string> at, bool first) override;
  std::string literal(const std::string& s) const;
  StoreCode move_staged(const std::string& oldest, std::int64_t lowest, std::int64_t rows,
                        std::int64_t first_id) override;

  // COPY text format: backslash, tab, newline and carriage return escaped.
  static void copy_field(std::string& line, const std::string& v);
  // Without `wait` the server takes the rows while the program goes on; the next statement
  // reads how it went.
  StoreCode copy_in(const std::string& sql, const std::string& data, bool wait = true);

  void end_pass() override { end_stream(); }
  // pg_notify.cpp: a write names its table's channel; another station's commit is heard on it.
  void note_write() override;
  bool changed() override;

 private:
  const FileDef& def_;
  // Writes wait for the rows and locks of other stations' transactions through the busy wait;
  // reads never wait for them, and a long read is no wait.
  struct MayWait {
    MayWait(bool& flag, bool on) : flag_(flag), was_(flag) { flag_ = on; }
    ~MayWait() { flag_ = was_; }
    MayWait(const MayWait&) = delete;
    MayWait& operator=(const MayWait&) = delete;
    bool& flag_;
    bool was_;
  };
  BusyWait* busy_ = nullptr;
  bool may_wait_ = false;
  std::shared_ptr<PgSession> s_;  // the station's connection
  mutable std::string fault_;     // the server's words of the last failure, until taken
  PGconn*& conn_;                 // its handle, renewed when the connection is
  const std::string& base_;       // the dialect's: table name, the file name without ".DAT"
  std::string& schema_;           // the dialect's: the connection's current schema, resolved at open
  std::string oid_;               // the table's oid at open; empty while there is none
  bool gone_ = false;             // the table was found replaced: every later call says so
  int memo_ = -1;
  std::vector<int> cols_;
  bool open_ = false;
  bool exclusive_ = false;
  bool locked_ = false;  // holds its open-mode and station locks in session epoch_
  std::uint64_t epoch_ = 0;
  std::uint64_t run_id_ = 0;        // the run of writes it is part of
  std::uint64_t listen_epoch_ = 0;  // the session its LISTEN went to
  std::string scratch_;
  std::unique_ptr<Stream> stream_;  // the pass, while one is open
  bool text_dropped_ = false;       // a load into the empty table dropped the text index
  std::vector<bool> redo_;          // what the last check found BUILD must make again
};

}  // namespace dt
