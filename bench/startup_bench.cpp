// The real program started on a terminal (a pseudo-terminal of 80 by 25), timed from the
// start of the process to the welcome screen on it, against the sqlite3 shell (or psql)
// opening the same file and reading a row; and the first start-up after FINDS.DAT's key
// indexes were dropped (the program rebuilds them before the welcome screen), against the
// sqlite3 shell building the same indexes, with the peak size of the write-ahead log of each;
// the same for the text index.
//
//   digtally_startup_bench [DIR] [SIZES...] [--rebuild N] [--rebuild-text N] [--pg CONNINFO]
//     DIR       cache of built files (default $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench)
//     SIZES     warm start-up on these sizes (default 10000 100000 1000000)
//     --rebuild the key rebuild on N finds (default 1000000; 0 leaves it out)
//     --rebuild-text N  also the text index's rebuild on N finds
//     --pg      also the start-up on PostgreSQL, on the schemas digtally_pg_bench built
//               (bench::pg_schema); psql opening the table and reading a row is its anchor
//   DIGTALLY_BENCH_PROGRAM  another build of the program to time (default: this build's)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::uintmax_t size_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

struct Env {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};

// Starts the program in dir on a fresh pseudo-terminal (answering like xterm) and returns
// the seconds until the welcome screen's text has reached the terminal; `tick` runs every few milliseconds while
// waiting. The program is ended once the screen is there.
pid_t g_program = 0;           // the program to_welcome started, while it runs
double g_progress_gap = 0;     // the longest wait for the next progress figure on the screen
double g_progress_gap_at = 0;  // seconds from the start to the end of that wait
double g_first_figure = 0;     // from the rebuild's text to its first figure

double to_welcome(const fs::path& dir, const Env& env, const std::function<void()>& tick = {}) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const auto t0 = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) die("forkpty failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("DIGTALLY_DATABASE");
    for (const auto& u : env.unset) ::unsetenv(u.c_str());
    for (const auto& [k, v] : env.set) ::setenv(k.c_str(), v.c_str(), 1);
    // Another build of the program, to set figures before and after a change side by side.
    const char* program = std::getenv("DIGTALLY_BENCH_PROGRAM");
    if (!program || !*program) program = DIGTALLY_BINARY;
    ::execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  g_program = pid;
  std::string seen;
  bool answered = false;
  double last_percent = -1, rebuild_seen = -1;
  g_progress_gap = 0;
  double s = -1;
  const auto give_up = t0 + std::chrono::seconds(600);
  while (Clock::now() < give_up) {
    pollfd p{master, POLLIN, 0};
    const int r = ::poll(&p, 1, 2);
    if (r > 0) {
      char buf[8192];
      const ssize_t got = ::read(master, buf, sizeof buf);
      if (got <= 0) break;  // the program ended
      seen.append(buf, static_cast<std::size_t>(got));
      if (rebuild_seen < 0 && seen.find("REBUILDING") != std::string::npos) rebuild_seen = seconds_since(t0);
      // Once the first figure is there, anything written is the next: a terminal update
      // sends only the characters that changed, so the '%' comes again only at 10%, 100%.
      if (rebuild_seen >= 0 && (last_percent >= 0 || std::memchr(buf, '%', static_cast<std::size_t>(got)))) {
        if (last_percent < 0) g_first_figure = seconds_since(t0) - rebuild_seen;
        const double now = seconds_since(t0);
        if (last_percent >= 0 && now - last_percent > g_progress_gap)
          g_progress_gap = now - last_percent, g_progress_gap_at = now;
        last_percent = now;
      }
      // Answer the device-attributes question as xterm does (no CSI u keyboard protocol), so
      // the program does not wait out its timeout for a terminal that never answers.
      if (!answered && seen.find("\x1b[c") != std::string::npos) {
        answered = true;
        const char reply[] = "\x1b[?64;1;2;6;22c";
        if (::write(master, reply, sizeof reply - 1) < 0) die("cannot answer the terminal query");
      }
      if (seen.find("Return to Begin") != std::string::npos) {
        s = seconds_since(t0);
        break;
      }
      if (seen.size() > 65536) seen.erase(0, seen.size() - 4096);
    }
    if (tick) tick();
  }
  ::kill(pid, SIGTERM);
  // Read on so the program is never stuck writing to a full terminal while it ends.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) {
      char buf[8192];
      if (::read(master, buf, sizeof buf) <= 0) {
      }
    }
    if (i == 199) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  ::close(master);
  g_program = 0;
  if (s < 0) die("no welcome screen from the program in " + dir.string() + ":\n" + seen.substr(0, 2000));
  return s;
}

// Seconds for a command line to run, `tick` every few milliseconds meanwhile.
double run_timed(const std::vector<std::string>& argv, const std::function<void()>& tick = {}, const Env& env = {}) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env.set) ::setenv(k.c_str(), v.c_str(), 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, tick ? WNOHANG : 0) == pid) break;
    if (tick) {
      tick();
      ::usleep(2000);
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + std::string(" failed"));
  return seconds_since(t0);
}

// Best and median of k warm runs (one run first, not counted, to warm the caches).
struct Spread {
  double best, median;
};
Spread warm(int k, const std::function<double()>& run) {
  run();
  std::vector<double> t;
  for (int i = 0; i < k; ++i) t.push_back(run());
  std::sort(t.begin(), t.end());
  return {t.front(), t[t.size() / 2]};
}

void copy_files(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.path().extension() == ".DAT") fs::copy_file(e.path(), to / e.path().filename());
}

// What a rebuild makes: FINDS.DAT's six key indexes, or its text index (the FTS5 table,
// the view it reads and the triggers that keep it).
enum class Part { Keys, Text };

const char* part_filter(Part what) {
  return what == Part::Keys ? "type = 'index' AND tbl_name = 'FIN' AND sql IS NOT NULL"
                            : "name IN ('FIN_TEXT', 'FIN_TEXT_SOURCE') OR (type = 'trigger' AND (name LIKE 'text%' OR "
                              "name LIKE 'memo%'))";
}

// name and defining text of the part's objects, in the order they were made
std::vector<std::pair<std::string, std::string>> part_objects(const fs::path& file, Part what) {
  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  sqlite3_stmt* s = nullptr;
  bench::check(sqlite3_prepare_v2(db,
                                  ("SELECT type, name, sql FROM sqlite_schema WHERE " + std::string(part_filter(what)) +
                                   " ORDER BY rowid")
                                      .c_str(),
                                  -1, &s, nullptr),
               db, "schema");
  std::vector<std::pair<std::string, std::string>> out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i))); };
    out.emplace_back(text(0) + " \"" + text(1) + "\"", text(2));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

void drop_part(const fs::path& file, Part what) {
  sqlite3* db = nullptr;
  bench::check(sqlite3_open(file.c_str(), &db), db, "open");
  for (const auto& [name, sql] : part_objects(file, what)) {
    const std::string kind = name.substr(0, name.find(' '));
    bench::exec(db, "DROP " +
                        std::string(kind == "table"     ? "TABLE"
                                    : kind == "view"    ? "VIEW"
                                    : kind == "trigger" ? "TRIGGER"
                                                        : "INDEX") +
                        name.substr(name.find(' ')));
  }
  bench::exec(db, "VACUUM");  // the dropped objects' pages gone, as in a file that never had them
  bench::exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

// Bytes of the files a process holds open that have no name left: SQLite's temporary files
// (a sort that does not fit in memory goes to one).
std::uintmax_t unnamed_files_of(pid_t pid) {
  std::uintmax_t sum = 0;
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.size() < 10 || target.substr(target.size() - 10) != " (deleted)") continue;
    sum += size_of(e.path());
  }
  return sum;
}

void rebuild(const fs::path& root, long n, Part what) {
  const fs::path src = bench::user_files(root, n);
  // Outside the shared cache, one per run: two runs at once never work on the same copies.
  std::string work_name = (fs::temp_directory_path() / "digtally-rebuild-XXXXXX").string();
  if (!::mkdtemp(work_name.data())) die("cannot make a work directory");
  const fs::path work = work_name;
  const fs::path prog = work / "program";
  const fs::path shell = work / "shell";
  const fs::path shell_threads = work / "shell-threads";
  const auto objects = part_objects(src / "FINDS.DAT", what);
  copy_files(src, prog);
  drop_part(prog / "FINDS.DAT", what);
  for (const fs::path& d : {shell, shell_threads}) {
    fs::create_directories(d);
    fs::copy_file(prog / "FINDS.DAT", d / "FINDS.DAT");
  }
  const std::uintmax_t dropped = size_of(prog / "FINDS.DAT");
  std::uintmax_t wal_prog = 0, wal_shell = 0, temp_prog = 0;
  // Read both files once so both start from a warm page cache.
  run_timed({"sqlite3", "-readonly", (prog / "FINDS.DAT").string(),
             "SELECT count(*), sum(length(\"LOCATION\")) FROM \"FIN\""});
  run_timed({"sqlite3", "-readonly", (shell / "FINDS.DAT").string(),
             "SELECT count(*), sum(length(\"LOCATION\")) FROM \"FIN\""});
  // The log beside the file: the WAL, or the rollback journal the program rebuilds under.
  auto log_of = [](const fs::path& d) { return size_of(d / "FINDS.DAT-wal") + size_of(d / "FINDS.DAT-journal"); };
  const double p = to_welcome(prog, {}, [&] {
    wal_prog = std::max(wal_prog, log_of(prog));
    if (g_program) temp_prog = std::max(temp_prog, unnamed_files_of(g_program));
  });
  const double gap = g_progress_gap, gap_at = g_progress_gap_at, first = g_first_figure;
  // The shell as a user would: the same objects, the text index filled by FTS5's own rebuild.
  std::string script = "BEGIN;";
  for (const auto& o : objects) script += o.second + ";";
  if (what == Part::Text) script += "INSERT INTO \"FIN_TEXT\"(\"FIN_TEXT\") VALUES('rebuild');";
  script += "COMMIT;";
  const double s = run_timed({"sqlite3", (shell / "FINDS.DAT").string(), script},
                             [&] { wal_shell = std::max(wal_shell, log_of(shell)); });
  // The same with the helper threads the program sorts with.
  const unsigned cores = std::thread::hardware_concurrency();
  const std::string threads = std::to_string(cores > 1 ? std::min(4U, cores - 1) : 0U);
  const double st =
      run_timed({"sqlite3", (shell_threads / "FINDS.DAT").string(), "PRAGMA threads=" + threads + ";" + script});
  const double warm_start = warm(3, [&] { return to_welcome(prog, {}); }).best;
  const std::uintmax_t built = size_of(prog / "FINDS.DAT");
  auto mb = [](std::uintmax_t b) { return static_cast<double>(b) / 1048576.0; };
  const char* part = what == Part::Keys ? "key rebuild" : "text index rebuild";
  std::printf("\n== %s of FINDS.DAT, %ld finds (dropped, file %.1f MB without, %.1f MB with) ==\n", part, n,
              mb(dropped), mb(built));
  std::printf("%-52s %9.3f s\n", "program: start-up with the rebuild to the welcome", p);
  std::printf("%-52s %9.3f s\n", "program: the same start-up warm, nothing to build", warm_start);
  std::printf("%-52s %9.3f s\n", "program: from the rebuild's text to its first figure", first);
  std::printf("%-52s %9.3f s  (ending %.1f s in)\n", "program: longest wait between progress figures", gap, gap_at);
  std::printf("%-52s %9.3f s\n",
              what == Part::Keys ? "sqlite3 shell: CREATE INDEX x6 in one transaction"
                                 : "sqlite3 shell: the same objects, FTS5 'rebuild'",
              s);
  std::printf("%-52s %9.3f s\n", ("sqlite3 shell: the same, PRAGMA threads=" + threads).c_str(), st);
  std::printf("%-52s %9.2fx  (rebuild alone %.2fx)\n", "program / shell", p / s, (p - warm_start) / s);
  std::printf("%-52s %9.2fx\n", "program / shell with the same threads", p / st);
  std::printf("%-52s %9.1f MB  %.2fx of the finished file\n", "program: peak WAL or rollback journal", mb(wal_prog),
              static_cast<double>(wal_prog) / static_cast<double>(built));
  std::printf("%-52s %9.1f MB  %.2fx of the finished file\n", "program: peak temporary files", mb(temp_prog),
              static_cast<double>(temp_prog) / static_cast<double>(built));
  std::printf("%-52s %9.1f MB  %.2fx of the finished file\n", "sqlite3 shell: peak write-ahead log", mb(wal_shell),
              static_cast<double>(wal_shell) / static_cast<double>(built));
  fs::remove_all(work);
}

void startup_sqlite(const fs::path& root, const std::vector<long>& sizes) {
  std::printf("\n== start-up to the welcome screen, warm, SQLite files (best / median of 10) ==\n");
  std::printf("%10s %20s %20s %10s\n", "finds", "program ms", "sqlite3 shell ms", "x shell");
  for (long n : sizes) {
    const fs::path dir = bench::user_files(root, n);
    const Spread prog = warm(10, [&] { return to_welcome(dir, {}); });
    const Spread shell = warm(10, [&] {
      return run_timed({"sqlite3", "-readonly", (dir / "FINDS.DAT").string(), "SELECT * FROM \"FIN\" LIMIT 1"});
    });
    std::printf("%10ld %9.1f / %8.1f %9.1f / %8.1f %9.2fx\n", n, prog.best * 1e3, prog.median * 1e3, shell.best * 1e3,
                shell.median * 1e3, prog.median / shell.median);
  }
}

void startup_pg(const fs::path& root, const std::string& conninfo, const std::vector<long>& sizes) {
  std::printf("\n== start-up to the welcome screen, warm, PostgreSQL on loopback (best / median of 10) ==\n");
  std::printf("%10s %20s %20s %10s\n", "finds", "program ms", "psql ms", "x psql");
  const fs::path empty = root / "pg-start";
  fs::create_directories(empty);
  for (long n : sizes) {
    Env env;
    env.set = {{"DIGTALLY_DATABASE", conninfo}, {"PGOPTIONS", "-csearch_path=" + bench::pg_schema(n)}};
    const Spread prog = warm(10, [&] { return to_welcome(empty, env); });
    const Spread psql = warm(10, [&] {
      return run_timed({"psql", "-X", "-q", "-At", conninfo, "-c", "SELECT * FROM \"FINDS\" LIMIT 1"}, {}, env);
    });
    std::printf("%10ld %9.1f / %8.1f %9.1f / %8.1f %9.2fx\n", n, prog.best * 1e3, prog.median * 1e3, psql.best * 1e3,
                psql.median * 1e3, prog.median / psql.median);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> rest;
  long rebuild_n = 1000000, text_n = 0;
  std::string pg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rebuild" && i + 1 < argc) rebuild_n = std::atol(argv[++i]);
    else if (a == "--rebuild-text" && i + 1 < argc) text_n = std::atol(argv[++i]);
    else if (a == "--pg" && i + 1 < argc) pg = argv[++i];
    else rest.push_back(a);
  }
  std::vector<char*> args = {argv[0]};
  for (auto& r : rest) args.push_back(r.data());
  const fs::path root = bench::cache_root(static_cast<int>(args.size()), args.data());
  const std::vector<long> sizes =
      bench::sizes_from(static_cast<int>(args.size()), args.data(), {10000, 100000, 1000000});
  startup_sqlite(root, sizes);
  if (!pg.empty()) startup_pg(root, pg, sizes);
  if (rebuild_n > 0) rebuild(root, rebuild_n, Part::Keys);
  if (text_n > 0) rebuild(root, text_n, Part::Text);
}
