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

namespace {
constexpr long kFirstBatch = 32;  // rows: a browse page and more, yet cheap as one row
}  // namespace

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
  stream_->size = kFirstBatch;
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

StoreCode PgFile::read_batch(std::vector<SqlValue>& values, PgResult& r) {
  PgParams p;
  bind_values(p, values);
  return exec_prepared(
      seek_name('b', stream_->key, stream_->op),
      [&] { return seek_text(stream_->key, stream_->op, true, SeekRows::Bound); }, p, r);
}

// The first batch, a page, with its count written in: a count bound as a value leaves the
// server planning the statement anew at each execution (its plan for any count sorts the
// table), which costs a browse key many times the reading.
StoreCode PgFile::read_page(std::vector<SqlValue>& values, PgResult& r) {
  const Stream& s = *stream_;
  std::string sql = seek_text(s.key, s.op, true, SeekRows::Bound);
  const std::string bound = " LIMIT $" + std::to_string(values.size());
  if (sql.size() < bound.size() || sql.compare(sql.size() - bound.size(), bound.size(), bound) != 0)
    return read_batch(values, r);  // the count is not the last value here
  sql.replace(sql.size() - bound.size(), bound.size(), " LIMIT " + std::to_string(kFirstBatch));
  values.pop_back();
  PgParams p;
  bind_values(p, values);
  return exec_prepared(
      seek_name('b', s.key, s.op) + "p", [&] { return sql; }, p, r);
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
    const StoreCode code = s.size == kFirstBatch ? read_page(values, r) : read_batch(values, r);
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
  // A pass opened from an end or at a value goes on after the batch's last row.
  const bool forward = s.op == SeekOp::First || s.op == SeekOp::Ge || s.op == SeekOp::Gt;
  s.op = forward ? SeekOp::Gt : SeekOp::Lt;
  s.size = std::min<long>(s.size * 4, 4096);
  // A browse key reads one page and stops: a batch asked ahead of it would only be waited
  // for by the next statement. A pass that has read past its first batch is a long one.
  if (!s.exhausted && s.size > kFirstBatch * 4) ask_ahead();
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
