// Any typed words through the search query parser; a query it takes must be one that SQLite's
// FTS5 accepts as it stands (no syntax error, whatever the user typed).
#include <sqlite3.h>

#include <string>

#include "runtime/store/text_search.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

struct Db {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='unicode61 remove_diacritics 2');"
                 "INSERT INTO t VALUES('old mill race mercury dime caf\xc3\xa9')",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?", -1, &st, nullptr);
  }
  ~Db() {
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
};

}  // namespace

void search_query(const std::uint8_t* data, std::size_t size) {
  static Db db;  // one in-memory table for the whole run
  const std::string_view typed(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
  TextQuery q;
  const QueryProblem problem = parse_query(typed, q);
  if (problem != QueryProblem::None) return;
  fuzz_check(!q.terms.empty(), "a taken query asks for something");
  bool included = false;
  for (const TextTerm& t : q.terms) {
    fuzz_check(!t.words.empty(), "every term has a word");
    included = included || !t.exclude;
  }
  fuzz_check(included, "a taken query has a word that is not left out");
  const std::string match = fts5_match(q);
  (void)pg_tsquery(q);
  fuzz_check(db.st != nullptr, "the FTS5 table is there");
  sqlite3_reset(db.st);
  sqlite3_bind_text(db.st, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(db.st)) == SQLITE_ROW) {
  }
  fuzz_check(rc == SQLITE_DONE, "FTS5 takes the query the parser built");
}

}  // namespace dt::fuzz
