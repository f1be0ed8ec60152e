// digtally report through the real program, against the menus' report in the same run:
// `report date --format prn` at each size next to the same report printed in-process to a
// file as the main menu prints it (ratio, to be within 5%) and next to the sqlite3 shell
// printing the same columns raw (to be within 0.8x); `digtally search silver` next to the
// shell's MATCH and join printing the same rows (medians of five, taken in turns); and
// `report date -o FILE.pdf` next to `enscript | ps2pdf` of the text form (time and peak
// memory of each).
//
//   digtally_report_cli_bench [DIR] [SIZES...]   (default sizes 1000000 for prn; the PDF runs
//                                                 at the sizes up to 100000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "engine/report_run.h"
#include "reports/report_layouts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Ran {
  double seconds = 1e300;
  long peak_kb = 0;
};

// A shell command in `dir`, timed, with the peak memory of the processes it waited for.
Ran run(const fs::path& dir, const std::string& command) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  Ran r{std::chrono::duration<double>(Clock::now() - t0).count(), u.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return r;
}

// The menus' way: the report engine in this process, to a printer file.
Ran menus_report(const fs::path& dir, const fs::path& out) {
  fs::remove(out);
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.share();
  const dt::ReportDef& def = dt::report_layouts::RPT_DATE();
  dt::FileCursor records(ctx.FINDS, ctx.store, dt::FIN_BY_DATE, dt::report_shows_memo(def, ctx.FINDS.def()));
  dt::ReportMonitor monitor;
  dt::PrinterSink printer(out.string());
  const auto t0 = Clock::now();
  if (dt::run_report(ctx, def, records, printer, monitor) != dt::ReportEnd::Completed) std::exit(1);
  return {std::chrono::duration<double>(Clock::now() - t0).count(), bench::peak_kb()};
}

Ran best_of(int n, const std::function<Ran()>& f) {
  Ran best;
  for (int i = 0; i < n; ++i) {
    const Ran r = f();
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

std::string q(const fs::path& p) { return bench::shell_quoted(p.string()); }
std::string q(const char* s) { return bench::shell_quoted(s); }
std::string q(const std::string& s) { return bench::shell_quoted(s); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = bench::cache_root(argc, argv);
  const std::vector<long> sizes = bench::sizes_from(argc, argv, {100000, 1000000});
  const std::string program = DIGTALLY_BINARY;
  std::printf("%10s %12s %12s %8s %12s %8s\n", "finds", "command s", "menus s", "x menus", "raw shell s", "x raw");
  for (long n : sizes) {
    const fs::path dir = bench::user_files(root, n);
    const fs::path cli_out = root / "cli-report.prn", menus_out = root / "menus-report.prn";
    run(dir, program + " report date --format prn -o " + q(cli_out));  // warm the page cache
    const std::string raw_cmd =
        "sqlite3 -batch -readonly FINDS.DAT " + q(bench::kDateReportColumnsSql) + " > " + q(root / "raw.txt");
    Ran cli, menus;
    std::vector<double> cli_s, raw_s;
    for (int round = 0; round < 5; ++round) {  // taken in turns
      fs::remove(cli_out);                     // as the menus' run starts on no file: replacing one frees its blocks
      const Ran c = run(dir, program + " report date --format prn -o " + q(cli_out));
      if (c.seconds < cli.seconds) cli = c;
      cli_s.push_back(c.seconds);
      const Ran m = menus_report(dir, menus_out);
      if (m.seconds < menus.seconds) menus = m;
      raw_s.push_back(run(dir, raw_cmd).seconds);
    }
    if (fs::file_size(cli_out) != fs::file_size(menus_out)) {
      std::fprintf(stderr, "the command's report is not the menus'\n");
      return 1;
    }
    std::printf("%10ld %12.3f %12.3f %8.3f %12.3f %8.2f\n", n, cli.seconds, menus.seconds, cli.seconds / menus.seconds,
                median(raw_s), median(cli_s) / median(raw_s));
  }
  std::printf("\n%10s %12s %12s %8s\n", "finds", "search s", "shell s", "x shell");
  for (long n : sizes) {
    const fs::path dir = bench::user_files(root, n);
    const std::string ours = program + " search silver > " + q(root / "search.txt"),
                      theirs = "sqlite3 -batch -readonly FINDS.DAT " + q(bench::search_rows_sql("silver")) + " > " +
                               q(root / "search-shell.txt");
    std::vector<double> a, b;
    for (int round = 0; round < 5; ++round) {
      a.push_back(run(dir, ours).seconds);
      b.push_back(run(dir, theirs).seconds);
    }
    std::printf("%10ld %12.3f %12.3f %8.2f\n", n, median(a), median(b), median(a) / median(b));
  }
  std::printf("\n%10s %10s %10s %8s %14s %14s %10s\n", "finds", "pdf s", "pdf KiB", "pages", "enscript s",
              "enscript KiB", "x time");
  for (long n : sizes) {
    if (n > 100000) continue;
    const fs::path dir = bench::user_files(root, n);
    const fs::path pdf = root / "report.pdf", text = root / "report.txt", anchor = root / "anchor.pdf";
    const Ran ours = best_of(3, [&] { return run(dir, program + " report date -o " + q(pdf)); });
    run(dir, program + " report date -o " + q(text));
    const Ran theirs = best_of(3, [&] {
      return run(
          dir, "enscript -q -B -X 88591 -f Courier8 --lines-per-page=66 -o - " + q(text) + " | ps2pdf - " + q(anchor));
    });
    long pages = 0;
    if (std::FILE* p = popen(("pdfinfo " + q(pdf) + " | sed -n 's/^Pages: *//p'").c_str(), "r")) {
      if (std::fscanf(p, "%ld", &pages) != 1) pages = 0;
      pclose(p);
    }
    std::printf("%10ld %10.3f %10ld %8ld %14.3f %14ld %10.2f\n", n, ours.seconds, ours.peak_kb, pages, theirs.seconds,
                theirs.peak_kb, ours.seconds / theirs.seconds);
  }
  return 0;
}
