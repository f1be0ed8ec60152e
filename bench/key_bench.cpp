// Key latency of the finds browse as the user sees it: a real clock from the moment a key
// arrives to the last byte of the changed screen written, on 10k, 100k and 1M finds. The
// console writes the changed cells as terminal bytes to /dev/null, and keys arrive one at a
// time when the program asks for them, so any wait the program runs after a key is timed
// too. The locator search is timed from the end of its half-second pause. Next to each key:
// the raw SQLite statements that read the same rows, in the same run.
//
//   digtally_key_bench [DIR] [SIZES...]   (default DIR $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench,
//                                         sizes 10000 100000 1000000; files: user_log.h)
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "finds/browses.h"
#include "procedures.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/store/backend.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/store/store.h"
#include "runtime/value/format.h"

namespace {

using Clock = std::chrono::steady_clock;
double ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// The SQLite engine with a clock on its reads, so each key's store reads can be set against
// the raw statements.
double g_read_ns = 0;
class TimedFile : public dt::FileBackendWrapper {
 public:
  using FileBackendWrapper::FileBackendWrapper;
  dt::StoreCode seek(int key, dt::SeekOp op, const dt::Row& pos, std::int64_t pos_recno, std::int64_t& recno,
                     dt::Row* row) override {
    return timed([&] { return FileBackendWrapper::seek(key, op, pos, pos_recno, recno, row); });
  }
  dt::StoreCode get_equal(int key, const dt::Row& probe, std::int64_t& recno, dt::Row& row) override {
    return timed([&] { return FileBackendWrapper::get_equal(key, probe, recno, row); });
  }
  dt::StoreCode read(std::int64_t recno, dt::Row& row) override {
    return timed([&] { return FileBackendWrapper::read(recno, row); });
  }
  void end_pass() override {
    (void)timed([&] {
      FileBackendWrapper::end_pass();
      return dt::kOk;
    });
  }

 private:
  template <class F>
  dt::StoreCode timed(F&& op) {
    const auto t0 = std::chrono::steady_clock::now();
    const dt::StoreCode rc = op();
    g_read_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    return rc;
  }
};
class TimedBackend : public dt::BackendWrapper {
 public:
  TimedBackend() : BackendWrapper(dt::make_sqlite_backend()) {}

 protected:
  std::unique_ptr<dt::FileBackend> wrap(std::unique_ptr<dt::FileBackend> file) override {
    return std::make_unique<TimedFile>(std::move(file));
  }
};

class KeyConsole : public dt::Console {
 public:
  struct Step {
    int key;
    const char* label;        // null: not timed
    bool quick = false;       // already waiting when the key before it was taken
    bool from_pause = false;  // timed from the end of the next key wait that runs out
  };
  std::deque<Step> script;
  std::map<std::string, std::vector<double>> ns;
  std::map<std::string, std::vector<double>> read_ns;  // the store's reads inside the key

  KeyConsole() : out_(::open("/dev/null", O_WRONLY)) {}
  ~KeyConsole() override { ::close(out_); }

  void present(const dt::CellGrid& cells, int row, int col, bool visible) override {
    // The bytes a terminal gets: a cursor move before each run of changed cells, then the cells.
    bytes_.clear();
    for (int r = 0; r < dt::kScreenRows; ++r) {
      int c = 0;
      while (c < dt::kScreenCols) {
        if (cells[r][c] == shown_[r][c]) {
          ++c;
          continue;
        }
        char mv[24];
        bytes_ += std::string(mv, static_cast<std::size_t>(std::snprintf(mv, sizeof mv, "\x1b[%d;%dH", r + 1, c + 1)));
        int attr = -1;
        while (c < dt::kScreenCols && !(cells[r][c] == shown_[r][c])) {
          if (cells[r][c].attr != attr) {
            attr = cells[r][c].attr;
            char sg[24];
            bytes_ += std::string(sg, static_cast<std::size_t>(
                                          std::snprintf(sg, sizeof sg, "\x1b[0;3%d;4%dm", attr & 7, (attr >> 4) & 7)));
          }
          bytes_ += static_cast<char>(cells[r][c].ch);
          shown_[r][c] = cells[r][c];
          ++c;
        }
      }
    }
    if (visible) {
      char mv[24];
      bytes_ +=
          std::string(mv, static_cast<std::size_t>(std::snprintf(mv, sizeof mv, "\x1b[%d;%dH", row + 1, col + 1)));
    }
    if (!bytes_.empty() && ::write(out_, bytes_.data(), bytes_.size()) < 0) std::perror("write");
    written_ = Clock::now();
  }
  bool key_waiting() override { return !script.empty() && script.front().quick; }
  int read_key() override {
    finish();
    if (script.empty()) return dt::key::CtrlEsc;
    const Step s = script.front();
    script.pop_front();
    label_ = s.label;
    from_pause_ = s.from_pause;
    arrived_ = Clock::now();
    reads_at_arrival_ = g_read_ns;
    return s.key;
  }
  bool wait_key(int hundredths) override {
    if (key_waiting()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * std::max(0, hundredths)));
    if (from_pause_) {
      from_pause_ = false;
      arrived_ = Clock::now();
      reads_at_arrival_ = g_read_ns;
    }
    return key_waiting();
  }
  void beep() override {}
  std::int32_t today() override { return 82540; }
  std::int32_t clock() override {
    return static_cast<std::int32_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count() / 10) +
           9 * 360000;
  }

 private:
  bool shows(std::string_view text) const {
    for (const auto& row : shown_) {
      std::string line;
      for (const dt::Cell& c : row) line += static_cast<char>(c.ch);
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void finish() {
    if (!label_) return;
    ns[label_].push_back(ns_between(arrived_, written_));
    read_ns[label_].push_back(g_read_ns - reads_at_arrival_);
    // The form really opened and closed, so the figures are of that work.
    const std::string_view l = label_;
    if ((l == "Enter (form)") != shows("Update Treasure Database")) {
      std::fprintf(stderr, "%s: the form is %s\n", label_, l == "Enter (form)" ? "not shown" : "still shown");
      std::exit(1);
    }
    label_ = nullptr;
  }
  int out_;
  dt::CellGrid shown_{};
  std::string bytes_;
  const char* label_ = nullptr;
  bool from_pause_ = false;
  double reads_at_arrival_ = 0;
  Clock::time_point arrived_, written_;
  Clock::time_point start_ = Clock::now();
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string date_keys(std::int32_t day) {
  std::string s = dt::format_date(day);
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

const char* const kKeys[] = {"PgDn",           "PgUp",           "Ctrl+PgUp",    "Ctrl+PgDn", "Down at page end",
                             "Up at page top", "locator search", "Enter (form)", "Esc (back)"};
bench::TimesBySize g_by_size;

void run_size(const std::filesystem::path& root, long n) {
  const auto dir = bench::user_files(root, n);
  std::mt19937 rng(7);
  auto random_date = [&] { return bench::kFirstDay + static_cast<std::int32_t>(rng() % bench::kDays); };
  const int reps = 25;

  KeyConsole con;
  using namespace dt::key;
  auto add = [&](int k, const char* label = nullptr) { con.script.push_back({k, label}); };
  for (int i = 0; i < reps; ++i) add(PgDn, "PgDn");
  for (int i = 0; i < reps; ++i) add(PgUp, "PgUp");
  for (int i = 0; i < reps; ++i) {
    add(CtrlPgDn, "Ctrl+PgDn");
    add(CtrlPgUp, "Ctrl+PgUp");
  }
  for (int i = 0; i < 14; ++i) add(Down);  // the bar to the last row
  for (int i = 0; i < reps; ++i) add(Down, "Down at page end");
  for (int i = 0; i < 14; ++i) add(Up);  // the bar to the first row
  for (int i = 0; i < reps; ++i) add(Up, "Up at page top");
  for (int i = 0; i < reps; ++i) {
    add(Enter, "Enter (form)");
    add(Esc, "Esc (back)");
  }
  for (int i = 0; i < 10; ++i) {
    const std::string typed = date_keys(random_date());
    for (std::size_t j = 0; j < typed.size(); ++j)
      con.script.push_back({static_cast<unsigned char>(typed[j]), j + 1 == typed.size() ? "locator search" : nullptr,
                            j > 0, j + 1 == typed.size()});
    add(CtrlPgUp);  // empties the locator
  }
  {
    dt::Screen screen(con);
    dt::AppContext ctx;
    ctx.console = &con;
    ctx.screen = &screen;
    ctx.store = dt::Store(dir, std::make_unique<TimedBackend>());
    for (dt::RecordFile* f : {&ctx.FINDS, &ctx.LOCATION, &ctx.ITEM, &ctx.DETECTOR, &ctx.DEPTH}) {
      f->share();
      if (ctx.store.errorcode()) {  // the lookup files: empty ones will do
        f->create();
        f->close();
        f->share();
      }
    }
    if (ctx.store.errorcode()) {
      std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
      std::exit(1);
    }
    dt::SHO_DATE(ctx);
  }

  // The same rows by raw statements.
  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "raw open");
  const bench::DateSeeks seeks = bench::date_seeks();
  const std::string ge = seeks.ge, gt = seeks.gt, lt = seeks.lt;
  bench::RawFinds page_ge(db, bench::with_limit(ge, 15)), page_gt(db, bench::with_limit(gt, 15)),
      page_lt(db, bench::with_limit(lt, 15)), one_gt(db, gt), one_lt(db, lt);
  bench::RawFinds by_recno(db,
                           "SELECT recno, \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\" "
                           "FROM \"FIN\" WHERE recno = ?7");
  page_ge.bind_lowest(random_date());
  page_ge.run(15);
  for (bench::RawFinds* r : {&page_gt, &page_lt, &one_gt, &one_lt, &by_recno}) {
    std::copy(std::begin(page_ge.vals), std::end(page_ge.vals), r->vals);
    std::copy(std::begin(page_ge.texts), std::end(page_ge.texts), r->texts);
  }
  const int raw_reps = 200;
  auto self = [&](bench::RawFinds& r, int rows) {
    return bench::time_ns(raw_reps, [&] {
      r.bind_self();
      r.run(rows);
    });
  };
  std::map<std::string, double> raw;
  raw["PgDn"] = self(page_gt, 15);
  raw["PgUp"] = self(page_lt, 15);
  raw["Down at page end"] = self(one_gt, 1);
  raw["Up at page top"] = self(one_lt, 1);
  raw["Ctrl+PgDn"] = bench::time_ns(raw_reps, [&] {
    page_lt.bind_highest();
    page_lt.run(15);
  });
  raw["Ctrl+PgUp"] = bench::time_ns(raw_reps, [&] {
    page_ge.bind_lowest(INT32_MIN);
    page_ge.run(15);
  });
  raw["locator search"] = bench::time_ns(raw_reps, [&] {
    page_ge.bind_lowest(random_date());
    page_ge.run(15);
  });
  raw["Enter (form)"] = self(by_recno, 1);
  raw["Esc (back)"] = 0;  // a form left without writing reads nothing
  sqlite3_close(db);

  std::printf("\n== %ld finds: key arriving to last byte written ==\n%-20s %10s %10s %12s %10s %8s\n", n, "key",
              "median", "worst", "store reads", "raw sqlite", "ratio");
  auto show = [](double v) { return bench::show_ns(v, 1); };
  for (const char* k : kKeys) {
    const auto& v = con.ns[k];
    const double med = median(v), worst = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    const double reads = median(con.read_ns[k]);
    if (raw[k] > 0)
      std::printf("%-20s %10s %10s %12s %10s %7.2fx\n", k, show(med).c_str(), show(worst).c_str(), show(reads).c_str(),
                  show(raw[k]).c_str(), reads / raw[k]);
    else
      std::printf("%-20s %10s %10s %12s %10s %8s\n", k, show(med).c_str(), show(worst).c_str(), show(reads).c_str(),
                  "-", "-");
    g_by_size[k][n] = med;
  }
  std::printf("(ratio: the store's reads inside the key over the raw statements for the same rows)\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path root = bench::cache_root(argc, argv);
  const std::vector<long> sizes = bench::sizes_from(argc, argv, {10000, 100000, 1000000});
  for (long n : sizes) run_size(root, n);
  if (sizes.size() > 1) bench::print_growth("largest/smallest median per key", g_by_size, 20);
}
