// How the PostgreSQL file runs the shared statements: prepared once a session; a pass in
// growing batches, the next asked for while this one is handed out.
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
#include "runtime/store/pg_wait.h"
#include "runtime/store/stored_text.h"

namespace dt {

StoreCode PgFile::call(const std::string& name, MakeSql sql, std::span<const SqlValue> values, EachRow each,
                       bool* changed, bool write) {
  PgParams p;
  bind_values(p, values);
  PgResult r;
  const MayWait waits(may_wait_, write);
  const StoreCode code = name.empty() ? query(sql(), p, r) : exec_prepared(name, sql, p, r);
  if (code != kOk) return code;
  PgRow row(r);
  for (int i = 0; i < r.rows(); ++i)
    if (!each(row.at(i))) break;
  if (changed) *changed = std::strcmp(PQcmdTuples(r.r), "0") != 0;
  return kOk;
}

void PgFile::bind_values(PgParams& p, std::span<const SqlValue> values) {
  for (const SqlValue& v : values) {
    if (v.null) {
      p.null();
    } else if (v.raw) {
      p.text(*v.text);
    } else if (v.text) {
      to_stored(*v.text, scratch_);
      p.text(scratch_);
    } else {
      p.num(v.num);
    }
  }
}

StoreCode PgFile::stream_open(int key, SeekOp op, const Row& pos, std::int64_t pos_recno) {
  close_stream();
  stream_ = std::make_unique<Stream>();
  stream_->key = key;
  stream_->op = op;
  stream_->last_row = pos;
  stream_->last = pos_recno;
  stream_->size = 32;
  return kOk;
}

StoreCode PgFile::stream_step(const SqlRow*& row) {
  Stream& s = *stream_;
  row = nullptr;
  if (s.next >= s.batch.rows()) {
    if (s.exhausted) return kOk;
    if (const StoreCode c = fill_batch(); c != kOk) return c;
    if (s.batch.rows() == 0) return kOk;
  }
  row = &s.row.at(s.next++);
  return kOk;
}

void PgFile::close_stream() {
  stream_.reset();
  if (s_->ahead_owner == this) settle_ahead();
}

StoreCode PgFile::fill_batch() {
  Stream& s = *stream_;
  PgResult r;
  if (s.ahead && s_->ahead_owner == this) {
    s_->ahead_owner = nullptr;
    r = PgResult(PQgetResult(conn_));
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (!ok(r.r)) return fail(r.r);
  } else {
    std::vector<SqlValue> values;
    seek_values(s.key, s.op, s.last_row, s.last, s.size, values);
    PgParams p;
    bind_values(p, values);
    const StoreCode code = exec_prepared(
        seek_name('b', s.key, s.op), [&] { return seek_text(s.key, s.op, true, SeekRows::Bound); }, p, r);
    if (code != kOk) return code;
  }
  s.ahead = false;
  s.batch = std::move(r);
  s.next = 0;
  const int n = s.batch.rows();
  s.exhausted = n < s.size;
  if (n == 0) return kOk;
  fetch_row(PgRow(s.batch).at(n - 1), s.last_row, core_.seek_memo());
  s.last = s.batch.num(n - 1, 0);
  s.size = std::min<long>(s.size * 4, 4096);
  if (!s.exhausted) ask_ahead();
  return kOk;
}

void PgFile::ask_ahead() {
  Stream& s = *stream_;
  const std::string full = base_ + "." + seek_name('b', s.key, s.op);
  if (s_->ahead_owner || s_->copy_pending || !s_->prepared.count(full)) return;
  std::vector<SqlValue> values;
  seek_values(s.key, s.op, s.last_row, s.last, s.size, values);
  PgParams p;
  bind_values(p, values);
  if (PQsendQueryPrepared(conn_, full.c_str(), p.size(), p.data(), nullptr, nullptr, 0) != 1) return;
  s_->ahead_owner = this;
  s.ahead = true;
}

}  // namespace dt
