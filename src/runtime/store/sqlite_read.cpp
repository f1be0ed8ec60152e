// How the SQLite file runs the shared statements: each prepared once, bound, stepped; a pass
// steps one open statement.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/store/busy_wait.h"
#include "runtime/store/sqlite_codes.h"
#include "runtime/store/sqlite_file.h"
#include "runtime/store/stored_text.h"

namespace dt {

sqlite3_stmt* SqliteFile::prepare(SqliteStmt& st, MakeSql make_sql, StoreCode& code) {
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

// The stream goes first: stream_ borrows a statement that stmts_ owns, and would dangle once that
// one is finalized.
void SqliteFile::finalize_all() {
  end_stream();
  for (auto& [name, st] : stmts_) st.finalize();
}

void SqliteFile::bind_values(sqlite3_stmt* s, std::span<const SqlValue> values) {
  int idx = 1;
  for (const SqlValue& v : values) {
    if (v.null) {
      sqlite3_bind_null(s, idx++);
    } else if (v.text) {
      const std::string* t = v.text;
      // scratch_ is overwritten by the next text value, hence SQLITE_TRANSIENT below: SQLite
      // copies the bytes while they are still there.
      if (!v.raw) to_stored(*v.text, scratch_), t = &scratch_;
      sqlite3_bind_text(s, idx++, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(s, idx++, v.num);
    }
  }
}

// An empty name compiles the text for this one call; any other name reuses the entry in stmts_.
// When `each` returns false the call ends early with kOk and leaves `changed` untouched.
StoreCode SqliteFile::call(const std::string& name, MakeSql sql, std::span<const SqlValue> values, EachRow each,
                           bool* changed, bool /*write*/) {
  StoreCode code;
  SqliteStmt once;
  sqlite3_stmt* s = nullptr;
  if (!name.empty()) {
    s = prepare(stmts_[name], sql, code);
  } else {
    const std::string text = sql();
    const int rc = sqlite3_prepare_v2(db_, text.c_str(), -1, &once.s_, nullptr);
    s = once.s_;
    code = rc == SQLITE_OK ? kOk : fail(rc);
  }
  if (!s) return code;
  SqliteReset guard{s};
  bind_values(s, values);
  int rc = 0;
  const SqliteRow row(s);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    if (!each(row)) return kOk;
  if (rc != SQLITE_DONE) return fail(rc);
  if (changed) *changed = sqlite3_changes(db_) > 0;
  return kOk;
}

StoreCode SqliteFile::stream_open(int key, SeekOp op, const Row& pos, std::int64_t pos_recno) {
  StoreCode code;
  sqlite3_stmt* s = prepare(
      stmts_[seek_name('a', key, op)], [&] { return seek_text(key, op, true, SeekRows::All); }, code);
  if (!s) return code;
  // The last pass may have left this statement in mid-step, and SQLite refuses to bind to one that
  // has not been reset.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  seek_values(key, op, pos, pos_recno, 0, stream_values_);
  bind_values(s, stream_values_);
  stream_ = s;
  return kOk;
}

// The end of the pass is kOk with a null `row`. The row handed out is the one stream_row_ object,
// so it holds only until the next step.
StoreCode SqliteFile::stream_step(const SqlRow*& row) {
  const int rc = sqlite3_step(stream_);
  row = rc == SQLITE_ROW ? &stream_row_ : nullptr;
  stream_row_ = SqliteRow(stream_);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? kOk : fail(rc);
}

void SqliteFile::close_stream() {
  if (stream_) sqlite3_reset(stream_);
  stream_ = nullptr;
}

}  // namespace dt
