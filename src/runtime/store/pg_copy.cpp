// Bulk writes of the PostgreSQL file: COPY for a load and a rebuilt text index, and the adds
// of a batch put aside in a temporary table and moved in with one statement each.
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

// Escapes one value for COPY's text format, where a tab ends a field, a newline ends a row and a
// backslash opens an escape. A memo holding a line break thus goes out as a backslash and an n,
// and stays in its one row. Left bare, any of these would split the field or change its meaning.
void PgFile::copy_field(std::string& line, const std::string& v) {
  for (char ch : v) {
    switch (ch) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += ch;
    }
  }
}

// Runs one COPY from a buffer already in that text format. Without `wait` it returns once the data
// is handed over: the results are still unread, copy_pending says so, and kOk does not yet mean
// the server took the rows.
StoreCode PgFile::copy_in(const std::string& sql, const std::string& data, bool wait) {
  if (const StoreCode c = settle(); c != kOk) return c;
  PgResult r(PQexec(conn_, sql.c_str()));
  // The server refused the COPY itself (no such table or column), so no data may be sent.
  if (PQresultStatus(r.r) != PGRES_COPY_IN) return fail(r.r);
  if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1)
    return kDatabaseUnreachable;
  if (!wait) {
    s_->copy_pending = true;
    return kOk;
  }
  // libpq takes no new command until the results are read down to null, so the loop goes on past
  // an error and keeps its code.
  StoreCode code = kOk;
  while (PGresult* e = PQgetResult(conn_)) {
    PgResult rr(e);
    if (!ok(rr.r)) code = fail(rr.r);
  }
  return code;
}

// Rows go in faster with no index to keep up, so each index and each part of the text search is
// dropped first. After one failure the rest are skipped, and text_dropped_ stays as it was. Once
// it is set, load_rows leaves the words out.
StoreCode PgFile::drop_for_load() {
  StoreCode code = kOk;
  for (const SchemaObject& o : core_.objects())
    if ((o.kind == SchemaObject::Index || o.part == SqlPart::Text) && code == kOk) code = exec(dialect_.drop_sql(o));
  if (code == kOk) text_dropped_ = true;
  return code;
}

// Each table's lines are gathered first, because one connection runs one COPY at a time. `next` is
// the first number not yet accounted for, and the batch must ascend: with next 5 and records 5 and
// 8, numbers 6 and 7 go to the free table. It is passed by value, so the caller must move its own
// on for the next batch.
StoreCode PgFile::load_rows(const std::vector<std::pair<std::int64_t, Row>>& batch, std::int64_t next) {
  std::string rows, gaps, words, comp;
  for (const auto& [recno, row] : batch) {
    if (core_.has_companion() && !core_.companion_blank(row)) {
      comp += std::to_string(recno);
      copy_fields(comp, row, core_.companions());
      comp += '\n';
    }
    for (; next < recno; ++next) gaps += std::to_string(next) + "\n";
    next = recno + 1;
    if (core_.words_by_program() && !text_dropped_) {
      words += std::to_string(recno) + "\t" + std::to_string(core_.text_position(row, recno)) + "\t";
      copy_field(words, core_.words_of(row));
      words += "\n";
    }
    rows += std::to_string(recno);
    copy_columns(rows, row);
    rows += '\n';
  }
  StoreCode code = kOk;
  if (!rows.empty()) code = copy_in("COPY " + dialect_.table() + column_names() + " FROM STDIN", rows);
  if (code == kOk && !gaps.empty()) code = copy_in("COPY " + dialect_.free_table() + "(recno) FROM STDIN", gaps);
  if (code == kOk && !words.empty()) code = copy_in("COPY " + obj("_text") + "(recno, sort, words) FROM STDIN", words);
  if (code == kOk && !comp.empty()) {
    std::string cols = "(recno";
    for (int c : core_.companions()) cols += ", " + core_.column(c);
    code = copy_in("COPY " + core_.companion_table() + cols + ") FROM STDIN", comp);
  }
  return code;
}

void PgFile::copy_columns(std::string& line, const Row& row) { copy_fields(line, row, core_.columns()); }

// A tab goes before each field, so the caller writes the record number first and the newline last.
// The order of `fields` must be that of the COPY's column list, since COPY matches by position.
void PgFile::copy_fields(std::string& line, const Row& row, const std::vector<int>& fields) {
  for (int c : fields) {
    line += '\t';
    const FieldValue& v = row[static_cast<std::size_t>(c)];
    if (field(c).type == FieldType::String) {
      to_stored(c == memo_ ? SqlCore::memo_text(v.text) : v.text, scratch_);
      copy_field(line, scratch_);
    } else {
      line += std::to_string(v.num);
    }
  }
}

// Goes through core_.columns() as copy_columns does; the two must keep the same order.
std::string PgFile::column_names() const {
  std::string s = "(recno";
  for (int c : core_.columns()) s += ", " + core_.column(c);
  return s + ")";
}

// Makes the words again from the records, a page at a time, each scan given the last number read.
// With 4500 records the pages hold 2000, 2000 and 500, and an empty fourth ends the loop with kOk.
// The COPY waits until the scan's call has returned, as both use the one connection.
StoreCode PgFile::fill_words() {
  constexpr std::size_t kBatch = 2000;
  for (std::int64_t last = 0;;) {
    const SqlValue after{last};
    std::string data;
    Row row;
    std::size_t n = 0;
    StoreCode code = call(
        {}, [&] { return core_.scan_sql(kBatch); }, {&after, 1},
        [&](const SqlRow& r) {
          fetch_row(r, row);
          last = r.num(0);
          ++n;
          data += std::to_string(last) + "\t" + std::to_string(core_.text_position(row, last)) + "\t";
          copy_field(data, core_.words_of(row));
          data += "\n";
          return true;
        },
        nullptr, false);
    if (code != kOk || n == 0) return code;
    code = copy_in("COPY " + obj("_text") + "(recno, sort, words) FROM STDIN", data);
    if (code != kOk) return code;
  }
}

// The object's address makes the name its own, so files sharing a session do not share a stage.
// pg_temp keeps it from ever meaning a permanent table. The longest name, with 16 hex digits,
// takes 41 bytes with its end.
std::string PgFile::stage_table() const {
  char name[48];
  std::snprintf(name, sizeof name, "pg_temp.\"digtally_adds_%jx\"",
                static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(this)));
  return name;
}

// `recnos` and `at` run parallel to `rows`, and the history ids count up from first_id: 100 gives
// three rows 100, 101 and 102. ON COMMIT DROP needs an open transaction; outside one the table
// would be gone as soon as it was made. The words are staged as plain text and become a tsvector
// when moved.
StoreCode PgFile::stage_rows(std::span<const Row> rows, const std::int64_t* recnos, std::int64_t first_id,
                             std::span<const std::string> at, bool first) {
  const bool words = core_.words_by_program();
  std::string cols = "(recno";
  for (int c : cols_) cols += ", " + core_.column(c);
  cols += ", hid, at";
  if (words) cols += ", sort, words";
  cols += ")";
  if (first) {
    std::string make = "CREATE TEMP TABLE IF NOT EXISTS " + stage_table() + "(recno bigint";
    // "C" as the history's own column: the prune compares the times as it does.
    for (int c : cols_)
      make += ", " + core_.column(c) + (field(c).type == FieldType::String ? " text COLLATE \"C\"" : " bigint");
    make += ", hid bigint, at text COLLATE \"C\"";
    if (words) make += ", sort bigint, words text";
    if (const StoreCode code = exec(make + ") ON COMMIT DROP"); code != kOk) return code;
  }
  std::string data;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    data += std::to_string(recnos[i]);
    copy_columns(data, row);
    data += '\t' + std::to_string(first_id + static_cast<std::int64_t>(i)) + '\t';
    copy_field(data, at[i]);
    if (words) {
      data += '\t' + std::to_string(core_.text_position(row, recnos[i])) + '\t';
      copy_field(data, core_.words_of(row));
    }
    data += '\n';
  }
  // Not waited for, so a row the server refuses shows at a later call, not here.
  return copy_in("COPY " + stage_table() + cols + " FROM STDIN", data, false);
}

// The result carries its own quotes, so it is put into a statement as it is.
std::string PgFile::literal(const std::string& s) const {
  char* lit = PQescapeLiteral(conn_, s.c_str(), s.size());
  std::string out = lit ? lit : "''";
  if (lit) PQfreemem(lit);
  return out;
}

// Moves the stage into the records, the history and the words as one string of statements. Their
// order matters: the history insert counts the older rows before the prune takes them, and the
// companion history is cleared after both.
StoreCode PgFile::move_staged(const std::string& oldest, std::int64_t lowest, std::int64_t rows,
                              std::int64_t first_id) {
  const std::string from = " FROM " + stage_table();
  const std::string h = dialect_.history_table(), before = literal(oldest), low = std::to_string(lowest),
                    most = std::to_string(rows), first = std::to_string(first_id);
  std::string cols = "recno";
  for (int c : cols_) cols += ", " + core_.column(c);
  std::string sql = "INSERT INTO " + dialect_.table() + "(" + cols + ") SELECT " + cols + from + "; ";
  std::string hist = "INSERT INTO " + dialect_.history_table() + "(id, at, station, run, op, recno", vals;
  // An add has nothing before it, so the b_ columns are NULL and the a_ columns take the new
  // values. `hist` and `vals` must grow in step.
  for (const char* side : {"b_", "a_"})
    for (std::size_t f = 0; f < def_.fields.size(); ++f) {
      if (def_.fields[f].companion) continue;  // written with the rows (stage_adds)
      hist += ", " + SqlCore::quote(side + std::string(def_.fields[f].label));
      vals += side[0] == 'b' ? ", NULL" : ", " + core_.column(static_cast<int>(f));
    }
  // The prune looks at the oldest `rows` rows; those of them it would take among the new
  // ones are left out, and it runs over the older rows alone: the same rows stay.
  const std::string window = "(SELECT id FROM " + h + " WHERE id < " + first + " ORDER BY id LIMIT " + most + ")";
  // With first 100, most 10 and 7 older rows in the window, 3 places are left for the prune: of
  // the new ids, 100 to 102 are left out if too old or below `lowest`, and the others go in. With
  // 10 older rows no new one is left out.
  sql += hist + ") SELECT hid, at, " + literal(hist_.station) + ", " + literal(hist_.run) + ", " +
         literal(history_op_name(HistoryOp::Add)) + ", recno" + vals + from + " WHERE NOT (hid - " + first + " < " +
         most + " - (SELECT count(*) FROM " + window + " w) AND (at < " + before + " OR hid < " + low + ")); ";
  sql += "DELETE FROM " + h + " WHERE id IN " + window + " AND (at < " + before + " OR id < " + low + "); ";
  // The companion history was written for the adds before it was known which of them the history
  // would keep; those without a history row go here.
  if (core_.has_companion())
    sql += "DELETE FROM " + core_.companion_history_table() + " c WHERE c.id >= " + first +
           " AND NOT EXISTS (SELECT 1 FROM " + h + " x WHERE x.id = c.id); ";
  // New numbers have no words yet (a delete takes them out with the record), as load() counts on.
  if (core_.words_by_program())
    sql += "INSERT INTO " + obj("_text") + "(recno, sort, words) SELECT recno, sort, words::tsvector" + from + "; ";
  // The table lives until the commit, so it is emptied for the next batch, which would otherwise
  // move these rows again.
  return exec(sql + "TRUNCATE " + stage_table());
}

}  // namespace dt
