// Several processes on one directory: a killed holder, a writer killed at random moments,
// a writer that runs out of room.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <map>
#include <random>

#include "runtime/store/store_fixture.h"
#include "runtime/store/text_search.h"

namespace dt::testing {
namespace {

struct Report {
  char op;
  std::int64_t recno;
  std::int64_t stamp;
};

// Every field of a test find derives from one stamp, so a half-written record shows.
void stamp_find(FinRecord& f, std::int64_t i) {
  f.DATE = static_cast<std::int32_t>(i % 100000);
  f.LOCATION = "L" + std::to_string(i);
  f.FIND = "F" + std::to_string(i);
  f.DETECTOR = "D";
  f.DEPTH.set_scaled(i % 999);
  f.VALUE.set_scaled(i % 9999999);
  std::string n;
  while (n.size() < 100) n += std::to_string(i) + " ";
  f.NOTES = n;
}

std::int64_t stamp_of(const FinRecord& f) { return std::stoll(f.LOCATION.trimmed().substr(1)); }

bool consistent(const FinRecord& f) {
  FinRecord want;
  stamp_find(want, stamp_of(f));
  return f.DATE == want.DATE && f.FIND == want.FIND && f.DEPTH == want.DEPTH && f.VALUE == want.VALUE &&
         f.NOTES == want.NOTES;
}

class ProcessTest : public EngineTest {
 protected:
  // Runs body in a child process with its own workstation; returns its pid.
  template <class Body>
  pid_t child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
      {
        AppContext c;
        use(c);
        body(c);
      }
      _exit(0);
    }
    return pid;
  }
  static void put(int fd, Report r) { (void)!write(fd, &r, sizeof r); }

  void integrity_ok() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path("FINDS.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
};
DT_BOTH_ENGINES(ProcessTest);

// The station's own disk, file permissions and a rebuild in steps: files only.
class ProcessFileTest : public ProcessTest {};
DT_SQLITE_ONLY(ProcessFileTest);

TEST_P(ProcessTest, KilledHolderReleasesAtOnce) {
  AppContext& b = station();
  b.LOCATION.create();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = child([&](AppContext& c) {
    c.LOCATION.share();
    c.LOC.LOCATION = "Field";
    c.LOCATION.add();
    c.LOCATION.hold();
    c.LOCATION.get(1);
    put(fds[1], {c.store.errorcode() == 0 ? 'H' : 'E', 1, 0});
    pause();
  });
  Report r{};
  ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  ASSERT_EQ(r.op, 'H');
  b.LOCATION.share();
  b.LOCATION.hold(0);
  b.LOCATION.get(1);
  EXPECT_EQ(b.store.errorcode(), 43);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // A server learns of the death from the closed connection a moment later: a wait with a
  // limit, not a retry loop, covers that moment.
  b.LOCATION.hold(5);
  b.LOCATION.get(1);
  EXPECT_EQ(b.store.errorcode(), 0);
  EXPECT_EQ(b.LOC.LOCATION.trimmed(), "Field");
  close(fds[0]);
  close(fds[1]);
}

// Two programs, each with its own connection or file handle: the conflict a form detects.
// One holds and rewrites a record; the other, which showed the old copy, cannot hold it
// meanwhile, and once it can, reads the other's version, not its own old copy.
TEST_P(ProcessTest, OtherProgramsRewriteIsSeenUnderHold) {
  AppContext& a = station();
  created_shared(a.LOCATION, a.store);
  a.LOC.LOCATION = "Park";
  a.LOCATION.add();
  a.LOCATION.get(1);
  const std::string shown = a.LOC.LOCATION.str();  // the form's saved copy
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t pid = child([&](AppContext& c) {
    c.LOCATION.share();
    c.LOCATION.hold();
    c.LOCATION.get(1);
    put(from_child[1], {'H', c.store.errorcode(), 0});
    char go;
    if (read(to_child[0], &go, 1) != 1) return;
    c.LOC.LOCATION = "Pond";
    c.LOCATION.put();
    put(from_child[1], {'P', c.store.errorcode(), 0});
    pause();
  });
  Report r{};
  ASSERT_EQ(read(from_child[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  ASSERT_EQ(r.op, 'H');
  ASSERT_EQ(r.recno, 0);
  a.LOCATION.hold(0);
  a.LOCATION.get(1);
  EXPECT_EQ(a.store.errorcode(), kRecordHeld);
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  ASSERT_EQ(read(from_child[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  EXPECT_EQ(r.op, 'P');
  EXPECT_EQ(r.recno, 0);
  a.LOCATION.hold(0);
  a.LOCATION.get(1);
  ASSERT_EQ(a.store.errorcode(), 0);
  EXPECT_EQ(a.LOC.LOCATION.trimmed(), "Pond");
  EXPECT_NE(a.LOC.LOCATION.str(), shown);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
}

TEST_P(ProcessTest, WriterKilledAtRandomMomentsLosesNothingCommitted) {
  AppContext& setup = station();
  setup.FINDS.create();
  ASSERT_EQ(setup.store.errorcode(), 0);
  std::map<std::int64_t, std::int64_t> committed;  // record number -> last stamp reported
  std::mt19937 rng(20261223);
  for (int cycle = 0; cycle < 40; ++cycle) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::int64_t base = (cycle + 1) * 1000000LL;
    const pid_t pid = child([&](AppContext& c) {
      close(fds[0]);
      c.FINDS.share();
      put(fds[1], {'R', 0, 0});  // open
      for (std::int64_t i = base;; ++i) {
        const std::int64_t target = i % 3 == 0 ? 1 + (i / 3) % 50 : 0;
        c.FINDS.get(target);
        if (target && c.store.errorcode() == 0) {
          stamp_find(c.FIN, i);
          c.FINDS.put();
          if (c.store.errorcode() == 0) put(fds[1], {'P', target, i});
        } else {
          stamp_find(c.FIN, i);
          c.FINDS.add();
          if (c.store.errorcode() == 0) put(fds[1], {'A', c.FINDS.pointer(), i});
        }
        if (i % 5 == 0) {  // deletes free slots for the adds to reuse
          c.FINDS.get(1 + (i / 5) % 60);
          if (c.store.errorcode() == 0) {
            const std::int64_t r = c.FINDS.pointer();
            c.FINDS.del();
            if (c.store.errorcode() == 0) put(fds[1], {'D', r, i});
          }
        }
      }
    });
    close(fds[1]);
    auto note = [&](const Report& r) {
      if (r.op == 'D') committed.erase(r.recno);
      else committed[r.recno] = r.stamp;
    };
    // The clock starts at the first commit, not at the fork or the opening: on a loaded
    // machine connecting and the first write may take longer than any pause chosen here.
    Report r{};
    ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
    ASSERT_EQ(r.op, 'R');
    ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r)) << "writer committed nothing";
    note(r);
    const timespec pause{0, std::uniform_int_distribution<long>(0, 25'000'000)(rng)};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) note(r);
    close(fds[0]);
  }
  // Each cycle commits at least once: even one write a cycle leaves more than ten records.
  EXPECT_GT(committed.size(), 10u);

  if (!pg()) integrity_ok();

  AppContext& s = station();
  s.FINDS.share();
  ASSERT_EQ(s.store.errorcode(), 0) << s.store.error();
  for (const auto& [recno, stamp] : committed) {
    s.FINDS.get(static_cast<long>(recno));
    // A later write may have committed just before the kill, unreported.
    if (s.store.errorcode() == 35) continue;
    ASSERT_EQ(s.store.errorcode(), 0) << recno;
    EXPECT_GE(stamp_of(s.FIN), stamp) << recno;
  }
  std::size_t n = 0;
  s.FINDS.set_by_number();
  for (s.FINDS.next(); s.store.errorcode() == 0; s.FINDS.next(), ++n)
    EXPECT_TRUE(consistent(s.FIN)) << s.FINDS.pointer();
  // Every key sees the same records, and the kept totals agree with a pass.
  for (const KeyDef* k : FINDS_DAT.keys) EXPECT_EQ(walk(s.FINDS, s.store, *k).size(), n) << k->name;
  const Totals kept = s.FINDS.totals({"DEPTH", "VALUE"});
  const Totals pass = s.FINDS.totals_pass({"DEPTH", "VALUE"});
  EXPECT_EQ(kept.count, static_cast<std::int64_t>(n));
  EXPECT_EQ(kept.count, pass.count);
  EXPECT_EQ(kept.sums, pass.sums);
}

TEST_P(ProcessFileTest, FullDiskGivesItsCodeAndKeepsWhatWasStored) {
  AppContext& setup = station();
  setup.FINDS.create();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto limit = static_cast<rlim_t>(std::filesystem::file_size(path("FINDS.DAT")) + 48 * 1024);
  const pid_t pid = child([&](AppContext& c) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    c.FINDS.share();
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    for (std::int64_t i = 1; i < 100000; ++i) {
      stamp_find(c.FIN, i);
      c.FINDS.add();
      if (c.store.errorcode() != 0) {
        put(fds[1], {'E', c.store.errorcode(), i});
        break;
      }
      put(fds[1], {'A', c.FINDS.pointer(), i});
    }
  });
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<Report> reports;
  Report r{};
  while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) reports.push_back(r);
  close(fds[0]);
  ASSERT_FALSE(reports.empty());
  ASSERT_EQ(reports.back().op, 'E');
  EXPECT_EQ(reports.back().recno, kDiskFull);
  EXPECT_EQ(store_error_text(kDiskFull), "DISK FULL");
  AppContext& s = station();
  s.FINDS.share();
  ASSERT_EQ(s.store.errorcode(), 0);
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    s.FINDS.get(static_cast<long>(reports[i].recno));
    ASSERT_EQ(s.store.errorcode(), 0);
    EXPECT_EQ(stamp_of(s.FIN), reports[i].stamp);
    EXPECT_TRUE(consistent(s.FIN));
  }
  EXPECT_EQ(s.FINDS.totals({}).count, static_cast<std::int64_t>(reports.size() - 1));
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// A station without write permission gets the read-only code on writes and loses nothing;
// run as an unprivileged user in a child, since root may write anyway.
TEST_P(ProcessFileTest, ReadOnlyFileRefusesWritesWithItsCode) {
  AppContext& setup = station();
  created_shared(setup.ITEM, setup.store);
  setup.ITE.FIND = "Spoon";
  setup.ITEM.add();
  setup.ITEM.close();
  const std::string before = bytes("ITEM.DAT");
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  std::filesystem::permissions(path("ITEM.DAT"), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
  std::filesystem::permissions(path("ITEM.DAT.LCK"), std::filesystem::perms::all);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = child([&](AppContext& c) {
    close(fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      put(fds[1], {'S', 0, 0});
      return;
    }
    c.ITEM.share();
    put(fds[1], {'O', c.store.errorcode(), 0});
    c.ITEM.get(1);
    put(fds[1], {'G', c.store.errorcode(), 0});
    c.ITE.FIND = "Fork";
    c.ITEM.put();
    put(fds[1], {'P', c.store.errorcode(), 0});
    c.ITEM.add();
    put(fds[1], {'A', c.store.errorcode(), 0});
  });
  close(fds[1]);
  waitpid(pid, nullptr, 0);
  std::map<char, std::int64_t> codes;
  Report r{};
  while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) codes[r.op] = r.recno;
  close(fds[0]);
  if (codes.count('S')) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(codes['O'], 0);
  EXPECT_EQ(codes['G'], 0);
  EXPECT_EQ(codes['P'], kFileReadOnly);
  EXPECT_EQ(codes['A'], kFileReadOnly);
  EXPECT_EQ(store_error_text(kFileReadOnly), "FILE IS READ-ONLY");
  EXPECT_EQ(bytes("ITEM.DAT"), before);
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// A rebuild killed part way (under the rollback journal it runs in): the file still opens,
// says its keys need rebuilding, rebuilds, and is back in WAL with every record. Killed
// while the keys are built, and while the text index is filled after them.
TEST_P(ProcessFileTest, RebuildKilledPartWayOpensAndRebuildsAgain) {
  constexpr int kFinds = 100000;
  struct Case {
    const char* what;
    const char* damage;  // besides the keys dropped
    int kill_at;         // percent
  };
  const Case kCases[] = {{"keys", "", 20}, {"keys and text index", "DROP TRIGGER text_put;", 85}};
  for (const Case& c : kCases) {
    fresh();
    {
      AppContext& a = station();
      a.FINDS.create();
      ASSERT_EQ(a.store.errorcode(), 0);
    }
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path("FINDS.DAT").c_str(), &db), SQLITE_OK);
      const std::string fill =
          "BEGIN; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(kFinds) +
          ") INSERT INTO FIN SELECT i, 700000 + i % 9000, printf('%-15s', 'L' || (i % 300)), printf('%-20s', 'F' || (i "
          "% 400)), printf('%-20s', 'D' || (i % 200)), i % 36 + 1, i % 50000 FROM c; "
          "DROP INDEX FIN_BY_DATE; DROP INDEX FIN_BY_LOCATION; DROP INDEX FIN_BY_FIND; DROP INDEX FIN_BY_DETECTOR; "
          "DROP INDEX FIN_BY_DEPTH; DROP INDEX FIN_BY_VALUE; " +
          std::string(c.damage) + " COMMIT; VACUUM;";
      ASSERT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = child([&](AppContext& ch) {
      ch.FINDS.open();
      ch.store.set_build_progress([&](int percent) { put(fds[1], {'P', percent, 0}); });
      ch.FINDS.build();
      put(fds[1], {'D', ch.store.errorcode(), 0});
      pause();
    });
    Report r{};
    do ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
    while (r.op == 'P' && r.recno < c.kill_at);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    ASSERT_EQ(r.op, 'P') << c.what << ": the rebuild ended before it could be killed";
    EXPECT_TRUE(std::filesystem::exists(path("FINDS.DAT-journal"))) << c.what << ": killed inside its transaction";

    AppContext& b = station();
    b.FINDS.share();
    EXPECT_EQ(b.store.errorcode(), 46) << c.what << ": " << b.store.error();
    b.FINDS.close();
    b.FINDS.open();
    b.FINDS.build();
    ASSERT_EQ(b.store.errorcode(), 0) << c.what << ": " << b.store.error();
    b.FINDS.close();
    b.FINDS.share();
    ASSERT_EQ(b.store.errorcode(), 0) << c.what << ": " << b.store.error();
    EXPECT_EQ(b.FINDS.totals_pass({"DEPTH"}).count, kFinds) << c.what;
    b.FINDS.clear();
    b.FIN.DATE = 700000 + 4321;
    b.FINDS.set_at(FIN_BY_DATE);
    b.FINDS.next();
    EXPECT_EQ(b.store.errorcode(), 0) << c.what;
    EXPECT_EQ(b.FIN.DATE, 700000 + 4321) << c.what;
    EXPECT_EQ(b.FINDS.pointer() % 9000, 4321) << c.what;
    TextQuery q;
    ASSERT_EQ(parse_query("f123", q), QueryProblem::None);
    b.FINDS.search(&q);
    EXPECT_EQ(walk(b.FINDS, b.store, FIN_BY_DATE).size(), static_cast<std::size_t>(kFinds / 400)) << c.what;
    b.FINDS.close();
    integrity_ok();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path("FINDS.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q2 = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &q2, nullptr);
    ASSERT_EQ(sqlite3_step(q2), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q2, 0)), "wal") << c.what;
    sqlite3_finalize(q2);
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace dt::testing
