// The browse engine's keys on the virtual screen against the same work as raw SQLite
// queries, on 10k, 100k and 1M finds. A scripted console feeds the keys and moves its clock
// past the half-second type-ahead wait, so what is timed is the engine's own work: from the
// moment a key is taken to the next key wait.
//
//   digtally_browse_bench [DIR] [SIZES...]   (default DIR $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench,
//                                            sizes 10000 100000 1000000)
//
// The files are a user's log (user_log.h), built once per size and cached in DIR.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "finds/browses.h"
#include "procedures.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/value/cp437.h"
#include "runtime/value/format.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::check;
using bench::time_ns;

// Plays keys; never reports a key waiting, so every key runs to its end (a search included)
// with the clock moved past the type-ahead wait. Notes when each key was taken and when the
// engine next waited.
class BenchConsole : public dt::Console {
 public:
  struct Step {
    int key;
    const char* label;  // null: not measured
  };
  std::deque<Step> script;
  std::map<std::string, std::vector<double>> ns;  // per label
  Clock::time_point opened;
  double open_ns = -1;

  void present(const dt::CellGrid&, int, int, bool) override {}
  bool key_waiting() override { return false; }
  int read_key() override {
    const auto now = Clock::now();
    if (open_ns < 0) open_ns = std::chrono::duration<double, std::nano>(now - opened).count();
    if (label_) ns[label_].push_back(std::chrono::duration<double, std::nano>(now - taken_).count());
    label_ = nullptr;
    if (script.empty()) return dt::key::CtrlEsc;
    const Step s = script.front();
    script.pop_front();
    label_ = s.label;
    taken_ = Clock::now();
    return s.key;
  }
  bool wait_key(int hundredths) override {
    clock_ += hundredths;
    return false;
  }
  void beep() override {}
  std::int32_t today() override { return 82540; }
  std::int32_t clock() override { return clock_; }

 private:
  const char* label_ = nullptr;
  Clock::time_point taken_;
  std::int32_t clock_ = 9 * 360000;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using Raw = bench::RawFinds;

std::string date_keys(std::int32_t day) {
  std::string s = dt::format_date(day);
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

struct Figure {
  const char* what;
  double engine_ns, engine_max_ns, raw_ns;
};
bench::TimesBySize g_by_size;

void run_size(const std::filesystem::path& root, long n) {
  const auto dir = bench::user_files(root, n);
  std::mt19937 rng(7);
  auto random_date = [&] { return bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays); };
  const int reps = 200;

  // --- the engine: one browse run playing every key ---------------------------------------
  BenchConsole con;
  using namespace dt::key;
  for (int i = 0; i < reps; ++i) con.script.push_back({PgDn, "PgDn"});
  for (int i = 0; i < reps; ++i) con.script.push_back({PgUp, "PgUp"});
  con.script.push_back({CtrlPgUp, nullptr});
  for (int i = 0; i < 14; ++i) con.script.push_back({Down, nullptr});  // the bar to the last row
  for (int i = 0; i < reps; ++i) con.script.push_back({Down, "Down at the page end"});
  for (int i = 0; i < reps; ++i) {
    con.script.push_back({CtrlPgDn, "Ctrl+PgDn"});
    con.script.push_back({CtrlPgUp, "Ctrl+PgUp"});
  }
  for (int i = 0; i < reps; ++i) {
    const std::string typed = date_keys(random_date());
    for (std::size_t j = 0; j + 1 < typed.size(); ++j)
      con.script.push_back({static_cast<unsigned char>(typed[j]), nullptr});
    con.script.push_back({static_cast<unsigned char>(typed.back()), "locator search"});
    con.script.push_back({CtrlPgUp, nullptr});  // empties the locator
  }
  {
    dt::Screen screen(con);
    dt::AppContext ctx;
    ctx.console = &con;
    ctx.screen = &screen;
    ctx.store.set_directory(dir);
    ctx.FINDS.share();
    if (ctx.store.errorcode()) {
      std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
      std::exit(1);
    }
    // A first run warms the file's pages as the raw yardstick's own warm-up does.
    BenchConsole warm;
    {
      dt::Screen ws(warm);
      ctx.screen = &ws;
      ctx.console = &warm;
      dt::SHO_DATE(ctx);
    }
    ctx.console = &con;
    ctx.screen = &screen;
    con.opened = Clock::now();
    dt::SHO_DATE(ctx);
  }
  std::vector<double> opens;
  for (int i = 0; i < 5; ++i) {
    BenchConsole again;
    dt::Screen screen(again);
    dt::AppContext ctx;
    ctx.console = &again;
    ctx.screen = &screen;
    ctx.store.set_directory(dir);
    ctx.FINDS.share();
    again.opened = Clock::now();
    dt::SHO_DATE(ctx);
    opens.push_back(again.open_ns);
  }

  // --- the yardstick: the same rows by raw queries ----------------------------------------
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "raw open");
  const bench::DateSeeks seeks = bench::date_seeks();
  const std::string ge = seeks.ge, gt = seeks.gt, lt = seeks.lt;
  Raw page_ge(db, bench::with_limit(ge, 15)), page_gt(db, bench::with_limit(gt, 15)),
      page_lt(db, bench::with_limit(lt, 15)), one_gt(db, gt);
  Raw sums(db, "SELECT count(*), sum(DEPTH), sum(VALUE) FROM FIN");
  auto scan = [&] {
    sqlite3_step(sums.st);
    sqlite3_reset(sums.st);
  };
  const double raw_scan = time_ns(n >= 1000000 ? 2 : 5, scan);
  const double raw_open = time_ns(n >= 1000000 ? 2 : 5, [&] {
    scan();
    page_ge.bind_lowest(INT32_MIN);
    page_ge.run(15);
  });
  page_ge.bind_lowest(INT32_MIN);
  page_ge.run(15);
  for (int i = 0; i < 7; ++i) page_gt.vals[i] = page_ge.vals[i];
  for (int i = 0; i < 3; ++i) page_gt.texts[i] = page_ge.texts[i];
  const double raw_pgdn = time_ns(reps, [&] {
    page_gt.bind_self();
    page_gt.run(15);
  });
  for (int i = 0; i < 7; ++i) page_lt.vals[i] = page_gt.vals[i];
  for (int i = 0; i < 3; ++i) page_lt.texts[i] = page_gt.texts[i];
  const double raw_pgup = time_ns(reps, [&] {
    page_lt.bind_self();
    page_lt.run(15);
  });
  for (int i = 0; i < 7; ++i) one_gt.vals[i] = page_ge.vals[i];
  for (int i = 0; i < 3; ++i) one_gt.texts[i] = page_ge.texts[i];
  const double raw_down = time_ns(reps, [&] {
    one_gt.bind_self();
    one_gt.run(1);
  });
  const double raw_last = time_ns(reps, [&] {
    page_lt.bind_highest();
    page_lt.run(15);
  });
  const double raw_first = time_ns(reps, [&] {
    page_ge.bind_lowest(INT32_MIN);
    page_ge.run(15);
  });
  const double raw_locate = time_ns(reps, [&] {
    page_ge.bind_lowest(random_date());
    page_ge.run(15);
  });
  sqlite3_close(db);

  auto fig = [&](const char* what, const char* label, double raw) {
    const auto& v = con.ns[label];
    return Figure{what, median(v), v.empty() ? 0 : *std::max_element(v.begin(), v.end()), raw};
  };
  const Figure figures[] = {
      {"open (totals, first page)", median(opens), *std::max_element(opens.begin(), opens.end()), raw_open},
      fig("PgDn", "PgDn", raw_pgdn),
      fig("PgUp", "PgUp", raw_pgup),
      fig("Down at the page end", "Down at the page end", raw_down),
      fig("Ctrl+PgDn", "Ctrl+PgDn", raw_last),
      fig("Ctrl+PgUp", "Ctrl+PgUp", raw_first),
      fig("locator search", "locator search", raw_locate),
  };
  std::printf("\n== %ld finds ==\n%-28s %12s %12s %12s %8s\n", n, "through the engine", "median", "worst", "raw sqlite",
              "ratio");
  auto show = [](double ns) { return bench::show_ns(ns, 1); };
  for (const Figure& f : figures) {
    std::printf("%-28s %12s %12s %12s %7.2fx\n", f.what, show(f.engine_ns).c_str(), show(f.engine_max_ns).c_str(),
                show(f.raw_ns).c_str(), f.engine_ns / f.raw_ns);
    g_by_size[f.what][n] = f.engine_ns;
  }
  std::printf("%-28s %12s   (opening target: at most 1.2x this; ratio %.3fx)\n", "raw count+sum scan",
              show(raw_scan).c_str(), median(opens) / raw_scan);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path root = bench::cache_root(argc, argv);
  const std::vector<long> sizes = bench::sizes_from(argc, argv, {10000, 100000, 1000000});
  for (long n : sizes) run_size(root, n);
  if (sizes.size() > 1) bench::print_growth("largest/smallest median per key", g_by_size, 28);
}
