// Record store against raw SQLite on the same files: navigation steps, reads, writes (ADD,
// PUT, DELETE, each one durable transaction) and the totals pass on 10k, 100k and 1M finds.
// Prints per-operation times and ratios.
//
//   digtally_bench [DIR] [SIZES...]     (default DIR $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench,
//                                        sizes 10000 100000 1000000)
//
// The files are a user's log (user_log.h), built once per size and cached in DIR. Added finds
// are deleted again (PUT leaves its one cent more on a hundred finds).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "cli/history_command.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/value/cp437.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::check;
using bench::time_ns;

// Reads the memo too, as the store would.
struct Raw : bench::RawFinds {
  Raw(sqlite3* d, const std::string& sql) : RawFinds(d, sql, true) {}
};

// One row of the printed table. Both times are nanoseconds per operation, and the ratio shown is
// store_ns / raw_ns, so a figure above 1 means the store took longer than the raw statement.
struct Line {
  const char* what;
  double store_ns, raw_ns;
};

bench::TimesBySize g_steps;  // per-step store times by size

void run_size(const std::filesystem::path& root, long n) {
  const auto dir = bench::user_files(root, n);
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  if (ctx.store.errorcode()) {
    std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
    std::exit(1);
  }
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "raw open");
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(db, 5000);

  // The cursor's own statements for FIN_BY_DATE (key 0): full-row Ge, Gt and Lt seeks.
  const bench::DateSeeks seeks = bench::date_seeks("m.\"NOTES\"");
  const std::string ge = seeks.ge, gt = seeks.gt, lt = seeks.lt;
  const std::string page = bench::with_limit(ge, 15);
  const std::string by_recno = ge.substr(0, ge.find(" WHERE ")) + " WHERE t.recno = ?1";

  std::mt19937 rng(7);
  auto random_date = [&] { return bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays); };
  std::vector<Line> lines;

  // SET at a key value and the first NEXT.
  Raw raw_ge(db, ge), raw_gt(db, gt), raw_lt(db, lt), raw_page(db, page), raw_get(db, by_recno);
  auto seek_raw = [&](Raw& r, std::int32_t date) {
    r.vals[0] = date;
    for (auto& t : r.texts) t.assign(20, '\x01');
    r.texts[0].resize(15);
    r.vals[4] = r.vals[5] = -9999999;
    r.vals[6] = 0;
    r.bind_self();
  };
  lines.push_back({"SET+first NEXT",
                   time_ns(2000,
                           [&] {
                             ctx.FINDS.clear(dt::ClearMode::Lowest);
                             ctx.FIN.DATE = random_date();
                             ctx.FINDS.set_at(dt::FIN_BY_DATE);
                             ctx.FINDS.next();
                           }),
                   time_ns(2000, [&] {
                     seek_raw(raw_ge, random_date());
                     raw_ge.run(1);
                   })});
  // NEXT and PREVIOUS steps.
  ctx.FINDS.set(dt::FIN_BY_DATE);
  ctx.FINDS.next();
  raw_gt.vals[0] = ctx.FIN.DATE;
  raw_gt.texts[0] = ctx.FIN.LOCATION.str();
  raw_gt.texts[1] = ctx.FIN.FIND.str();
  raw_gt.texts[2] = ctx.FIN.DETECTOR.str();
  raw_gt.vals[4] = ctx.FIN.DEPTH.scaled;
  raw_gt.vals[5] = ctx.FIN.VALUE.scaled;
  raw_gt.vals[6] = ctx.FINDS.pointer();
  lines.push_back({"NEXT", time_ns(5000, [&] { ctx.FINDS.next(); }), time_ns(5000, [&] {
                     raw_gt.bind_self();
                     raw_gt.run(1);
                   })});
  for (int i = 0; i < 7; ++i) raw_lt.vals[i] = raw_gt.vals[i];
  for (int i = 0; i < 3; ++i) raw_lt.texts[i] = raw_gt.texts[i];
  lines.push_back({"PREVIOUS", time_ns(5000, [&] { ctx.FINDS.previous(); }), time_ns(5000, [&] {
                     raw_lt.bind_self();
                     raw_lt.run(1);
                   })});
  lines.push_back({"15 NEXTs from a key value",
                   time_ns(500,
                           [&] {
                             ctx.FINDS.clear(dt::ClearMode::Lowest);
                             ctx.FIN.DATE = random_date();
                             ctx.FINDS.set_at(dt::FIN_BY_DATE);
                             for (int i = 0; i < 15; ++i) ctx.FINDS.next();
                           }),
                   time_ns(500, [&] {
                     seek_raw(raw_page, random_date());
                     raw_page.run(15);
                   })});
  lines.push_back({"GET by record number", time_ns(5000, [&] { ctx.FINDS.get(1 + static_cast<long>(rng() % n)); }),
                   time_ns(5000, [&] {
                     sqlite3_bind_int64(raw_get.st, 1, 1 + static_cast<long>(rng() % n));
                     raw_get.run(1);
                   })});

  // Writes: each one durable transaction. Added records are deleted again afterwards.
  std::vector<long> added;
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  const double add_store = time_ns(20, [&] {
    ctx.FIN.DATE = random_date();
    ctx.FIN.LOCATION = pick(bench::locations());
    ctx.FIN.FIND = pick(bench::items());
    ctx.FIN.DETECTOR = pick(bench::detectors());
    ctx.FIN.DEPTH.set_scaled(1 + static_cast<long>(rng() % 24));
    ctx.FIN.VALUE.set_scaled(static_cast<long>(rng() % 50000));
    ctx.FIN.NOTES = "Signal at the fence line   dug 6 inches";
    ctx.FINDS.add();
    added.push_back(ctx.FINDS.pointer());
  });
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* ins_memo = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO FIN VALUES(?1,?2,?3,?4,?5,?6,?7)", -1, &ins, nullptr), db, "prep");
  check(sqlite3_prepare_v2(db, "INSERT INTO FIN_NOTES VALUES(?1,'Signal at the fence line   dug 6 inches')", -1,
                           &ins_memo, nullptr),
        db, "prep");
  std::int64_t raw_recno = n + 1000000;
  std::vector<std::int64_t> raw_added;
  const double add_raw = time_ns(20, [&] {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(ins, 1, raw_recno);
    // The same kind of values as the store's ADD, so both land at random places in every key.
    dt::FixedString<15> loc(pick(bench::locations()));
    dt::FixedString<20> item(pick(bench::items()));
    dt::FixedString<20> det(pick(bench::detectors()));
    sqlite3_bind_int64(ins, 2, random_date());
    sqlite3_bind_text(ins, 3, loc.data(), 15, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, item.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, det.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 6, 1 + static_cast<long>(rng() % 24));
    sqlite3_bind_int64(ins, 7, static_cast<long>(rng() % 50000));
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqlite3_bind_int64(ins_memo, 1, raw_recno);
    sqlite3_step(ins_memo);
    sqlite3_reset(ins_memo);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    raw_added.push_back(raw_recno++);
  });
  lines.push_back({"ADD", add_store, add_raw});
  // The same ADD with a findspot (a row in the position table too), against the plain ADD.
  const double add_position = time_ns(20, [&] {
    ctx.FIN.DATE = random_date();
    ctx.FIN.LOCATION = pick(bench::locations());
    ctx.FIN.VALUE.set_scaled(static_cast<long>(rng() % 50000));
    ctx.FIN.LATITUDE.set_scaled(5220531000 + static_cast<long>(rng() % 1000000));
    ctx.FIN.LONGITUDE.set_scaled(12182000 + static_cast<long>(rng() % 1000000));
    ctx.FIN.ACCURACY.set_scaled(50);
    ctx.FIN.FIXED_BY = "gps";
    ctx.FINDS.add();
    added.push_back(ctx.FINDS.pointer());
  });
  ctx.FIN = dt::FinRecord{};
  lines.push_back({"ADD with a position (vs ADD)", add_position, add_store});
  double put_store = 0;
  {
    std::vector<long> targets;
    for (int i = 0; i < 100; ++i) targets.push_back(1 + static_cast<long>(rng() % n));
    std::size_t k = 0;
    put_store = time_ns(20, [&] {
      ctx.FINDS.get(targets[k++ % targets.size()]);
      if (ctx.store.errorcode()) return;  // a free slot
      ctx.FIN.VALUE.set_scaled(ctx.FIN.VALUE.scaled + 1);
      ctx.FINDS.put();
    });
  }
  sqlite3_stmt* upd = nullptr;
  check(sqlite3_prepare_v2(db, "UPDATE FIN SET VALUE = VALUE + 1 WHERE recno = ?1", -1, &upd, nullptr), db, "prep");
  const double put_raw = time_ns(20, [&] {
    sqlite3_bind_int64(raw_get.st, 1, 1 + static_cast<long>(rng() % n));
    raw_get.run(1);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(upd, 1, raw_get.vals[6]);
    sqlite3_step(upd);
    sqlite3_reset(upd);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  lines.push_back({"GET+PUT", put_store, put_raw});
  // DELETE of the finds ADD made, one by one (GET first, as a browse's Del has the record).
  {
    std::size_t k = 0;
    const double del_store = time_ns(static_cast<int>(added.size() / 5), [&] {
      ctx.FINDS.get(added[k++]);
      ctx.FINDS.del();
    });
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* del_memo = nullptr;
    check(sqlite3_prepare_v2(db, "DELETE FROM FIN WHERE recno = ?1", -1, &del, nullptr), db, "prep");
    check(sqlite3_prepare_v2(db, "DELETE FROM FIN_NOTES WHERE recno = ?1", -1, &del_memo, nullptr), db, "prep");
    std::size_t j = 0;
    const double del_raw = time_ns(static_cast<int>(raw_added.size() / 5), [&] {
      const std::int64_t r = raw_added[j++];
      sqlite3_bind_int64(raw_get.st, 1, r);
      raw_get.run(1);
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (sqlite3_stmt* st : {del, del_memo}) {
        sqlite3_bind_int64(st, 1, r);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    sqlite3_finalize(del);
    sqlite3_finalize(del_memo);
    lines.push_back({"GET+DELETE", del_store, del_raw});
  }
  // ADD reused free slots: give them back, so the next run finds the file as built.
  sqlite3_exec(db, "DELETE FROM free_slot WHERE recno > (SELECT max(recno) FROM FIN)", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  sqlite3_finalize(ins_memo);
  sqlite3_finalize(upd);

  // `digtally history` on the newest 1,000 writes of the file (after writes enough for them),
  // against the same rows through a plain statement.
  {
    std::vector<dt::HistoryRow> rows;
    dt::HistoryQuery q;
    q.limit = 1000;
    if (ctx.FINDS.history(q, rows) != dt::kOk) rows.clear();
    for (std::size_t i = rows.size(); i < 1000; ++i) {
      ctx.FINDS.get(1 + static_cast<long>(rng() % n));
      if (ctx.store.errorcode()) continue;
      ctx.FIN.VALUE.set_scaled(ctx.FIN.VALUE.scaled + 1);
      ctx.FINDS.put();
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    dt::cli::HistoryOptions o;
    o.files = {"finds"};
    o.limit = 1000;
    o.dir = dir;
    const double list_store = time_ns(1, [&] { (void)dt::cli::run_history(o, sink, sink); });
    std::fclose(sink);
    Raw raw_list(db, "SELECT * FROM history ORDER BY id DESC LIMIT 1000");
    const double list_raw = time_ns(1, [&] {
      while (sqlite3_step(raw_list.st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(raw_list.st); ++c) {
          volatile const unsigned char* t = sqlite3_column_text(raw_list.st, c);
          (void)t;
        }
      sqlite3_reset(raw_list.st);
    });
    lines.push_back({"history listing, newest 1,000 writes", list_store, list_raw});
  }

  // The totals pass.
  std::int64_t count = 0;
  const int pass_reps = n >= 1000000 ? 2 : 5;
  const double totals_pass = time_ns(pass_reps, [&] { count = ctx.FINDS.totals_pass({"DEPTH", "VALUE"}).count; });
  Raw raw_sum(db, "SELECT count(*), sum(DEPTH), sum(VALUE) FROM FIN");
  const double totals_raw = time_ns(pass_reps, [&] {
    sqlite3_step(raw_sum.st);
    sqlite3_reset(raw_sum.st);
  });
  lines.push_back({"totals pass (count, sum depth, value)", totals_pass, totals_raw});
  const double totals_kept = time_ns(200, [&] { ctx.FINDS.totals({"DEPTH", "VALUE"}); });
  lines.push_back({"kept totals (vs the raw pass)", totals_kept, totals_raw});
  // The same sum as a sequential NEXT pass, for comparison.
  const auto t0 = Clock::now();
  std::int64_t depth = 0;
  long seen = 0;
  ctx.FINDS.set(dt::FIN_BY_DATE);
  for (ctx.FINDS.next(); ctx.store.errorcode() == 0; ctx.FINDS.next(), ++seen) depth += ctx.FIN.DEPTH.scaled;
  ctx.FINDS.end_pass();
  (void)depth;  // the pass reads each record as a sum would; the sum itself is not shown
  const double next_pass_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

  std::printf("\n== %ld finds (%lld counted) ==\n%-40s %12s %12s %7s\n", n, static_cast<long long>(count), "operation",
              "store", "raw sqlite", "ratio");
  for (const auto& l : lines) {
    auto show = [](double ns) { return bench::show_ns(ns, 2); };
    std::printf("%-40s %12s %12s %6.2fx\n", l.what, show(l.store_ns).c_str(), show(l.raw_ns).c_str(),
                l.store_ns / l.raw_ns);
    g_steps[l.what][n] = l.store_ns;
  }
  std::printf("%-40s %12.1f ms (%ld records, NEXT by NEXT through BY_DATE)\n", "sequential pass", next_pass_ms, seen);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering sends each finished line out at once, even into a pipe, which matters when the
  // large sizes run for long.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path root = bench::cache_root(argc, argv);
  const std::vector<long> sizes = bench::sizes_from(argc, argv, {10000, 100000, 1000000});
  for (long n : sizes) run_size(root, n);
  // Growth compares the smallest size with the largest, so it needs at least two.
  if (sizes.size() > 1) bench::print_growth("largest/smallest per-step time", g_steps, 40);
  std::printf("\npeak memory (max RSS): %.1f MiB\n", static_cast<double>(bench::peak_kb()) / 1024.0);
}
