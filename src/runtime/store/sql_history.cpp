#include "runtime/store/sql_file.h"

#include <algorithm>
#include <deque>

#include "runtime/store/history.h"
#include "runtime/store/text_search.h"

namespace dt {

StoreCode SqlFile::read_before(std::int64_t recno, Row& before) {
  if (locks_rows()) {
    std::int64_t found = 0;
    const StoreCode code = run(SqlStmt::LockRow, {{recno}}, nullptr, &found, nullptr);
    if (code != kOk) return code;
    if (found == 0) return kRecordNotAvailable;
  }
  const StoreCode code = read_row(recno, before);
  return code == kRecordNotFound ? kRecordNotAvailable : code;
}

void SqlFile::bind_history_side(std::vector<SqlValue>& values, const Row* row, std::deque<std::string>& memo) const {
  const FileDef& def = core_.def();
  for (std::size_t f = 0; f < def.fields.size(); ++f) {
    if (def.fields[f].companion) continue;  // write_companion_history
    if (!row) {
      values.push_back({0, nullptr, false, true});
    } else if (def.fields[f].memo) {
      memo.push_back(SqlCore::memo_text((*row)[f].text));
      values.push_back({0, &memo.back()});
    } else if (def.fields[f].type == FieldType::String) {
      values.push_back({0, &(*row)[f].text});
    } else {
      values.push_back({(*row)[f].num});
    }
  }
}

StoreCode SqlFile::write_companion_history(std::int64_t id, const Row* before, const Row* after) {
  const bool b = before && !core_.companion_blank(*before), a = after && !core_.companion_blank(*after);
  if (!b && !a) return kOk;
  std::vector<SqlValue> values{{id}};
  for (const Row* row : {before, after})
    for (int c : core_.companions()) {
      if (!row) {
        values.push_back({0, nullptr, false, true});
        continue;
      }
      const FieldValue& v = (*row)[static_cast<std::size_t>(c)];
      if (core_.def().fields[static_cast<std::size_t>(c)].type == FieldType::String) values.push_back({0, &v.text});
      else values.push_back({v.num});
    }
  return run_list(SqlStmt::CompanionHistory, values, nullptr, nullptr);
}

StoreCode SqlFile::write_history(HistoryOp op, std::int64_t recno, const Row* before, const Row* after) {
  pending_ = HistoryRow{};
  // History ids follow one another: the writes of one file take theirs one at a time (a run
  // of writes keeps the lock to its end).
  StoreCode code = run_history_locked_ ? kOk : lock_writes("history");
  if (code != kOk) return code;
  run_history_locked_ = writes_run_;
  HistoryRow h;
  const std::int64_t now = history_now(hist_);
  h.at = history_time(now);
  h.station = hist_.station;
  h.run = hist_.run;
  h.op = op;
  h.recno = recno;
  const std::string op_name = history_op_name(op);
  std::deque<std::string> memo;  // the values point into it
  std::vector<SqlValue> values{
      {0, &h.at, true}, {0, &h.station, true}, {0, &h.run, true}, {0, &op_name, true}, {recno}};
  bind_history_side(values, before, memo);
  bind_history_side(values, after, memo);
  code = run_list(SqlStmt::HistoryInsert, values, nullptr, &h.id);
  if (code != kOk) return code;
  if (h.id == 0) return kIoError;
  code = write_companion_history(h.id, before, after);
  if (code != kOk) return code;
  const std::string oldest = history_time(now - static_cast<std::int64_t>(hist_.keep_days) * 86400);
  code = run(SqlStmt::HistoryPrune, {{0, &oldest, true}, {h.id - hist_.keep_rows + 1}, {kHistoryPruneStep}}, nullptr,
             nullptr, nullptr);
  if (code != kOk) return code;
  if (before) h.before = *before;
  if (after) h.after = *after;
  pending_ = std::move(h);
  return kOk;
}

// The same rows as write_history once a record, ids and times alike. One prune of up to a
// step a row takes what a prune a row would (the ids it may take only grow by one a row).
StoreCode SqlFile::write_add_history(std::span<const Row> rows, const std::vector<std::int64_t>& recnos) {
  pending_ = HistoryRow{};
  if (rows.empty()) return kOk;
  StoreCode code = run_history_locked_ ? kOk : lock_writes("history");
  if (code != kOk) return code;
  run_history_locked_ = writes_run_;
  std::int64_t last = 0;
  code = run(SqlStmt::HistoryLast, {}, nullptr, &last, nullptr);
  if (code != kOk) return code;
  const std::size_t per = 6 + 2 * core_.history_fields();
  // Rows a statement: as many as the engines' bound-value limits allow, 500 at most.
  const std::size_t chunk = std::max<std::size_t>(1, std::min<std::size_t>(500, 30000 / per));
  const std::string op_name = history_op_name(HistoryOp::Add);
  std::int64_t now = 0;
  std::string at;
  for (std::size_t from = 0; from < rows.size(); from += chunk) {
    const std::size_t n = std::min(chunk, rows.size() - from);
    std::deque<std::string> texts;  // the values point into it
    std::vector<SqlValue> values;
    values.reserve(n * per);
    for (std::size_t i = from; i < from + n; ++i) {
      now = history_now(hist_);
      at = history_time(now);
      texts.push_back(at);
      values.insert(values.end(), {{last + 1 + static_cast<std::int64_t>(i)},
                                   {0, &texts.back(), true},
                                   {0, &hist_.station, true},
                                   {0, &hist_.run, true},
                                   {0, &op_name, true},
                                   {recnos[i]}});
      bind_history_side(values, nullptr, texts);
      bind_history_side(values, &rows[i], texts);
    }
    code = run_history_rows(n, values);
    for (std::size_t i = from; code == kOk && i < from + n; ++i)
      code = write_companion_history(last + 1 + static_cast<std::int64_t>(i), nullptr, &rows[i]);
    if (code != kOk) return code;
  }
  const std::int64_t newest = last + static_cast<std::int64_t>(rows.size());
  const std::string oldest = history_time(now - static_cast<std::int64_t>(hist_.keep_days) * 86400);
  code = run(SqlStmt::HistoryPrune,
             {{0, &oldest, true},
              {newest - hist_.keep_rows + 1},
              {kHistoryPruneStep * static_cast<std::int64_t>(rows.size())}},
             nullptr, nullptr, nullptr);
  if (code != kOk) return code;
  pend_last_add(newest, at, recnos.back(), rows.back());
  return kOk;
}

// A batch's last add is what last_write() reports once the batch's transaction is done.
void SqlFile::pend_last_add(std::int64_t id, std::string at, std::int64_t recno, const Row& row) {
  HistoryRow h;
  h.id = id;
  h.at = std::move(at);
  h.station = hist_.station;
  h.run = hist_.run;
  h.op = HistoryOp::Add;
  h.recno = recno;
  h.after = row;
  pending_ = std::move(h);
}

// What write_add_history writes, put aside with the rows; the prune waits for flush_adds,
// which takes what the batches' prunes would have taken (its bounds only grow with them).
StoreCode SqlFile::stage_adds(std::span<const Row> rows, const std::vector<std::int64_t>& recnos) {
  pending_ = HistoryRow{};
  StoreCode code = run_history_locked_ ? kOk : lock_writes("history");
  if (code != kOk) return code;
  run_history_locked_ = writes_run_;
  const bool first = staged_ == 0;
  if (first) {
    // Nothing else writes the file while adds are put aside, so the ids count on from here.
    std::int64_t last = 0;
    code = run(SqlStmt::HistoryLast, {}, nullptr, &last, nullptr);
    if (code != kOk) return code;
    stage_next_id_ = last + 1;
  }
  std::vector<std::string> at(rows.size());
  std::int64_t now = 0;
  for (std::string& a : at) a = history_time(now = history_now(hist_));
  code = stage_rows(rows, recnos.data(), stage_next_id_, at, first);
  // The few with companion fields write theirs at once; rows of history the flush's prune
  // never writes lose theirs there.
  for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) {
    code = write_companion(recnos[i], rows[i], true);
    if (code == kOk) code = write_companion_history(stage_next_id_ + static_cast<std::int64_t>(i), nullptr, &rows[i]);
  }
  if (code != kOk) return code;
  const auto n = static_cast<std::int64_t>(rows.size());
  stage_next_id_ += n;
  staged_ += n;
  stage_oldest_ = history_time(now - static_cast<std::int64_t>(hist_.keep_days) * 86400);
  pend_last_add(stage_next_id_ - 1, at.back(), recnos.back(), rows.back());
  return kOk;
}

StoreCode SqlFile::flush_adds() {
  if (staged_ == 0) return kOk;
  const std::int64_t n = staged_;
  staged_ = 0;
  return move_staged(stage_oldest_, stage_next_id_ - hist_.keep_rows, kHistoryPruneStep * n, stage_next_id_ - n);
}

void SqlFile::history_done(StoreCode code) {
  last_ = code == kOk && pending_.id ? std::move(pending_) : HistoryRow{};
  pending_ = HistoryRow{};
}

}  // namespace dt
