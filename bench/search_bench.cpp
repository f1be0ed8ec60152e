// The text search against the sqlite3 shell running the same FTS5 query: the first page of
// matches (15 finds in date order) for a rare word and for a word in about 10% of the finds,
// each further page, the totals of the matches, and what the index adds to the file.
//
//   digtally_search_bench [DIR] [SIZES...]   (default DIR $DIGTALLY_BENCH_CACHE or
//                                             /tmp/digtally-bench, size 1000000)
//
// The files are the user's log (user_log.h) with every note filled to its 100 characters:
// 4 lines of words, most from the log's own words, one in ten from a long tail, so that some
// words are rare. Built once per size and cached in DIR.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "runtime/store/text_search.h"

namespace {

using bench::check;
using bench::exec;
using bench::time_ns;

constexpr int kPage = 15;

std::string full_note(std::mt19937& rng) {
  static const char* words[] = {"found", "near",  "the",   "old",  "oak",    "fence", "line",     "by",
                                "path",  "after", "rain",  "deep", "signal", "iffy",  "tone",     "dug",
                                "with",  "Bill",  "plug",  "clay", "rocky",  "soil",  "corroded", "cleaned",
                                "up",    "nice",  "dated", "worn", "edge",   "under", "roots",    "two",
                                "feet",  "from",  "stump", "gate", "post",   "in",    "creek"};
  std::string box;
  for (int l = 0; l < 4; ++l) {
    std::string line;
    for (;;) {
      const std::string w = rng() % 10 == 0 ? "tok" + std::to_string(rng() % 200000) : words[rng() % std::size(words)];
      if (line.size() + (line.empty() ? 0 : 1) + w.size() > 25) break;
      line += (line.empty() ? "" : " ") + w;
    }
    line.resize(25, ' ');
    box += line;
  }
  return box;
}

// The log of n finds with full notes, its text index filled.
std::filesystem::path search_files(const std::filesystem::path& root, long n) {
  const auto dir = root / ("search" + std::to_string(bench::kLogVersion) + "-" + std::to_string(n));
  if (std::filesystem::exists(dir / "BUILT") && bench::store_takes(dir)) return dir;
  const auto log = bench::user_files(root, n);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::printf("filling the notes of %ld finds in %s ...\n", n, dir.c_str());
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& e : std::filesystem::directory_iterator(log))
    if (e.path().extension() == ".DAT") std::filesystem::copy_file(e.path(), dir / e.path().filename());
  sqlite3* db = nullptr;
  check(sqlite3_open((dir / "FINDS.DAT").c_str(), &db), db, "open");
  exec(db, "BEGIN");
  // The memo triggers would redo the index entry by entry: off for the load, one rebuild after.
  std::vector<std::string> later;
  {
    sqlite3_stmt* s = nullptr;
    check(
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'FIN_NOTES'",
                           -1, &s, nullptr),
        db, "schema");
    while (sqlite3_step(s) == SQLITE_ROW) {
      later.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
      exec(db, std::string("DROP TRIGGER ") + reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
  }
  exec(db, "DELETE FROM \"FIN_NOTES\"");
  sqlite3_stmt* recnos = nullptr;
  sqlite3_stmt* ins = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT recno FROM \"FIN\" ORDER BY recno", -1, &recnos, nullptr), db, "recnos");
  check(sqlite3_prepare_v2(db, "INSERT INTO \"FIN_NOTES\"(recno, \"NOTES\") VALUES(?1, ?2)", -1, &ins, nullptr), db,
        "ins");
  std::mt19937 rng(20261225);
  while (sqlite3_step(recnos) == SQLITE_ROW) {
    std::string note = full_note(rng);
    while (!note.empty() && note.back() == ' ') note.pop_back();
    sqlite3_bind_int64(ins, 1, sqlite3_column_int64(recnos, 0));
    sqlite3_bind_text(ins, 2, note.data(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(ins), db, "note");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(recnos);
  sqlite3_finalize(ins);
  for (const std::string& t : later) exec(db, t);
  exec(db, "INSERT INTO \"FIN_TEXT\"(\"FIN_TEXT\") VALUES('rebuild')");
  exec(db, "COMMIT");
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
  std::FILE* stamp = std::fopen((dir / "BUILT").c_str(), "w");
  if (stamp) std::fclose(stamp);
  std::printf("filled in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return dir;
}

// A word of the index in about `share` of the finds (closest), and one in 2..20 of them.
std::pair<std::string, long> word_near(sqlite3* db, double share, long n) {
  exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab USING fts5vocab(main, 'FIN_TEXT', 'row')");
  sqlite3_stmt* s = nullptr;
  const std::string sql = share > 0
                              ? "SELECT term, doc FROM vocab ORDER BY abs(doc - " +
                                    std::to_string(static_cast<long>(share * n)) + ") LIMIT 1"
                              : "SELECT term, doc FROM vocab WHERE doc BETWEEN 2 AND 20 AND term GLOB 'tok*' LIMIT 1";
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "vocab");
  std::pair<std::string, long> out;
  if (sqlite3_step(s) == SQLITE_ROW)
    out = {reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int64(s, 1)};
  sqlite3_finalize(s);
  return out;
}

// The first page the way the screen reads it: the search set, then 15 NEXTs from the start.
std::vector<long> first_page(dt::AppContext& ctx, const dt::TextQuery& q) {
  std::vector<long> rows;
  ctx.FINDS.search(&q);
  ctx.FINDS.set(dt::FIN_BY_DATE);
  for (int i = 0; i < kPage; ++i) {
    ctx.FINDS.next();
    if (ctx.store.errorcode()) break;
    rows.push_back(ctx.FINDS.pointer());
  }
  ctx.store.end_reads();
  return rows;
}

// The page after the one ending at (date, recno), as PgDn reads it.
long next_page(dt::AppContext& ctx, std::int32_t& date, long& recno) {
  ctx.FIN.DATE = date;
  ctx.FINDS.set_at(dt::FIN_BY_DATE, recno + 1);
  long got = 0;
  for (int i = 0; i < kPage; ++i) {
    ctx.FINDS.next();
    if (ctx.store.errorcode()) break;
    date = ctx.FIN.DATE;
    recno = ctx.FINDS.pointer();
    ++got;
  }
  ctx.store.end_reads();
  return got;
}

// Every match in date order, as `digtally search` reads them: how many.
long all_matches(dt::AppContext& ctx, const dt::TextQuery& q) {
  long n = 0;
  ctx.FINDS.search(&q);
  ctx.FINDS.set(dt::FIN_BY_DATE);
  for (ctx.FINDS.next(); ctx.store.errorcode() == 0; ctx.FINDS.next()) ++n;
  ctx.store.end_reads();
  ctx.FINDS.search(nullptr);
  return n;
}

// The same FTS5 query through the sqlite3 shell, process start to exit, best of 5.
double shell_ns(const std::filesystem::path& file, const std::string& sql) {
  const std::string cmd =
      "sqlite3 -readonly " + bench::shell_quoted(file.string()) + " " + bench::shell_quoted(sql) + " > /dev/null";
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "sqlite3 failed: %s\n", cmd.c_str());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double api_ns(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "api");
  const double ns = time_ns(20, [&] {
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) (void)sqlite3_column_text(s, c);
    }
    sqlite3_reset(s);
  });
  sqlite3_finalize(s);
  return ns;
}

long long table_bytes(sqlite3* db, const char* where) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, (std::string("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE ") + where).c_str(), -1,
                           &s, nullptr),
        db, "dbstat");
  long long b = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return b;
}

void run_size(const std::filesystem::path& root, long n) {
  const auto dir = search_files(root, n);
  const auto file = dir / "FINDS.DAT";
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  const auto common = word_near(db, 0.10, n);
  const auto rare = word_near(db, 0, n);
  const long long all = table_bytes(db, "1");
  const long long index = table_bytes(db, "name LIKE 'FIN_TEXT%'");
  std::printf(
      "\n== %ld finds, notes of 100 characters: FINDS.DAT %.0f MB, of it the text index %.0f MB (+%.0f%% over the "
      "rest) ==\n",
      n, all / 1e6, index / 1e6, 100.0 * index / static_cast<double>(all - index));

  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  if (ctx.store.errorcode()) {
    std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
    std::exit(1);
  }
  std::printf("%-34s %12s %12s %12s %9s %9s\n", "", "program", "sqlite3 api", "sqlite3 shell", "x api", "x shell");
  for (const auto& [word, docs] : {rare, common}) {
    dt::TextQuery q;
    dt::parse_query(word, q);
    const std::string match = dt::fts5_match(q);
    const std::string page_sql =
        "SELECT t.recno, t.\"DATE\", t.\"LOCATION\", t.\"FIND\", t.\"DETECTOR\", t.\"DEPTH\", t.\"VALUE\", m.\"NOTES\" "
        "FROM \"FIN_TEXT\" f "
        "CROSS JOIN \"FIN\" t ON t.recno = (f.rowid & 4294967295) LEFT JOIN \"FIN_NOTES\" m ON m.recno = t.recno WHERE "
        "\"FIN_TEXT\" "
        "MATCH '" +
        match + "' ORDER BY f.rowid LIMIT 15";
    const auto rows = first_page(ctx, q);
    const double first = time_ns(20, [&] { first_page(ctx, q); });
    const double first_api = api_ns(db, page_sql);
    const double first_shell = shell_ns(file, page_sql);
    char what[80];
    std::snprintf(what, sizeof what, "first page, '%s' (%ld finds)", word.c_str(), docs);
    std::printf("%-34s %12s %12s %12s %8.2fx %8.2fx\n", what, bench::show_ns(first, 0).c_str(),
                bench::show_ns(first_api, 0).c_str(), bench::show_ns(first_shell, 0).c_str(), first / first_api,
                first / first_shell);
    if (static_cast<long>(rows.size()) == kPage) {
      // 20 pages on from the first, each timed alone; the slowest and the mean.
      first_page(ctx, q);
      ctx.FINDS.get(rows.back());
      std::int32_t date = ctx.FIN.DATE;
      long recno = rows.back();
      double worst = 0, sum = 0;
      int pages = 0;
      for (; pages < 20; ++pages) {
        const auto t0 = std::chrono::steady_clock::now();
        const long got = next_page(ctx, date, recno);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ns);
        sum += ns;
        if (got < kPage) break;
      }
      std::printf("%-34s %12s  (slowest of %d: %s)\n", "  each further page, mean",
                  bench::show_ns(sum / std::max(pages, 1), 0).c_str(), pages, bench::show_ns(worst, 0).c_str());
    }
    const auto t0 = std::chrono::steady_clock::now();
    const dt::Totals t = ctx.FINDS.totals({"DEPTH", "VALUE"});
    std::printf(
        "%-34s %12s  (%lld finds)\n", "  count and totals of the matches",
        bench::show_ns(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count(), 0)
            .c_str(),
        static_cast<long long>(t.count));
    ctx.FINDS.search(nullptr);
  }
  // One short word typed over and over: each copy must not cost another pass over its matches.
  for (int copies : {1, 8}) {
    std::string typed;
    for (int i = 0; i < copies; ++i) typed.append(i == 0 ? "n" : " n");
    dt::TextQuery q;
    dt::parse_query(typed, q);
    long found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    found = all_matches(ctx, q);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    const std::string sql = "SELECT count(*) FROM \"FIN_TEXT\" WHERE \"FIN_TEXT\" MATCH '" + dt::fts5_match(q) + "'";
    char what[80];
    std::snprintf(what, sizeof what, "all matches, 'n' x %d (%ld finds)", copies, found);
    std::printf("%-34s %12s %12s\n", what, bench::show_ns(ns, 0).c_str(), bench::show_ns(api_ns(db, sql), 0).c_str());
  }
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const auto root = bench::cache_root(argc, argv);
  for (long n : bench::sizes_from(argc, argv, {1000000})) run_size(root, n);
  std::printf("\npeak RSS %ld KB\n", bench::peak_kb());
  return 0;
}
