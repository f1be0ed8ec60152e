// The PostgreSQL file's connection: statements sent and their failures in the server's words,
// transactions alone or in a run of several files, opening, closing and coming back after a
// lost connection.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/store/pg_connect.h"
#include "runtime/store/pg_file.h"
#include "runtime/store/pg_notify.h"
#include "runtime/store/pg_wait.h"
#include "runtime/store/stored_text.h"
#include "runtime/value/trim.h"

namespace dt {

StoreCode PgFile::fail(const PGresult* r) const {
  const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string words = r && PQresultErrorMessage(r) && *PQresultErrorMessage(r) ? PQresultErrorMessage(r)
                                                                               : (conn_ ? PQerrorMessage(conn_) : "");
  words.resize(trim_right(words, " \n").size());
  fault_ = pg_scrub(st ? std::string("SQLSTATE ") + st + ": " + words : words, s_->conninfo);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return kDatabaseUnreachable;
  if (!st) return kDatabaseError;
  return code_of_sqlstate(st, false);
}

std::string PgFile::take_fault() {
  if (fault_.empty() && !s_->fault.empty()) return std::exchange(s_->fault, {});
  s_->fault.clear();
  return std::exchange(fault_, {});
}

bool PgFile::ok(const PGresult* r) {
  const auto st = PQresultStatus(r);
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN;
}

StoreCode PgFile::settle() {
  StoreCode code = kOk;
  if (s_->copy_pending) {
    s_->copy_pending = false;
    while (PGresult* e = PQgetResult(conn_)) {
      PgResult r(e);
      if (code == kOk && !ok(r.r)) code = fail(r.r);
    }
  }
  settle_ahead();
  return code;
}

void PgFile::settle_ahead() {
  if (!s_->ahead_owner) return;
  s_->ahead_owner = nullptr;
  while (PGresult* r = PQgetResult(conn_)) PQclear(r);
}

StoreCode PgFile::exec(const std::string& sql) {
  // A ROLLBACK still goes out after a COPY that failed: ending that is what it is for.
  if (const StoreCode c = settle(); c != kOk && sql != "ROLLBACK") return c;
  PgResult r(PQexec(conn_, sql.c_str()));
  return ok(r.r) ? kOk : fail(r.r);
}

StoreCode PgFile::query(const std::string& sql, PgParams& p, PgResult& out) {
  if (const StoreCode c = settle(); c != kOk) return c;
  out = PgResult(PQexecParams(conn_, sql.c_str(), p.size(), nullptr, p.data(), nullptr, nullptr, 0));
  return ok(out.r) ? kOk : fail(out.r);
}

StoreCode PgFile::exec_prepared(const std::string& name, MakeSql make_sql, PgParams& p, PgResult& out) {
  if (const StoreCode c = settle(); c != kOk) return c;
  const std::string full = base_ + "." + name;
  if (!s_->prepared.count(full)) {
    const std::string sql = make_sql();
    PgResult r(PQprepare(conn_, full.c_str(), sql.c_str(), 0, nullptr));
    if (!ok(r.r)) return fail(r.r);
    s_->prepared.insert(full);
  }
  out = PgResult(pg_exec_waiting(conn_, may_wait_ ? busy_ : nullptr, [&] {
    return PQsendQueryPrepared(conn_, full.c_str(), p.size(), p.data(), nullptr, nullptr, 0);
  }));
  return ok(out.r) ? kOk : fail(out.r);
}

std::string PgFile::oid_sql() const {
  char* lit = PQescapeLiteral(conn_, obj("").c_str(), obj("").size());
  std::string sql = std::string("SELECT coalesce(to_regclass(") + (lit ? lit : "''") + ")::oid::text, '')";
  if (lit) PQfreemem(lit);
  return sql;
}

StoreCode PgFile::table_oid(std::string& oid, bool with_begin) {
  if (const StoreCode c = settle(); c != kOk) return c;
  PgResult r(PQexec(conn_, ((with_begin ? std::string(s_->begin_sql) + "; " : "") + oid_sql()).c_str()));
  if (!ok(r.r)) return fail(r.r);
  oid = r.rows() == 1 ? r.get(0, 0) : "";
  return kOk;
}

StoreCode PgFile::check_oid(bool with_begin) {
  if (oid_.empty()) return with_begin ? exec(s_->begin_sql) : kOk;
  std::string now;
  StoreCode code = table_oid(now, with_begin);
  if (code == kOk && now != oid_) code = kFileReplaced;
  if (code == kFileReplaced) gone_ = true;
  return code;
}

StoreCode PgFile::begin() {
  if (s_->tx_owner || s_->run_members > 0) return kAccessDenied;
  s_->written.clear();
  const StoreCode code = check_oid(true);
  if (code != kOk && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
    (void)exec("ROLLBACK");
  if (code == kOk) s_->tx_owner = this;
  return code;
}

StoreCode PgFile::finish(StoreCode code) {
  if (s_->tx_owner != this) return code == kOk ? kAccessDenied : code;
  if (code == kOk) code = commit();
  if (code != kOk && conn_ && PQstatus(conn_) == CONNECTION_OK) rollback();
  s_->tx_owner = nullptr;
  s_->pay_unlocks();
  return code;
}

void PgFile::rollback() {
  if (s_->tx_owner != this) return;
  (void)exec("ROLLBACK");
  s_->tx_owner = nullptr;
  s_->pay_unlocks();
}

bool PgFile::aborted() {
  const StoreCode sent = settle();  // a COPY not waited for that failed aborted it too
  return sent != kOk || PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

StoreCode PgFile::commit() {
  if (!aborted()) return exec(pg_notify_then(conn_, s_->written, "COMMIT"));
  (void)exec("ROLLBACK");
  return kDatabaseError;
}

StoreCode PgFile::begin_run() {
  PgSession& s = *s_;
  if (s.tx_owner || s.run_over) return kAccessDenied;
  if (s.run_members > 0) {
    if (const StoreCode code = check_oid(false); code != kOk) return code;
    ++s.run_members;
    run_id_ = s.run_id;
    return kOk;
  }
  if (const StoreCode code = begin(); code != kOk) return code;
  s.tx_owner = nullptr;
  s.run_members = 1;
  s.run_id = ++s.runs;
  run_id_ = s.run_id;
  return kOk;
}

StoreCode PgFile::begin_snapshot() {
  s_->begin_sql = s_->run_members > 0 ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
  const StoreCode code = begin_writes();
  s_->begin_sql = "BEGIN";
  return code;
}

StoreCode PgFile::end_run_writes(bool commit) {
  PgSession& s = *s_;
  const bool mine = run_id_ != 0 && run_id_ == s.run_id && s.run_members > 0;
  run_id_ = 0;
  if (!mine) return commit ? kDatabaseUnreachable : kOk;  // ended with the session it ran on
  --s.run_members;
  if (s.run_over) {
    s.run_over = s.run_members > 0;
    return commit ? kAccessDenied : kOk;
  }
  const bool dropped = commit && aborted();  // nothing left to commit, for this file or the rest
  if (!commit || dropped) {
    (void)exec("ROLLBACK");
    s.run_over = s.run_members > 0;
    s.pay_unlocks();
    return dropped ? kDatabaseError : kOk;
  }
  if (s.run_members > 0) return kOk;  // the last of the run's files commits them all
  const StoreCode code = exec(pg_notify_then(conn_, s.written, "COMMIT"));
  if (code != kOk && PQstatus(conn_) == CONNECTION_OK) (void)exec("ROLLBACK");
  s.pay_unlocks();
  return code;
}

StoreCode PgFile::open(bool exclusive) {
  close();
  StoreCode code = s_->acquire();
  if (code != kOk) return code;
  open_ = true;
  epoch_ = s_->epoch;
  exclusive_ = exclusive;
  code = resolve_schema();
  if (code == kOk) code = take_session_locks(exclusive);
  if (code == kOk) code = check_schema();
  if (code != kOk && code != kKeyFileRebuild) {
    close();
    return code;
  }
  return code;
}

StoreCode PgFile::resolve_schema() {
  PgSession& s = *s_;
  if (s.schema.empty() && !s.no_schema) {
    if (const StoreCode c = settle(); c != kOk) return c;
    PgResult r(PQexec(conn_, "SELECT current_schema()"));
    if (!ok(r.r)) return fail(r.r);
    if (r.null(0, 0)) s.no_schema = true;
    else s.schema = r.get(0, 0);
  }
  if (s.no_schema) return kFileNotFound;  // no schema on the search path to keep tables in
  schema_ = s.schema;
  return kOk;
}

void PgFile::close() {
  if (open_) {
    end_stream();
    if (writes_run_) (void)end_run_writes(false);  // what a closed file left unfinished is not kept
    if (held_ && epoch_ == s_->epoch && s_->alive()) {
      PgParams p;
      p.num(station_);
      PgResult r;
      // A mark that stays behind names a station whose lock ends with this handle, so
      // the others pass over it.
      (void)query(core_.hold_drop_sql(), p, r);
    }
    drop_session_locks();
    s_->release();  // the station's last file ends the session
  }
  open_ = false;
  locked_ = false;
  end_run();
  run_id_ = 0;
  oid_.clear();
  filtering_ = picked_ = false;
  gone_ = false;
  held_ = 0;
  station_ = 0;
  end_stream();
}

StoreCode PgFile::ensure() {
  if (!open_) return kFileNotOpen;
  if (gone_) return kFileReplaced;
  PgSession& s = *s_;
  if (s.alive() && locked_ && epoch_ == s.epoch) {
    // Another file of the run rolled it back: what this one would write has nowhere to go.
    if (writes_run_ && (run_id_ != s.run_id || s.run_over)) return kAccessDenied;
    return kOk;
  }
  // A run of writes died with its session; a new one must not take the rest on its own.
  if (writes_run_) return kDatabaseUnreachable;
  end_stream();
  if (!s.alive())
    if (const StoreCode c = s.reconnect(); c != kOk) return c;
  if (epoch_ != s.epoch) {  // the station's session is a new one: this handle's locks went with the old
    epoch_ = s.epoch;
    locked_ = false;
    held_ = 0;
    station_ = 0;
  }
  return take_session_locks(exclusive_);
}

std::vector<std::string> PgFile::navigation_sql(std::string schema) {
  schema_ = std::move(schema);
  return core_.navigation_sql(true);
}

}  // namespace dt
