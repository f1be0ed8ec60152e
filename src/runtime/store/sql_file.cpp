#include "runtime/store/sql_file.h"

#include <algorithm>
#include <deque>

#include "runtime/store/history.h"
#include "runtime/store/text_search.h"

namespace dt {

// ---- the shared algorithms ----

const char* SqlFile::stmt_name(SqlStmt id) {
  static constexpr const char* kNames[kSqlStmts] = {
      "read",     "ins",       "upd",       "del",       "memo_put", "memo_del", "free_take",  "next_recno",
      "free_put", "hold_get",  "hold_put",  "hold_drop", "lock_row", "hist_ins", "hist_prune", "text_put",
      "text_del", "hist_last", "new_recno", "comp_put",  "comp_del", "comp_hist"};
  return kNames[static_cast<std::size_t>(id)];
}

// A record's columns as bound values; the memo without its trailing blanks, where it is one.
void SqlFile::bind_columns(std::vector<SqlValue>& values, const Row& row, std::deque<std::string>& memo) const {
  for (int c : core_.columns()) {
    const FieldValue& v = row[static_cast<std::size_t>(c)];
    if (c == core_.memo()) {
      memo.push_back(SqlCore::memo_text(v.text));
      values.push_back({0, &memo.back()});
    } else if (core_.def().fields[static_cast<std::size_t>(c)].type == FieldType::String) {
      values.push_back({0, &v.text});
    } else {
      values.push_back({v.num});
    }
  }
}

StoreCode SqlFile::run_list(SqlStmt id, std::span<const SqlValue> values, const Row* row, std::int64_t* first,
                            bool* changed) {
  std::span<const SqlValue> bound = values;
  std::vector<SqlValue> all;
  std::deque<std::string> memo;
  if (row) {
    all.assign(values.begin(), values.end());
    bind_columns(all, *row, memo);
    bound = all;
  }
  bool got = false;
  // Every row is stepped to: a RETURNING statement writes as it is stepped to its end.
  return call(
      stmt_name(id), [&] { return sql_of(id); }, bound,
      [&](const SqlRow& r) {
        if (first && !got) *first = r.num(0);
        got = true;
        return true;
      },
      changed, id != SqlStmt::Read && id != SqlStmt::HistoryLast);
}

StoreCode SqlFile::run_history_rows(std::size_t n, std::span<const SqlValue> values) {
  return call(
      "hist_ins_" + std::to_string(n), [&] { return core_.history_rows_sql(n); }, values,
      [](const SqlRow&) { return true; }, nullptr, false);
}

std::string SqlFile::sql_of(SqlStmt id) const {
  switch (id) {
    case SqlStmt::Read: return core_.read_sql();
    case SqlStmt::Insert: return core_.insert_sql();
    case SqlStmt::Update: return core_.update_sql();
    case SqlStmt::Delete: return core_.delete_sql();
    case SqlStmt::MemoPut: return core_.memo_put_sql();
    case SqlStmt::MemoDelete: return core_.memo_delete_sql();
    case SqlStmt::FreeTake: return core_.free_take_sql();
    case SqlStmt::NextRecno: return core_.next_recno_sql();
    case SqlStmt::FreePut: return core_.free_put_sql();
    case SqlStmt::HoldOwner: return core_.hold_owner_sql();
    case SqlStmt::HoldPut: return core_.hold_put_sql();
    case SqlStmt::HoldDrop: return core_.hold_drop_sql();
    case SqlStmt::TextPut: return core_.dialect().text_put_sql();
    case SqlStmt::TextDelete: return core_.dialect().text_delete_sql();
    case SqlStmt::LockRow: return core_.lock_row_sql();
    case SqlStmt::HistoryInsert: return core_.history_insert_sql();
    case SqlStmt::HistoryPrune: return core_.history_prune_sql();
    case SqlStmt::HistoryLast: return core_.history_last_sql();
    case SqlStmt::NewRecno: return core_.new_recno_sql();
    case SqlStmt::CompanionPut: return core_.companion_put_sql();
    case SqlStmt::CompanionDelete: return core_.companion_delete_sql();
    case SqlStmt::CompanionHistory: return core_.companion_history_sql();
  }
  return {};
}

// A memo kept in a table of its own has a row only while it is not blank.
StoreCode SqlFile::write_memo(std::int64_t recno, const Row& row) {
  if (core_.memo() < 0 || core_.memo_in_row()) return kOk;
  const std::string m = SqlCore::memo_text(row[static_cast<std::size_t>(core_.memo())].text);
  if (m.empty()) return run(SqlStmt::MemoDelete, {{recno}}, nullptr, nullptr, nullptr);
  return run(SqlStmt::MemoPut, {{recno}, {0, &m}}, nullptr, nullptr, nullptr);
}

StoreCode SqlFile::write_companion(std::int64_t recno, const Row& row, bool fresh) {
  if (!core_.has_companion()) return kOk;
  if (core_.companion_blank(row))
    return fresh ? kOk : run(SqlStmt::CompanionDelete, {{recno}}, nullptr, nullptr, nullptr);
  std::vector<SqlValue> values{{recno}};
  for (int c : core_.companions()) {
    const FieldValue& v = row[static_cast<std::size_t>(c)];
    values.push_back(core_.def().fields[static_cast<std::size_t>(c)].type == FieldType::String ? SqlValue{0, &v.text}
                                                                                               : SqlValue{v.num});
  }
  return run_list(SqlStmt::CompanionPut, values, nullptr, nullptr);
}

// Adds of one file go one at a time, so two stations never take the same free slot or the
// same new number; a run of writes holds that lock to its end.
StoreCode SqlFile::lock_adds() {
  if (run_locked_) return kOk;
  StoreCode code = lock_writes("add");
  if (code == kOk) code = drop_my_hold();
  run_locked_ = code == kOk && writes_run_;
  return code;
}

// The lowest free slot, else the number after the highest (counted on inside a run); with
// free_left false the free slots are known to be used up.
StoreCode SqlFile::new_number(std::int64_t& got, bool& free_left) {
  got = 0;
  StoreCode code = free_left ? run(SqlStmt::FreeTake, {}, nullptr, &got, nullptr) : kOk;
  if (code != kOk || got) return code;
  free_left = false;
  if (run_next_ > 0) got = run_next_;
  else code = run(SqlStmt::NewRecno, {}, nullptr, &got, nullptr);
  if (code == kOk && writes_run_) run_next_ = got + 1;
  return code;
}

// Where the engine does not keep the text index itself, each write puts the words with it.
StoreCode SqlFile::write_words(std::int64_t recno, const Row& row) {
  if (!core_.words_by_program()) return kOk;
  const std::string words = core_.words_of(row);
  return run(SqlStmt::TextPut, {{recno}, {core_.text_position(row, recno)}, {0, &words, true}}, nullptr, nullptr,
             nullptr);
}

StoreCode SqlFile::insert(const Row& row, std::int64_t& recno) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = lock_adds();
  std::int64_t got = 0;
  bool free_left = true;
  if (code == kOk) code = new_number(got, free_left);
  if (code == kOk) code = insert_rows({&row, 1}, &got);
  if (code == kOk) code = write_words(got, row);
  if (code == kOk) code = write_history(HistoryOp::Add, got, nullptr, &row);
  code = end(code);
  history_done(code);
  if (code == kOk) {
    recno = got;
    held_ = 0;
  }
  return code;
}

// Where statements are round trips many rows go in one, so a batch costs a few and the kept
// totals' statement trigger runs once a chunk (once a row, inside one transaction, it piles up
// versions of the one totals row and slows down with every row).
StoreCode SqlFile::insert_rows(std::span<const Row> rows, const std::int64_t* recnos) {
  const std::size_t chunk = rows_per_insert();
  StoreCode code = kOk;
  if (chunk <= 1) {
    for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) {
      code = run(SqlStmt::Insert, {{recnos[i]}}, &rows[i], nullptr, nullptr);
      if (code == kOk) code = write_memo(recnos[i], rows[i]);
      if (code == kOk) code = write_companion(recnos[i], rows[i], true);
    }
    return code;
  }
  std::vector<SqlValue> values;
  std::deque<std::string> memo;  // the values point into it
  for (std::size_t from = 0; code == kOk && from < rows.size(); from += chunk) {
    const std::size_t n = std::min(chunk, rows.size() - from);
    values.clear();
    memo.clear();
    for (std::size_t i = from; i < from + n; ++i) {
      values.push_back({recnos[i]});
      bind_columns(values, rows[i], memo);
    }
    code = call(
        "ins_" + std::to_string(n), [&] { return core_.insert_rows_sql(n); }, values,
        [](const SqlRow&) { return true; }, nullptr, false);
    for (std::size_t i = from; code == kOk && i < from + n; ++i) {
      code = write_memo(recnos[i], rows[i]);
      if (code == kOk) code = write_companion(recnos[i], rows[i], true);
    }
  }
  return code;
}

StoreCode SqlFile::insert_many(std::span<const Row> rows, std::vector<std::int64_t>& recnos) {
  recnos.clear();
  if (rows.empty()) return kOk;
  if (const StoreCode c = usable(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = lock_adds();
  bool free_left = true;  // one look at the free slots once they are used up
  std::int64_t next = 0;  // past them the batch counts on, in a run or not
  for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) {
    std::int64_t got = next;
    if (next == 0) code = new_number(got, free_left);
    if (!free_left) next = got + 1;
    recnos.push_back(got);
  }
  if (code == kOk && writes_run_ && next > 0) run_next_ = next;
  if (code == kOk && stages_adds()) {
    code = stage_adds(rows, recnos);
    if (code == kOk && !writes_run_) code = flush_adds();
  } else if (code == kOk) {
    code = insert_rows(rows, recnos.data());
    for (std::size_t i = 0; code == kOk && i < rows.size(); ++i) code = write_words(recnos[i], rows[i]);
    if (code == kOk) code = write_add_history(rows, recnos);
  }
  code = end(code);
  history_done(code);
  if (code != kOk) {
    recnos.clear();
    return code;
  }
  held_ = 0;
  return kOk;
}

StoreCode SqlFile::begin_writes() {
  if (const StoreCode c = usable(); c != kOk) return c;
  if (writes_run_) return kAccessDenied;
  end_stream();
  end_run();
  const StoreCode code = begin_run();
  writes_run_ = code == kOk;
  return code;
}

StoreCode SqlFile::end_writes(bool commit) {
  if (!writes_run_) return kRecordNotAvailable;
  end_stream();
  // ready(): adds put aside on a connection since lost are gone, not to be written on a new one.
  const StoreCode code = commit ? ready() : kOk;
  end_run();
  if (code != kOk) {
    (void)end_run_writes(false);
    return code;
  }
  return end_run_writes(commit);
}

StoreCode SqlFile::ready() {
  const StoreCode code = usable();
  return code == kOk ? flush_adds() : code;
}

StoreCode SqlFile::update(std::int64_t recno, const Row& row) { return change(recno, &row); }
StoreCode SqlFile::remove(std::int64_t recno) { return change(recno, nullptr); }

// PUT (with the row) or DELETE: the record as it was read for the history in the write's
// transaction, which also lets go of this station's hold.
StoreCode SqlFile::change(std::int64_t recno, const Row* row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = start();
  if (code != kOk) return code;
  code = drop_my_hold();
  Row before;
  if (code == kOk) code = read_before(recno, before);
  bool changed = false;
  if (code == kOk) code = run(row ? SqlStmt::Update : SqlStmt::Delete, {{recno}}, row, nullptr, &changed);
  if (code == kOk && !changed) code = kRecordNotAvailable;
  if (code == kOk) code = row ? write_parts(recno, *row) : remove_parts(recno);
  if (code == kOk) code = write_history(row ? HistoryOp::Change : HistoryOp::Delete, recno, &before, row);
  code = end(code);
  history_done(code);
  if (code == kOk) held_ = 0;
  return code;
}

// What a record has besides its row: the memo's own row, the companion row, the words.
StoreCode SqlFile::write_parts(std::int64_t recno, const Row& row) {
  StoreCode code = write_memo(recno, row);
  if (code == kOk) code = write_companion(recno, row, false);
  return code == kOk ? write_words(recno, row) : code;
}

// A deleted record's memo and words go with it, and its number becomes a free slot (its
// companion row goes by the file's own trigger).
StoreCode SqlFile::remove_parts(std::int64_t recno) {
  StoreCode code = kOk;
  if (core_.memo() >= 0 && !core_.memo_in_row()) code = run(SqlStmt::MemoDelete, {{recno}}, nullptr, nullptr, nullptr);
  if (code == kOk) code = run(SqlStmt::FreePut, {{recno}}, nullptr, nullptr, nullptr);
  if (code == kOk && core_.words_by_program()) code = run(SqlStmt::TextDelete, {{recno}}, nullptr, nullptr, nullptr);
  return code;
}

// A mark of another station counts while that station lives; force clears it regardless.
StoreCode SqlFile::try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  if (writes_run_) return kAccessDenied;  // its own transaction would end the run's
  end_stream();
  StoreCode code = begin();
  if (code != kOk) return code;
  code = lock_writes("hold");
  std::int64_t owner = 0;
  if (code == kOk) code = run(SqlStmt::HoldOwner, {{recno}}, nullptr, &owner, nullptr);
  if (code == kOk && owner != 0 && owner != station_ && !force) {
    bool alive = false;
    code = station_alive(owner, alive);
    if (code == kOk && alive) {
      rollback();
      result = HoldResult::HeldElsewhere;
      return kOk;
    }
  }
  if (code == kOk) code = drop_my_hold();
  if (code == kOk) code = run(SqlStmt::HoldPut, {{recno}, {station_}}, nullptr, nullptr, nullptr);
  if (code == kOk) code = read_row(recno, row);
  code = finish(code);
  if (code == kOk) {
    held_ = recno;
    result = HoldResult::Acquired;
  }
  return code;
}

StoreCode SqlFile::release_hold() {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  if (!held_) return kRecordNotAvailable;
  if (const StoreCode c = check_replaced(); c != kOk) return c;
  const StoreCode code = drop_my_hold();
  if (code == kOk) held_ = 0;
  return code;
}

}  // namespace dt
