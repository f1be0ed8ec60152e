// The read path of both SQL engines, written once over the row an engine hands out: a seek
// that goes on from the last one as one pass, reads by number and key, the totals, tallies
// and history, and the decode of a row into a record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/store/sql_file.h"
#include "runtime/store/stored_text.h"
#include "runtime/store/text_search.h"

namespace dt {

// ---- row values ----

void SqlFile::blank_memo(Row& row) const { blank_field(row, core_.memo()); }

// A pass blanks the fields it does not read on every record, into rows it reuses: a field
// still blank from the record before (one character throughout, the first a blank) is left
// as it is.
void SqlFile::blank_field(Row& row, int field) const {
  FieldValue& v = row[static_cast<std::size_t>(field)];
  const auto width = static_cast<std::size_t>(core_.def().fields[static_cast<std::size_t>(field)].width);
  v.num = 0;
  // Comparing the text with itself shifted by one place proves all its characters equal: at width
  // 4, characters 1 to 3 are held against 0 to 2, so four blanks pass while "  a " fails and is
  // written anew. The size test comes first, so a row just resized, whose text is still empty,
  // gets its full width.
  if (v.text.size() == width &&
      (width == 0 || (v.text[0] == ' ' && v.text.compare(1, std::string::npos, v.text, 0, width - 1) == 0)))
    return;
  from_stored("", 0, width, v.text);
}

// The order of the values is that of the statement's parameters: key components, record number,
// limit, search. First and Last have no position to bind, and a negative key leaves the record
// number alone as the position. String values are pointers into `pos` and `match_`, so both must
// stay unchanged until the statement has taken them.
void SqlFile::seek_values(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, long limit,
                          std::vector<SqlValue>& out) const {
  out.clear();
  const bool positioned = op != SeekOp::First && op != SeekOp::Last;
  // Where the search has an order of its own, the whole position is one value made from the row
  // and its number, whatever the key.
  if (filtering_ && core_.def().text_order >= 0) {
    if (positioned) out.push_back({core_.text_position(pos, pos_recno)});
  } else if (positioned) {
    if (key >= 0)
      for (int c : core_.def().keys[static_cast<std::size_t>(key)]->components) {
        const FieldValue& v = pos[static_cast<std::size_t>(c)];
        if (core_.def().fields[static_cast<std::size_t>(c)].type == FieldType::String) out.push_back({0, &v.text});
        else out.push_back({v.num});
      }
    out.push_back({pos_recno});
  }
  if (limit) out.push_back({limit});
  if (filtering_) out.push_back({0, &match_, true});
}

// An engine prepares a statement once under its name, so two different texts must never share one.
// Names are built on first use and kept in a table sized once, which keeps the returned references
// valid. `kind` must be one of kKinds, and `key` may be -1, hence the + 1.
const std::string& SqlFile::seek_name(char kind, int key, SeekOp op) const {
  static constexpr std::string_view kKinds = "nfabe";
  const std::size_t keys = core_.def().keys.size() + 1;
  // Mixed-radix index: with two keys (`keys` is 3), kind 'f', key 0, an op of value 2, memo read
  // and no filter, it is ((1 * 3 + 1) * 6 + 2) * 2 * 2 = 104, and the name is "f1_2". An op of
  // value 6 or more would run into the slots of the next key.
  const std::size_t slot =
      ((((kKinds.find(kind) * keys + static_cast<std::size_t>(key + 1)) * 6 + static_cast<std::size_t>(op)) * 2 +
        (core_.seek_memo() ? 0 : 1)) *
       2) +
      (filtering_ ? 1 : 0);
  const std::size_t slots = kKinds.size() * keys * 6 * 2 * 2;
  // The second half of the table is for picks, which run other statements than a text search.
  if (seek_names_.empty()) seek_names_.resize(slots * 2);
  std::string& s = seek_names_[slot + (picked_ ? slots : 0)];
  if (s.empty()) {
    if (picked_) s += 'p';
    if (filtering_) s += 'x';
    s += kind;
    s += std::to_string(key + 1) + "_" + std::to_string(static_cast<int>(op));
    // A seek for the number alone reads no fields, so its name is the same with and without the
    // memo.
    if (kind != 'n' && !core_.seek_memo()) s += 'm';
  }
  return s;
}

// ---- seeks ----

StoreCode SqlFile::seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  const bool forward = op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt;
  // A pass goes on only from the record it last handed out, in the same key and direction; Ge, Le,
  // First and Last always start afresh.
  const bool continuing = pass_.armed && pass_.key == key && pass_.forward == forward &&
                          (op == SeekOp::Gt || op == SeekOp::Lt) && pass_.last == pos_recno;
  // A seek for the number alone may use an open pass but does not open one. When it cannot go on,
  // it runs its own statement and leaves the pass standing, while a read by row drops it.
  if (continuing && (pass_.open || row)) return seek_on(forward, pos, pos_recno, recno, row);
  if (row) end_stream();
  // Where each statement is a round trip (many rows to an insert), a read by row starts its
  // pass at once: a page is then one statement, not a first row and then the rest.
  if (row && (filtering_ ? streams_searches() : rows_per_insert() > 1))
    return seek_streamed(key, op, pos, pos_recno, recno, *row);
  seek_values(key, op, pos, pos_recno, 0, values_);
  bool found = false;
  const StoreCode code = call(
      seek_name(row ? 'f' : 'n', key, op), [&] { return seek_text(key, op, row != nullptr, SeekRows::One); }, values_,
      [&](const SqlRow& r) {
        found = true;
        recno = r.num(0);
        if (row) fetch_row(r, *row, core_.seek_memo());
        return false;
      },
      nullptr, false);
  if (code != kOk) return code;
  if (!found) return kRecordNotAvailable;
  // Only arms the pass: a single read costs one statement, and the stream is opened if the next
  // read goes on from this record.
  if (row) arm(key, forward, recno);
  return kOk;
}

// The second read in a row in one direction opens the pass; from then on it hands out rows.
StoreCode SqlFile::seek_on(bool forward, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) {
  if (!pass_.open) {
    if (const StoreCode c = stream_open(pass_.key, forward ? SeekOp::Gt : SeekOp::Lt, pos, pos_recno); c != kOk) {
      end_stream();
      return c;
    }
    pass_.open = true;
  }
  // A seek for the number alone leaves its row in `pending` and `last` as it was. With 7 handed
  // out last, it answers 9 and answers 9 again if repeated; the read by row from 7 then takes that
  // same 9 without another step.
  if (!pass_.pending) {
    const SqlRow* r = nullptr;
    const StoreCode c = stream_step(r);
    // A null row with kOk is the end of the pass. The pass is dropped there too, so a further seek
    // from the same position runs as a statement of its own.
    if (c != kOk || !r) {
      end_stream();
      return c != kOk ? c : kRecordNotAvailable;
    }
    pass_.pending = r;
  }
  recno = pass_.pending->num(0);
  if (row) {
    fetch_row(*pass_.pending, *row, core_.seek_memo());
    pass_.pending = nullptr;
    pass_.last = recno;
  }
  return kOk;
}

StoreCode SqlFile::seek_streamed(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno,
                                 Row& row) {
  const SqlRow* r = nullptr;
  StoreCode code = stream_open(key, op, pos, pos_recno);
  if (code == kOk) code = stream_step(r);
  // The stream may be open already when the first step fails or finds nothing, so it is closed
  // here; `pass_` is set only once a row has been decoded.
  if (code != kOk || !r) {
    end_stream();
    return code != kOk ? code : kRecordNotAvailable;
  }
  recno = r->num(0);
  fetch_row(*r, row, core_.seek_memo());
  pass_ = Pass{true, true, key, op == SeekOp::First || op == SeekOp::Ge || op == SeekOp::Gt, recno, nullptr};
  return kOk;
}

// `key` must be the index of a real key, as -1 is not handled here. The search is neither bound
// nor asked for, so a filter does not narrow this read, and the memo is decoded whatever
// set_seek_memo says. Of several equal rows the first answered is taken.
StoreCode SqlFile::get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  const auto k = static_cast<std::size_t>(key);
  values_.clear();
  for (int c : core_.def().keys[k]->components) {
    const FieldValue& v = probe[static_cast<std::size_t>(c)];
    if (core_.def().fields[static_cast<std::size_t>(c)].type == FieldType::String) values_.push_back({0, &v.text});
    else values_.push_back({v.num});
  }
  bool found = false;
  const StoreCode code = call(
      seek_name('e', key, SeekOp::First), [&] { return core_.equal_sql(k); }, values_,
      [&](const SqlRow& r) {
        found = true;
        recno = r.num(0);
        fetch_row(r, row);
        return false;
      },
      nullptr, false);
  if (code != kOk) return code;
  return found ? kOk : kRecordNotFound;
}

// Neither calls ready() nor ends the pass, so that read_before can use it inside a write's
// transaction; read() does both first.
StoreCode SqlFile::read_row(std::int64_t recno, Row& row) {
  const SqlValue v{recno};
  bool found = false;
  const StoreCode code = call(
      stmt_name(SqlStmt::Read), [&] { return core_.read_sql(); }, {&v, 1},
      [&](const SqlRow& r) {
        found = true;
        fetch_row(r, row);
        return false;
      },
      nullptr, false);
  if (code != kOk) return code;
  return found ? kOk : kRecordNotFound;
}

// ---- passes over many records ----

StoreCode SqlFile::totals_row(const std::string& sql, std::size_t sums, Totals& out, const std::string* query) {
  // The span's length, 1 or 0, decides whether the query is bound at all. Column 0 is the count
  // and the sums follow from column 1; a total over no records is still a row, so no row at all
  // counts as an error.
  const SqlValue v{0, query, true};
  bool found = false;
  const StoreCode code = call(
      {}, [&] { return sql; }, {&v, query ? 1U : 0U},
      [&](const SqlRow& r) {
        found = true;
        out.count = r.num(0);
        out.sums.assign(sums, 0);
        for (std::size_t i = 0; i < sums; ++i) out.sums[i] = r.num(static_cast<int>(i) + 1);
        return false;
      },
      nullptr, false);
  if (code != kOk) return code;
  return found ? kOk : kDatabaseError;
}

StoreCode SqlFile::tally_rows(const std::string& sql, bool text, int width, std::size_t sums,
                              std::vector<TallyRow>& out) {
  // Rows are appended as they arrive, so a failure midway leaves some in `out`; tally() clears
  // them.
  return call(
      {}, [&] { return sql; }, {},
      [&](const SqlRow& r) {
        TallyRow& t = out.emplace_back();
        if (text) {
          const std::string_view g = r.text(0);
          from_stored(g.data(), g.size(), static_cast<std::size_t>(width), t.group.text);
        } else {
          t.group.num = r.num(0);
        }
        t.count = r.num(1);
        for (std::size_t i = 0; i < sums; ++i) t.sums.push_back(r.num(static_cast<int>(i) + 2));
        return true;
      },
      nullptr, false);
}

std::int64_t SqlFile::kept_rows() {
  std::int64_t n = -1;
  const StoreCode code = call(
      {}, [&] { return core_.kept_rows_sql(); }, {},
      [&](const SqlRow& r) {
        n = r.num(0);
        return false;
      },
      nullptr, false);
  return code == kOk ? n : -1;
}

StoreCode SqlFile::history(const HistoryQuery& q, std::vector<HistoryRow>& out) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  out.clear();
  const SqlValue values[] = {{q.before_id}, {0, &q.since, true}, {0, &q.station, true}, {q.limit}};
  const int n = static_cast<int>(core_.def().fields.size());
  return call(
      "hist_sel", [&] { return core_.history_select_sql(); }, values,
      [&](const SqlRow& r) {
        HistoryRow& h = out.emplace_back();
        h.id = r.num(0);
        h.at = r.text(1);
        h.station = r.text(2);
        h.run = r.text(3);
        h.op = history_op_from(std::string(r.text(4))).value_or(HistoryOp::Add);
        h.recno = r.num(5);
        // The before fields come first, then as many after fields: with 3 fields the sides start
        // at kHistoryFieldsAt and 3 columns later. A null in a side's first column means the side
        // is absent, as the before of an add is, and its row stays empty.
        for (int side = 0; side < 2; ++side) {
          const int first = SqlCore::kHistoryFieldsAt + side * n;
          if (r.null(first)) continue;
          Row row(static_cast<std::size_t>(n));
          for (int f = 0; f < n; ++f) column_value(r, first + f, f, row[static_cast<std::size_t>(f)]);
          (side == 0 ? h.before : h.after) = std::move(row);
        }
        return true;
      },
      nullptr, false);
}

// ---- bulk load ----

StoreCode SqlFile::load(const std::vector<std::pair<std::int64_t, Row>>& batch) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  StoreCode code = begin();
  if (code != kOk) return code;
  // Taken before the next number is read, so no other station's add can use that number in
  // between.
  code = lock_writes("add");
  std::int64_t next = 0;
  if (code == kOk) code = run(SqlStmt::NextRecno, {}, nullptr, &next, nullptr);
  if (code == kOk && next == 1) code = drop_for_load();
  std::int64_t after = next;
  for (const auto& entry : batch) {
    if (code != kOk) break;
    // Numbers must rise and start at `next` or later: with `next` 5, the batch 5, 8, 7 fails at 7
    // because `after` is 9 by then. The check covers the whole batch before a row is written, and
    // finish() rolls back on failure.
    if (entry.first < after) code = kRecordNotAvailable;
    after = entry.first + 1;
  }
  if (code == kOk) code = load_rows(batch, next);
  return finish(code);
}

StoreCode SqlFile::load_rows(const std::vector<std::pair<std::int64_t, Row>>& batch, std::int64_t next) {
  StoreCode code = kOk;
  for (const auto& [recno, row] : batch) {
    // Each number skipped becomes a free slot: with `next` 5 and a record 8, slots 5, 6 and 7 are
    // put before the insert, and `next` becomes 9.
    for (; next < recno && code == kOk; ++next) code = run(SqlStmt::FreePut, {{next}}, nullptr, nullptr, nullptr);
    if (code == kOk) code = run(SqlStmt::Insert, {{recno}}, &row, nullptr, nullptr);
    if (code == kOk) code = write_memo(recno, row);
    if (code == kOk) code = write_companion(recno, row, true);
    if (code != kOk) return code;
    next = recno + 1;
  }
  return code;
}

// ---- reads of the record file's own ----

StoreCode SqlFile::read(std::int64_t recno, Row& row) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  return read_row(recno, row);
}

StoreCode SqlFile::tally(std::size_t t, std::vector<TallyRow>& out) {
  out.clear();
  const FileDef& def = core_.def();
  if (t >= def.tallies.size()) return kAccessDenied;
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  const FieldDef& f = def.fields[static_cast<std::size_t>(def.tallies[t].field)];
  // Only a group by the string field itself answers text; other groupings are read as numbers.
  const bool text = f.type == FieldType::String && def.tallies[t].group == TallyGroup::Field;
  const StoreCode code = tally_rows(core_.tallies()->select(t), text, f.width, def.kept_sums.size(), out);
  if (code != kOk) out.clear();
  return code;
}

bool SqlFile::set_seek_memo(bool on) {
  if (core_.memo() < 0) return true;
  if (on != core_.seek_memo()) {
    // An open pass has its columns laid out for the old setting, and decode_row counts columns by
    // the new one, so the pass must end before the switch.
    end_stream();
    core_.set_seek_memo(on);
  }
  return on;
}

StoreCode SqlFile::totals(std::span<const int> fields, bool kept, Totals& out) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  // The matches' own totals: one pass over the index's hits, each record by its number.
  if (filtering_) return totals_row(core_.text_totals_sql(fields, picked_), fields.size(), out, &match_);
  return totals_row(core_.totals_sql(fields, core_.use_kept(fields, kept)), fields.size(), out, nullptr);
}

StoreCode SqlFile::filter(const TextQuery* q) {
  if (const StoreCode c = ready(); c != kOk) return c;
  // Refused before anything changes, so the filter in force and the pass remain.
  if (q && !core_.has_text()) return kAccessDenied;
  end_stream();
  filtering_ = q != nullptr;
  picked_ = false;
  match_ = q ? core_.dialect().text_query(*q) : std::string();
  return kOk;
}

StoreCode SqlFile::filter_picked(const std::vector<std::int64_t>* recnos) {
  if (const StoreCode c = ready(); c != kOk) return c;
  end_stream();
  // A pick needs no text index, so has_text() is not asked. Null lifts whichever filter is in
  // force, a text search included, while an empty list still counts as a filter.
  filtering_ = picked_ = recnos != nullptr;
  match_ = recnos ? core_.dialect().picked_list(*recnos) : std::string();
  return kOk;
}

}  // namespace dt
