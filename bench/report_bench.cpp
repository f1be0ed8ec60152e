// The date report of N finds printed to a file, against the sqlite3 shell and the sqlite3 API
// printing the same lines (dates, depths and money formatted as the report prints them) in
// the same order from the same file, in the same run. Prints the times, the ratios and the
// peak memory after each size (flat memory: it must not grow with N).
//
//   digtally_report_bench [DIR] [SIZES...]   (default DIR $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench,
//                                             sizes 10000 100000 1000000)
//
// The files are a user's log (user_log.h), built once per size and cached in DIR.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "engine/report.h"
#include "engine/report_run.h"
#include "reports/report_layouts.h"
#include "runtime/print/printer_sink.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::check;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double store_report(const fs::path& dir, const fs::path& out, bool spool = true) {
  fs::remove(out);
  dt::AppContext ctx;  // no console: nothing stops the report
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  if (ctx.store.errorcode()) {
    std::fprintf(stderr, "share: %s\n", ctx.store.error().c_str());
    std::exit(1);
  }
  dt::FileCursor records(ctx.FINDS, ctx.store, dt::FIN_BY_DATE,
                         dt::report_shows_memo(dt::report_layouts::RPT_DATE(), ctx.FINDS.def()));
  dt::ReportMonitor monitor;
  dt::PrinterSink printer(out.string());
  printer.set_spooling(spool);
  const auto t0 = Clock::now();
  const dt::ReportEnd end = dt::run_report(ctx, dt::report_layouts::RPT_DATE(), records, printer, monitor);
  const double s = seconds_since(t0);
  if (end != dt::ReportEnd::Completed) {
    std::fprintf(stderr, "the report did not complete\n");
    std::exit(1);
  }
  return s;
}

// The records alone, read through the same cursor, to tell the store's share from the printing.
double store_pass(const fs::path& dir) {
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  dt::FileCursor records(ctx.FINDS, ctx.store, dt::FIN_BY_DATE,
                         dt::report_shows_memo(dt::report_layouts::RPT_DATE(), ctx.FINDS.def()));
  std::string error;
  const auto t0 = Clock::now();
  records.rewind();
  long n = 0;
  while (records.next(error) == dt::RecordCursor::Read::Record) ++n;
  const double s = seconds_since(t0);
  if (!error.empty()) std::fprintf(stderr, "read: %s\n", error.c_str());
  return s;
}

double shell_listing(const fs::path& dir, const fs::path& out) {
  const std::string cmd = "sqlite3 -batch -readonly " + bench::shell_quoted((dir / "FINDS.DAT").string()) + " " +
                          bench::shell_quoted(bench::kDateReportLinesSql) + " > " + bench::shell_quoted(out.string());
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "sqlite3 shell failed\n");
    std::exit(1);
  }
  return seconds_since(t0);
}

double api_listing(const fs::path& dir, const fs::path& out) {
  const auto t0 = Clock::now();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, bench::kDateReportLinesSql, -1, &s, nullptr), db, "prepare");
  std::FILE* f = std::fopen(out.c_str(), "w");
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::fwrite(sqlite3_column_text(s, 0), 1, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)), f);
    std::fputc('\n', f);
  }
  std::fclose(f);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return seconds_since(t0);
}

// The report's bytes fed again in lines of its detail width, through the printer sink and
// through a plain buffered writer (what the program did before jobs were kept whole and sent
// without blocking): what the sink itself adds to a report to a file.
double feed(const fs::path& from, const fs::path& to, bool through_sink) {
  fs::remove(to);
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::vector<char> chunk(64 * 1024);
  const auto t0 = Clock::now();
  dt::PrinterSink sink(to.string());
  std::string plain;
  int fd = -1;
  if (through_sink) sink.begin();
  else fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;) {
    for (std::size_t at = 0; at < n; at += 82) {
      const std::string_view line(chunk.data() + at, std::min<std::size_t>(82, n - at));
      if (through_sink) {
        sink.write(line);
      } else {
        plain.append(line);
        if (plain.size() >= 64 * 1024) {
          if (::write(fd, plain.data(), plain.size()) < 0) std::exit(1);
          plain.clear();
        }
      }
    }
  }
  if (through_sink) {
    sink.end();
  } else {
    if (!plain.empty() && ::write(fd, plain.data(), plain.size()) < 0) std::exit(1);
    ::close(fd);
  }
  const double s = seconds_since(t0);
  std::fclose(in);
  return s;
}

void show_plan(const fs::path& dir) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + bench::kDateReportLinesSql).c_str(), -1, &s,
                           nullptr),
        db, "plan");
  while (sqlite3_step(s) == SQLITE_ROW) std::printf("  plan: %s\n", sqlite3_column_text(s, 3));
  sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = bench::cache_root(argc, argv);
  const std::vector<long> sizes = bench::sizes_from(argc, argv, {10000, 100000, 1000000});
  std::vector<fs::path> dirs;
  for (long n : sizes) dirs.push_back(bench::user_files(root, n));

  std::printf("%10s %12s %12s %12s %12s %12s %10s %10s %10s %12s\n", "finds", "report s", "unspooled s", "reads s",
              "shell s", "api s", "x unspool", "x shell", "x api", "peak KiB");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const long n = sizes[i];
    const fs::path& dir = dirs[i];
    const fs::path out = root / ("report-" + std::to_string(n) + ".prn");
    const fs::path listing = root / ("listing-" + std::to_string(n) + ".txt");
    // Warm the page cache first, then best of five each.
    shell_listing(dir, listing);
    double report = 1e300, unspooled = 1e300, reads = 1e300, shell = 1e300, api = 1e300;
    for (int round = 0; round < 5; ++round) {
      // The same report without the job's spool file: what keeping every job whole costs.
      // Taken in turns, so neither always runs on the other's page cache.
      if (round % 2 == 0) {
        report = std::min(report, store_report(dir, out));
        unspooled = std::min(unspooled, store_report(dir, out, false));
      } else {
        unspooled = std::min(unspooled, store_report(dir, out, false));
        report = std::min(report, store_report(dir, out));
      }
      reads = std::min(reads, store_pass(dir));
      shell = std::min(shell, shell_listing(dir, listing));
      api = std::min(api, api_listing(dir, listing));
    }
    // The anchors must print what the report prints.
    const std::string line = bench::first_line(listing);
    if (line.size() != 79 || !bench::file_holds(out, line)) {
      std::fprintf(stderr, "the shell's first line is not the report's:\n[%s]\n", line.c_str());
      return 1;
    }
    std::printf("%10ld %12.3f %12.3f %12.3f %12.3f %12.3f %10.3f %10.2f %10.2f %12ld\n", n, report, unspooled, reads,
                shell, api, report / unspooled, report / shell, report / api, bench::peak_kb());
    {
      const fs::path copy = root / ("refed-" + std::to_string(n) + ".prn");
      double sink = 1e300, plain = 1e300;
      for (int round = 0; round < 5; ++round) {
        sink = std::min(sink, feed(out, copy, true));
        plain = std::min(plain, feed(out, copy, false));
      }
      fs::remove(copy);
      std::printf("%10s sink %.3f s, plain writer %.3f s: the sink adds %.3f s, %.1f%% of the report\n", "", sink,
                  plain, sink - plain, 100.0 * (sink - plain) / report);
    }
    std::fflush(stdout);
    if (n == sizes.back()) {
      std::printf("  first line: [%s]\n", line.c_str());
      show_plan(dir);
    }
    fs::remove(out);
    fs::remove(listing);
  }
  return 0;
}
