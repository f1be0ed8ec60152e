// Every failure point of the program's own system calls: the n-th call of the table fails,
// n swept over one operation (opening a file, taking a hold, printing a report, taking a
// backup, writing an output with -o), each with an I/O error and a full disk, failing once or
// from then on. After each failure the directory holds the state before the operation or
// after it, never between; a failure says so; a success is the whole state after. A fault that
// clears leaves the operation to be done again, and done again it gives the state after: once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/upgrade_backup.h"
#include "cli/backup.h"
#include "cli/output_file.h"
#include "cli/restore.h"
#include "data/layouts.h"
#include "fault/fault_fixture.h"
#include "fault/fault_sys.h"
#include "runtime/print/printer_sink.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "(none)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names and sizes under dir (lock files aside: each station has its own part of them).
std::string listing(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (rel.ends_with(".LCK") || rel.ends_with("-wal") || rel.ends_with("-shm")) continue;
    lines.push_back(rel + (e.is_directory() ? "/" : ""));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The hold marks of FINDS.DAT, read past the program.
std::string holds_of(const fs::path& dir) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2((dir / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT recno, station FROM hold_mark ORDER BY 1", -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW)
      out += std::to_string(sqlite3_column_int64(s, 0)) + "@" + std::to_string(sqlite3_column_int64(s, 1)) + "\n";
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

void with_finds(const fs::path& dir) {
  AppContext c;
  c.store.set_directory(dir);
  c.FINDS.create();
  c.FINDS.share();
  for (int i = 1; i <= 3; ++i) {
    stamp_find(c.FIN, i);
    c.FINDS.add();
  }
}

// A state as a failure shows it: its size and its start.
std::string shown(const std::string& state) { return std::to_string(state.size()) + " bytes: " + state.substr(0, 300); }

// What one try ended with: done, or the words it said.
struct Outcome {
  bool done = false;
  std::string said;
};

struct Operation {
  const char* what;
  std::function<void(const fs::path&)> setup;
  std::function<Outcome(const fs::path&)> act;
  std::function<std::string(const fs::path&)> state;
  // A state between is allowed when the words say the operation could not be undone.
  const char* cannot_undo = nullptr;
  bool changes = true;  // false: the state after is the state before
  // The calls swept (empty: all). A check of the files asks each of 4096 lock bytes whether
  // its station lives: swept with taking a hold, not again with every file a restore checks.
  std::vector<SysCall> swept = {};
};

// The report every print sends: larger than what the sink keeps in memory, so the spool and
// several writes take part.
const std::string& job() {
  static const std::string j = [] {
    std::string s;
    for (int i = 0; s.size() < 150 * 1024; ++i) s += "Line " + std::to_string(i) + " of the finds report\r\n";
    return s + "\f";
  }();
  return j;
}

// A print that answers the first device-error prompt with Retry and any later one with Abort.
Outcome print_to(const std::string& destination) {
  Outcome o;
  int prompts = 0;
  PrinterSink sink(destination, [&](const DeviceError& e) {
    o.said += e.message + "\n";
    return ++prompts == 1 && e.can_retry ? DeviceErrorChoice::Retry : DeviceErrorChoice::Abort;
  });
  sink.set_stall_limit(std::chrono::milliseconds(2000));
  bool ok = sink.begin();
  for (std::size_t at = 0; ok && at < job().size(); at += 4000)
    ok = sink.write(std::string_view(job()).substr(at, 4000));
  o.done = sink.end() && ok;
  return o;
}

Outcome captured(int status, std::FILE* err) {
  std::fflush(err);
  std::rewind(err);
  Outcome o;
  o.done = status == 0;
  char b[4096];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, err)) > 0;) o.said.append(b, n);
  std::fclose(err);
  return o;
}

const Operation kOperations[] = {
    {"opening a file", with_finds,
     [](const fs::path& d) {
       AppContext c;
       c.store.set_directory(d);
       c.FINDS.share();
       Outcome o{c.store.errorcode() == 0, c.store.errorcode() ? c.store.error_with_cause() : ""};
       if (!o.done) return o;
       c.FINDS.get(2);  // open means usable
       o.done = c.store.errorcode() == 0 && stamp_of(c.FIN) == 2;
       // Nothing of a failed open may stay behind: another station opens it alone.
       return o;
     },
     [](const fs::path& d) {
       AppContext other;
       other.store.set_directory(d);
       other.FINDS.open();
       return listing(d) + (other.store.errorcode() == 0 ? "opens alone\n" : other.store.error());
     },
     nullptr, false},
    {"taking a hold",
     [](const fs::path& d) {
       with_finds(d);
       // The mark of a station that died: its lock byte is free.
       sqlite3* db = nullptr;
       sqlite3_open_v2((d / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
       sqlite3_exec(db, "INSERT INTO hold_mark(recno, station) VALUES(2, 4000)", nullptr, nullptr, nullptr);
       sqlite3_close(db);
     },
     [](const fs::path& d) {
       AppContext c;
       c.store.set_directory(d);
       c.FINDS.share();
       if (c.store.errorcode() != 0) return Outcome{false, c.store.error_with_cause()};
       c.FINDS.hold(0);
       c.FINDS.get(2);
       Outcome o{c.store.errorcode() == 0, c.store.errorcode() ? c.store.error_with_cause() : ""};
       if (o.done) o.done = stamp_of(c.FIN) == 2;
       c.FINDS.close();  // ends the station: the state is the marks it leaves
       return o;
     },
     [](const fs::path& d) { return holds_of(d); }},
    {"printing a report to a file",
     [](const fs::path& d) { std::ofstream(d / "out.prn", std::ios::binary) << "an earlier job\f"; },
     [](const fs::path& d) { return print_to((d / "out.prn").string()); },
     [](const fs::path& d) { return slurp(d / "out.prn"); }, "part of the report stays"},
    {"printing a report through a command", [](const fs::path&) {},
     [](const fs::path& d) {
       // The command keeps only a whole job: what it took of a broken one stays aside.
       return print_to("|cat > '" + (d / "part").string() + "' && mv '" + (d / "part").string() + "' '" +
                       (d / "out.prn").string() + "'");
     },
     [](const fs::path& d) { return slurp(d / "out.prn"); }},
    {"taking a backup", with_finds,
     [](const fs::path& d) {
       cli::BackupRequest r;
       r.data_dir = d;
       r.target = d / "backups";
       std::FILE* out = std::tmpfile();
       std::FILE* err = std::tmpfile();
       const int status = cli::run_backup(r, out, err);
       std::fclose(out);
       return captured(status, err);
     },
     [](const fs::path& d) {
       // One backup, whatever its name (it carries the time), with every data file whole.
       std::string s;
       if (!fs::exists(d / "backups")) return s;
       for (const auto& e : fs::directory_iterator(d / "backups")) {
         const std::string n = e.path().filename().string();
         s += (cli::is_backup_name(n) ? std::string("backup") : n) + "\n";
         if (!cli::is_backup_name(n)) continue;
         AppContext c;
         c.store.set_directory(e.path());
         c.FINDS.share();
         c.FINDS.get(3);
         s += "  " + std::to_string(stamp_of(c.FIN)) + " " + listing(e.path());
       }
       return s;
     }},
    {"replacing the copy kept before an upgrade",
     [](const fs::path& d) {
       with_finds(d);
       fs::create_directory(d / kBeforeUpgradeDir);
       std::ofstream(d / kBeforeUpgradeDir / "FINDS.DAT") << "the copy of an earlier upgrade";
     },
     [](const fs::path& d) {
       AppContext c;
       c.store.set_directory(d);
       std::string failed;
       const StoreCode code = save_before_upgrade(c, failed);
       return Outcome{code == kOk, code == kOk ? "" : store_error_text(code, failed, d.string(), false)};
     },
     [](const fs::path& d) {
       // A rename that keeps failing cannot put the earlier copy back under its name: it
       // stays whole beside it (counted as kept when nothing took its place), and the next
       // copy removes it.
       const fs::path kept = d / kBeforeUpgradeDir, aside = d / (std::string(kBeforeUpgradeDir) + ".old");
       if (!fs::exists(kept) && fs::exists(aside)) fs::rename(aside, kept);
       fs::remove_all(aside);
       return listing(d) + slurp(kept / "FINDS.DAT").substr(0, 30);
     }},
    {"restoring a backup",
     [](const fs::path& d) {
       with_finds(d);
       cli::BackupRequest r;
       r.data_dir = d;
       r.target = d / "backups";
       std::FILE* null = std::fopen("/dev/null", "w");
       ASSERT_EQ(cli::run_backup(r, null, null), 0);
       std::fclose(null);
       AppContext c;  // a find the backup has not
       c.store.set_directory(d);
       c.FINDS.share();
       stamp_find(c.FIN, 9);
       c.FINDS.add();
     },
     [](const fs::path& d) {
       fs::path backup;
       for (const auto& e : fs::directory_iterator(d / "backups")) backup = e.path();
       std::FILE* out = std::tmpfile();
       std::FILE* err = std::tmpfile();
       const int status = cli::restore_files(backup, d, true, out, err);
       std::fclose(out);
       return captured(status, err);
     },
     [](const fs::path& d) {
       // The data files by their records, read past the program.
       std::string s = listing(d);
       sqlite3* db = nullptr;
       if (sqlite3_open_v2((d / "FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
         sqlite3_stmt* st = nullptr;
         sqlite3_prepare_v2(db, "SELECT group_concat(FIND) FROM (SELECT FIND FROM FIN ORDER BY recno)", -1, &st,
                            nullptr);
         if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
           s += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
         sqlite3_finalize(st);
       }
       sqlite3_close(db);
       return s;
     },
     "nor put back the files before",
     true,
     {SysCall::Open, SysCall::Fsync, SysCall::Rename, SysCall::Mkdir}},
    {"writing an output with -o", [](const fs::path& d) { std::ofstream(d / "out.csv") << "the old output\n"; },
     [](const fs::path& d) {
       std::FILE* err = std::tmpfile();
       const int status = cli::to_output((d / "out.csv").string(), "export", stdout, err, [](std::FILE* f) {
         // A writer that leaves it to the end to find out whether its writes went.
         for (int i = 0; i < 20000; ++i) std::fprintf(f, "row %d,of the export\n", i);
         return 0;
       });
       return captured(status, err);
     },
     [](const fs::path& d) { return listing(d) + slurp(d / "out.csv"); }},
};

// The two states one operation goes between, and the copy of the directory before it.
struct Sweep {
  const Operation& op;
  fs::path base;
  std::string before, after;
};

// One try: the n-th call fails. False once the operation no longer reaches n calls.
bool try_at(FaultSys& sys, const Sweep& s, const fs::path& d, long n, FaultKind kind, FaultMode mode) {
  sys.arm(n, kind, mode);
  const Outcome o = s.op.act(d);
  const bool hit = sys.hit();
  const std::string failed = sys.failed();
  sys.disarm();
  if (!hit) return false;
  const std::string now = s.op.state(d);
  SCOPED_TRACE(std::string(s.op.what) + (mode == FaultMode::Once ? ", once: " : ", from then on: ") + failed +
               " at call " + std::to_string(n));
  const bool undone = s.op.cannot_undo && o.said.find(s.op.cannot_undo) != std::string::npos;
  EXPECT_TRUE(now == s.before || now == s.after || undone) << "between:\n" << shown(now) << "\nsaid: " << o.said;
  EXPECT_TRUE(!o.done || now == s.after) << "reported done: " << shown(now);
  EXPECT_TRUE(o.done || !o.said.empty()) << "failed without saying so";
  if (mode == FaultMode::Once && !o.done && !undone) {
    const Outcome again = s.op.act(d);
    EXPECT_TRUE(again.done) << "again: " << again.said;
    EXPECT_TRUE(s.op.state(d) == s.after) << "done again: " << shown(s.op.state(d));
  }
  return true;
}

class SysSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_syssweep_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path copy_of(const fs::path& base, const std::string& name) {
    const fs::path d = root_ / name;
    fs::remove_all(d);
    fs::copy(base, d, fs::copy_options::recursive);
    return d;
  }

  // The states before and after the operation done without faults.
  Sweep prepare(const Operation& op) {
    Sweep s{op, root_ / "base", {}, {}};
    fs::remove_all(s.base);
    fs::create_directories(s.base);
    op.setup(s.base);
    s.before = op.state(copy_of(s.base, "before"));
    const fs::path d = copy_of(s.base, "clean");
    const Outcome o = op.act(d);
    EXPECT_TRUE(o.done) << op.what << ": " << o.said;
    s.after = op.state(d);
    return s;
  }

  fs::path root_;
};

TEST_F(SysSweep, EveryFailurePointLeavesTheStateBeforeOrAfter) {
  FaultSys sys;
  for (const Operation& op : kOperations) {
    sys.only({});
    const Sweep s = prepare(op);
    sys.only(op.swept);
    ASSERT_EQ(s.before != s.after, op.changes) << op.what;
    for (FaultMode mode : {FaultMode::Persistent, FaultMode::Once}) {
      for (FaultKind kind : {FaultKind::IoError, FaultKind::DiskFull}) {
        long n = 1;
        while (n < 5000 && try_at(sys, s, copy_of(s.base, "try"), n, kind, mode)) ++n;
        figure("syscall fault sweep: %s, %s, %s: %ld failure points", op.what,
               kind == FaultKind::IoError ? "I/O error" : "disk full", mode == FaultMode::Once ? "once" : "persistent",
               n - 1);
        EXPECT_GT(n, 1) << op.what << ": the operation made no counted call";
      }
    }
  }
}

}  // namespace
}  // namespace dt::testing
