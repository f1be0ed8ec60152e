#pragma once
// What the benchmarks share: the six files of a made-up user's log (user_log.h), written
// straight into the store's own schema and cached between runs; the raw statement they
// measure the store against; the command line and the summary lines.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data/app_context.h"
#include "data/layouts.h"
#include "data/records.h"
#include "runtime/store/record_file.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/store/sqlite_dialect.h"
#include "runtime/store/store.h"
#include "runtime/store/tally_sql.h"
#include "runtime/value/cp437.h"
#include "user_log.h"

namespace bench {

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

inline void exec(sqlite3* db, const std::string& sql) {
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// The six files of a user's log of n finds (UserLog), written straight into the store's own
// schema in one transaction per file: FINDS.DAT's keys and kept totals are dropped for the
// load and made again once after it, as a bulk load should.
inline void build_user_files(const std::filesystem::path& dir, long n, std::size_t sites = 0) {
  std::filesystem::create_directories(dir);
  {
    dt::Store store(dir);
    dt::FinRecord fin;
    dt::LocRecord loc;
    dt::IteRecord ite;
    dt::DetRecord det;
    dt::DepRecord dep;
    dt::NamRecord nam;
    const std::pair<const dt::FileDef*, void*> files[] = {{&dt::FINDS_DAT, &fin},    {&dt::NAME_DAT, &nam},
                                                          {&dt::LOCATION_DAT, &loc}, {&dt::ITEM_DAT, &ite},
                                                          {&dt::DETECTOR_DAT, &det}, {&dt::DEPTH_DAT, &dep}};
    for (const auto& [def, buf] : files) {
      dt::RecordFile f(store, *def, buf);
      f.create();
      if (store.errorcode()) {
        std::fprintf(stderr, "create %s: %s\n", def->name, store.error().c_str());
        std::exit(1);
      }
    }
  }
  auto fill_lookup = [&](const char* file, const char* table, const char* col, std::size_t width,
                         const std::vector<std::string>& values) {
    sqlite3* db = nullptr;
    check(sqlite3_open((dir / file).c_str(), &db), db, "open");
    exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(
              db, (std::string("INSERT INTO \"") + table + "\"(recno, \"" + col + "\") VALUES(?1, ?2)").c_str(), -1,
              &ins, nullptr),
          db, "prepare");
    for (std::size_t i = 0; i < values.size(); ++i) {
      sqlite3_bind_int64(ins, 1, static_cast<std::int64_t>(i + 1));
      if (width == 0) {
        sqlite3_bind_int64(ins, 2, std::atol(values[i].c_str()));
      } else {
        std::string v = values[i];
        v.resize(width, ' ');
        sqlite3_bind_text(ins, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
      check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
  };
  fill_lookup("LOCATION.DAT", "LOC", "LOCATION", 15, UserLog(0, sites).location_list());
  fill_lookup("ITEM.DAT", "ITE", "FIND", 20, items());
  fill_lookup("DETECTOR.DAT", "DET", "DETECTOR", 20, detectors());
  std::vector<std::string> depths;
  for (int d = 1; d <= kMaxDepth; ++d) depths.push_back(std::to_string(d));
  fill_lookup("DEPTH.DAT", "DEP", "DEPTH", 0, depths);

  sqlite3* db = nullptr;
  check(sqlite3_open((dir / "FINDS.DAT").c_str(), &db), db, "open");
  exec(db, "BEGIN");
  // What is made again after the load: the keys, the kept totals' triggers and the text
  // index's triggers (on the record and on the memo table); the text index is filled once.
  std::vector<std::pair<std::string, std::string>> later;
  {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT type, name, sql FROM sqlite_schema WHERE type IN ('index', 'trigger') AND "
                             "tbl_name IN ('FIN', 'FIN_NOTES') AND sql IS NOT NULL",
                             -1, &s, nullptr),
          db, "schema");
    while (sqlite3_step(s) == SQLITE_ROW)
      later.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + " \"" +
                             reinterpret_cast<const char*>(sqlite3_column_text(s, 1)) + "\"",
                         reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
    sqlite3_finalize(s);
  }
  for (const auto& [what, sql] : later) exec(db, "DROP " + what);
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* memo = nullptr;
  sqlite3_stmt* slot = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO \"FIN\"(recno, \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", "
                           "\"VALUE\") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &ins, nullptr),
        db, "prepare");
  check(sqlite3_prepare_v2(db, "INSERT INTO \"FIN_NOTES\"(recno, \"NOTES\") VALUES(?1, ?2)", -1, &memo, nullptr), db,
        "prepare");
  check(sqlite3_prepare_v2(db, "INSERT INTO free_slot(recno) VALUES(?1)", -1, &slot, nullptr), db, "prepare");
  UserLog log(n, sites);
  dt::FinRecord f;
  std::int64_t recno = 0, prev = 0;
  while (log.next(recno, f)) {
    for (std::int64_t r = prev + 1; r < recno; ++r) {
      sqlite3_bind_int64(slot, 1, r);
      check(sqlite3_step(slot), db, "free slot");
      sqlite3_reset(slot);
    }
    prev = recno;
    sqlite3_bind_int64(ins, 1, recno);
    sqlite3_bind_int64(ins, 2, f.DATE);
    sqlite3_bind_text(ins, 3, f.LOCATION.data(), 15, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, f.FIND.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, f.DETECTOR.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 6, f.DEPTH.scaled);
    sqlite3_bind_int64(ins, 7, f.VALUE.scaled);
    check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
    std::string note = f.NOTES.str();
    while (!note.empty() && note.back() == ' ') note.pop_back();
    if (!note.empty()) {
      sqlite3_bind_int64(memo, 1, recno);
      sqlite3_bind_text(memo, 2, note.data(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
      check(sqlite3_step(memo), db, "memo");
      sqlite3_reset(memo);
    }
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(memo);
  sqlite3_finalize(slot);
  for (const auto& [what, sql] : later) exec(db, sql);
  {
    // The kept totals: the count and the sum of every other column.
    std::string fill = "INSERT INTO kept_totals SELECT ";
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('kept_totals')", -1, &s, nullptr), db, "kept");
    bool first = true;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const std::string c = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      fill += (first ? "" : ", ") + (c == "n" ? std::string("count(*)") : "coalesce(sum(\"" + c + "\"), 0)");
      first = false;
    }
    sqlite3_finalize(s);
    exec(db, "DELETE FROM kept_totals");
    exec(db, fill + " FROM \"FIN\"");
  }
  {
    // The kept tallies, as BUILD fills them.
    const dt::SqliteDialect dialect(dt::FINDS_DAT);
    const auto tallies = dialect.tallies();
    exec(db, "DELETE FROM tally");
    for (const std::string& s : tallies->fill()) exec(db, s);
  }
  exec(db, "INSERT INTO \"FIN_TEXT\"(\"FIN_TEXT\") VALUES('rebuild')");
  exec(db, "COMMIT");
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

inline bool store_takes(const std::filesystem::path& dir) {
  if (!std::filesystem::exists(dir / "FINDS.DAT")) return false;
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  return ctx.store.errorcode() == 0;
}

// The cached files of n finds under root, built when missing, made by an older log, or no
// longer taken by the store as they are (say its keys changed). Built in a child process,
// so building stays out of the caller's peak memory.
inline std::filesystem::path user_files(const std::filesystem::path& root, long n, std::size_t sites = 0) {
  const auto dir = root / ("log" + std::to_string(kLogVersion) + "-" + std::to_string(n) +
                           (sites ? "-sites" + std::to_string(sites) : std::string()));
  if (std::filesystem::exists(dir / "BUILT") && store_takes(dir)) return dir;
  std::filesystem::remove_all(dir);
  std::printf("building the log of %ld finds in %s ...\n", n, dir.c_str());
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    build_user_files(dir, n, sites);
    std::FILE* stamp = std::fopen((dir / "BUILT").c_str(), "w");
    if (stamp) std::fclose(stamp);
    _exit(stamp ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  std::printf("built in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return dir;
}

// The default cache of built files: $DIGTALLY_BENCH_CACHE, else /tmp/digtally-bench.
inline std::filesystem::path cache_root(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '\0') return argv[1];
  const char* env = std::getenv("DIGTALLY_BENCH_CACHE");
  return env && *env ? env : "/tmp/digtally-bench";
}

// Nanoseconds per call of op, best of a few rounds.
inline double time_ns(int reps, const std::function<void()>& op) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) op();
    best =
        std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps);
  }
  return best;
}

// A time in milliseconds from a millisecond up, else in microseconds with us_digits decimals.
inline std::string show_ns(double ns, int us_digits) {
  char b[32];
  if (ns >= 1e6) std::snprintf(b, sizeof b, "%.2f ms", ns / 1e6);
  else std::snprintf(b, sizeof b, "%.*f us", us_digits, ns / 1e3);
  return std::string(b);
}

// The sizes named after the first argument of the command line, or the defaults.
inline std::vector<long> sizes_from(int argc, char** argv, std::vector<long> defaults) {
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  return sizes.empty() ? defaults : sizes;
}

// Each step's time on the largest size over its time on the smallest.
using TimesBySize = std::map<std::string, std::map<long, double>>;
inline void print_growth(const char* title, const TimesBySize& times, int width) {
  std::printf("\n== %s (flat means about 1) ==\n", title);
  for (const auto& [what, by] : times)
    std::printf("%-*s %6.2fx\n", width, what.c_str(), by.rbegin()->second / by.begin()->second);
}

inline long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The store's own one-row Ge, Gt and Lt seeks through FIN_BY_DATE, the statements the raw
// yardsticks run; `with`, when given, picks the form whose text holds it (the one with the memo).
struct DateSeeks {
  std::string ge, gt, lt;
};
inline DateSeeks date_seeks(const char* with = nullptr) {
  const auto nav = dt::sqlite_navigation_sql(dt::FINDS_DAT);
  auto find_sql = [&](const char* cmp, const char* order) {
    for (const auto& q : nav)
      if ((!with || q.find(with) != std::string::npos) && q.find(std::string(") ") + cmp + " (") != std::string::npos &&
          q.find(std::string("ORDER BY ") + order) != std::string::npos && q.ends_with("LIMIT 1"))
        return q;
    std::fprintf(stderr, "no statement for %s\n", cmp);
    std::exit(1);
  };
  return {find_sql(">=", "t.\"DATE\", "), find_sql(">", "t.\"DATE\", "), find_sql("<", "t.\"DATE\" DESC")};
}

// A one-row seek made to read `rows` rows.
inline std::string with_limit(std::string q, int rows) {
  q.replace(q.rfind("LIMIT 1"), 7, "LIMIT " + std::to_string(rows));
  return q;
}

// A raw statement on the finds file through one key's index, the yardstick for the store:
// binds a full key position (DATE, LOCATION, FIND, DETECTOR, DEPTH, VALUE, recno), steps
// rows and reads every column the store reads.
struct RawFinds {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  bool read_memo = false;  // the eighth column, the memo, is read too
  RawFinds(sqlite3* d, const std::string& sql, bool memo = false) : db(d), read_memo(memo) {
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, sql.c_str());
  }
  RawFinds(const RawFinds&) = delete;
  RawFinds& operator=(const RawFinds&) = delete;
  ~RawFinds() { sqlite3_finalize(st); }
  std::int64_t vals[7] = {};  // DATE, -, -, -, DEPTH, VALUE, recno
  std::string texts[3];
  // Steps up to `rows` rows, keeping the last row as the next position.
  int run(int rows) {
    int got = 0;
    while (got < rows && sqlite3_step(st) == SQLITE_ROW) {
      vals[6] = sqlite3_column_int64(st, 0);
      vals[0] = sqlite3_column_int64(st, 1);
      for (int i = 0; i < 3; ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 2 + i));
        texts[i] = dt::utf8_to_cp437(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, 2 + i))));
      }
      vals[4] = sqlite3_column_int64(st, 5);
      vals[5] = sqlite3_column_int64(st, 6);
      if (read_memo) {
        volatile const unsigned char* memo = sqlite3_column_text(st, 7);
        (void)memo;
      }
      ++got;
    }
    sqlite3_reset(st);
    return got;
  }
  void bind(std::int64_t date, const std::string& t0, const std::string& t1, const std::string& t2, std::int64_t depth,
            std::int64_t value, std::int64_t recno) {
    sqlite3_bind_int64(st, 1, date);
    const std::string* t[] = {&t0, &t1, &t2};
    for (int i = 0; i < 3; ++i) {
      const std::string u = dt::cp437_to_utf8(*t[i]);
      sqlite3_bind_text(st, 2 + i, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(st, 5, depth);
    sqlite3_bind_int64(st, 6, value);
    sqlite3_bind_int64(st, 7, recno);
  }
  void bind_lowest(std::int64_t date) {
    bind(date, std::string(15, '\x01'), std::string(20, '\x01'), std::string(20, '\x01'), -999, -9999999, 0);
  }
  void bind_highest() {
    bind(INT32_MAX, std::string(15, '\xFE'), std::string(20, '\xFE'), std::string(20, '\xFE'), 999, 9999999, INT64_MAX);
  }
  // The row last read as the position.
  void bind_self() { bind(vals[0], texts[0], texts[1], texts[2], vals[4], vals[5], vals[6]); }
};

}  // namespace bench

namespace bench {

// The date report's detail lines from the sqlite3 shell: the report's columns in its key
// order (the key's own partial-index condition, so SQLite walks the index), each formatted as
// the report prints it: date as month/day/two-digit year with a space for the month's leading
// zero, depth in two places, money with "$" before the first digit and two decimals.
inline const char* kDateReportLinesSql =
    "SELECT printf('%2d/%s %s %s %s %2d  %8s', CAST(strftime('%m', 2378857.5 + \"DATE\") AS INTEGER), "
    "strftime('%d/', 2378857.5 + \"DATE\") || substr(strftime('%Y', 2378857.5 + \"DATE\"), 3), \"LOCATION\", \"FIND\", "
    "\"DETECTOR\", \"DEPTH\", "
    "'$' || (\"VALUE\" / 100) || '.' || printf('%02d', \"VALUE\" % 100)) FROM \"FIN\" WHERE "
    "(\"DATE\"<>0 OR \"LOCATION\"<>'               ' OR \"FIND\"<>'                    ' OR "
    "\"DETECTOR\"<>'                    ' OR \"DEPTH\"<>0 OR \"VALUE\"<>0) "
    "ORDER BY \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\", recno";

// The date report's columns as they are stored, in its order: what the shell prints raw.
inline const char* kDateReportColumnsSql =
    "SELECT \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\" FROM \"FIN\" WHERE "
    "(\"DATE\"<>0 OR \"LOCATION\"<>'               ' OR \"FIND\"<>'                    ' OR "
    "\"DETECTOR\"<>'                    ' OR \"DEPTH\"<>0 OR \"VALUE\"<>0) "
    "ORDER BY \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\", recno";

// The rows `digtally search WORD` prints, through the text index joined to the records and
// their notes, in the index's (date) order; the word as the last part of the text.
inline std::string search_rows_sql(const std::string& word) {
  return "SELECT t.\"DATE\", t.\"LOCATION\", t.\"FIND\", t.\"DETECTOR\", t.\"DEPTH\", t.\"VALUE\", m.\"NOTES\" "
         "FROM \"FIN_TEXT\" f CROSS JOIN \"FIN\" t ON t.recno = (f.rowid & 4294967295) LEFT JOIN \"FIN_NOTES\" m "
         "ON m.recno = t.recno WHERE \"FIN_TEXT\" MATCH '" +
         word + "' ORDER BY f.rowid";
}

inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The first line of a text file, without its line end.
inline std::string first_line(const std::filesystem::path& p) {
  std::string s;
  if (std::FILE* f = std::fopen(p.c_str(), "r")) {
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n' && c != '\r';) s += static_cast<char>(c);
    std::fclose(f);
  }
  return s;
}

// Whether the report's bytes hold the line (read in pieces: the report may be large).
inline bool file_holds(const std::filesystem::path& p, const std::string& line, std::size_t within = 1 << 16) {
  std::string head(within, '\0');
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  head.resize(std::fread(head.data(), 1, within, f));
  std::fclose(f);
  return head.find(line) != std::string::npos;
}

}  // namespace bench

namespace bench {
// The PostgreSQL schema that holds the user's log of n finds.
inline std::string pg_schema(long n) {
  return "digtally_bench_log" + std::to_string(kLogVersion) + "_" + std::to_string(n);
}
}  // namespace bench
