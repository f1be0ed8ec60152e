// digtally check and restore on real files and a real server: planted damage found and
// named, the derived parts made again with the records left as they were, and a restore's
// refusals and its one good road.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/check.h"
#include "cli/cli_fixture.h"
#include "cli/restore.h"

namespace dt::testing {
namespace {

class CheckTest : public CliTest {
 protected:
  // Three stations' worth of finds in six files, every station closed afterwards.
  void make_log(int finds) {
    AppContext& c = station();
    make_files_with_lookups(c);
    ASSERT_FALSE(HasFatalFailure());
    c.FINDS.begin_writes();
    for (int i = 0; i < finds; ++i) {
      put_find(c, 70000 + i % 400, i % 3 ? "Park" : "Old Mill Race", i % 2 ? "Coin" : "Mercury dime", i % 9, i * 25,
               i % 5 ? "" : "under the old oak");
      ASSERT_FALSE(HasFatalFailure());
    }
    c.FINDS.end_writes(true);
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    stations_.clear();
  }
  Ran check(bool repair) {
    const std::unique_ptr<Backend> engine = pg() ? make_pg_backend(conninfo_) : make_sqlite_backend();
    Captured o, e;
    const int rc = cli::check_files(*engine, dir_, repair, o.f, e.f);
    return {rc, o.text(), e.text()};
  }
  // The records, their memos and their history as text: what a repair must leave alone.
  std::string records() const {
    if (pg())
      return pg_text("SELECT string_agg(t::text, ';' ORDER BY recno) FROM \"FINDS\" t") +
             pg_text("SELECT string_agg(h::text, ';' ORDER BY id) FROM \"FINDS_history\" h");
    std::string s;
    sqlite3* db = nullptr;
    sqlite3_open(path("FINDS.DAT").c_str(), &db);
    for (const char* sql : {"SELECT * FROM FIN ORDER BY recno", "SELECT * FROM FIN_NOTES ORDER BY recno",
                            "SELECT * FROM history ORDER BY id", "SELECT * FROM free_slot ORDER BY recno"}) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const auto* p = sqlite3_column_text(st, i);
          s += p ? reinterpret_cast<const char*>(p) : "NULL";
          s += '|';
        }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return s;
  }
};
DT_BOTH_ENGINES(CheckTest);

TEST_P(CheckTest, SoundFilesPassWithOneLineEach) {
  make_log(1200);
  ASSERT_FALSE(HasFatalFailure());
  const Ran r = check(false);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("FINDS.DAT: 1,200 finds, ok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LOCATION.DAT: 1 location, ok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NAME.DAT: 0 names, ok\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("no page check") == std::string::npos, !pg()) << r.out;
}

// Derived rows changed behind the program's back with the plain shells: each named, and
// --repair makes them again while the records stay as they were.
TEST_P(CheckTest, DerivedFaultsNamedAndRepaired) {
  make_log(300);
  ASSERT_FALSE(HasFatalFailure());
  {
    AppContext& c = station();
    c.FINDS.share();
    c.FINDS.get(5L);
    c.FIN.LATITUDE.set_scaled(5220531000);
    c.FIN.FIXED_BY = "typed";
    c.FINDS.put();
    const Waypoint w{0, "Gate", "", 1, 2, std::nullopt, "", "wpt", "a.gpx"};
    ASSERT_EQ(c.FINDS.add_waypoints({&w, 1}), kOk);
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    stations_.clear();
  }
  raw_sql("FINDS.DAT",
          {"UPDATE tally SET n = n + 5 WHERE txt LIKE 'Park%'; "
           "UPDATE kept_totals SET VALUE = VALUE + 1; INSERT INTO free_slot VALUES(7); "
           "INSERT INTO hold_mark VALUES(3, 4000); INSERT INTO position VALUES(999, 1, 2, 0, 'gps', '', '')",
           "UPDATE \"FINDS_tally\" SET n = n + 5 WHERE txt LIKE 'park%'; "
           "UPDATE \"FINDS_totals\" SET \"VALUE\" = \"VALUE\" + 1; INSERT INTO \"FINDS_free\" VALUES(7); "
           "DELETE FROM \"FINDS_text\" WHERE recno = 9; "
           "INSERT INTO \"FINDS_position\" VALUES(999, 1, 2, 0, 'gps', '', '')"});
  if (!pg())
    raw_sql("FINDS.DAT", {"INSERT INTO FIN_TEXT(FIN_TEXT, rowid, LOCATION, FIND, DETECTOR, NOTES) SELECT 'delete', "
                          "text_rowid, LOCATION, FIND, DETECTOR, NOTES FROM FIN_TEXT_SOURCE LIMIT 1",
                          ""});
  const std::string before = records();
  const Ran found = check(false);
  EXPECT_EQ(found.status, 1) << found.out;
  for (const char* fault : {"FINDS.DAT: the kept tally by LOCATION differs from the records in 1 group",
                            "FINDS.DAT: the kept total of VALUE is", "FINDS.DAT: 1 free slot names a record in use",
                            "FINDS.DAT: 1 row of the position table names no record (derived: --repair",
                            pg() ? "FINDS.DAT: the text index leaves out the words of 1 record"
                                 : "FINDS.DAT: the text index does not match the words of the records"})
    EXPECT_NE(found.out.find(fault), std::string::npos) << fault << "\n" << found.out;
  if (!pg()) {
    EXPECT_NE(found.out.find("marked held by station 4000, which is gone"), std::string::npos) << found.out;
  }

  const Ran repaired = check(true);
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_NE(repaired.out.find("FINDS.DAT: derived parts made again from the records"), std::string::npos);
  const Ran after = check(false);
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_NE(after.out.find("FINDS.DAT: 300 finds (1 position, 1 waypoint), ok"), std::string::npos) << after.out;
  std::string want = before;
  if (!pg()) want = before.substr(0, before.rfind("7|"));  // the free slot of a live record is the one change
  EXPECT_EQ(records(), want);  // whole: a history row the repair added would show at the end
}

using CheckFilesTest = CheckTest;
INSTANTIATE_TEST_SUITE_P(Files, CheckFilesTest, ::testing::Values(std::string("sqlite")), engine_name);

// A page in the middle of FINDS.DAT garbled: named as damage; a repair cannot mend records.
TEST_P(CheckFilesTest, GarbledPageNamed) {
  make_log(3000);
  ASSERT_FALSE(HasFatalFailure());
  const auto size = std::filesystem::file_size(path("FINDS.DAT"));
  const int fd = ::open(path("FINDS.DAT").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string garbage(4096, 'Z');
  ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>(size / 2 / 4096 * 4096)), 4096);
  ::close(fd);
  const Ran r = check(false);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("  FINDS.DAT: damaged: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ITEM.DAT: 1 item, ok"), std::string::npos) << r.out;
}

// A station killed while it held a record leaves its mark: named, and the lock file shows no
// station open, so --repair runs and clears it; a live station makes --repair refuse.
TEST_P(CheckFilesTest, KilledStationsHoldNamedAndLiveStationRefusesRepair) {
  make_log(10);
  ASSERT_FALSE(HasFatalFailure());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    {
      AppContext c;
      use(c);
      c.FINDS.share();
      c.FINDS.hold();
      c.FINDS.get(2);
      const char ok = c.store.errorcode() == 0 ? 'H' : 'E';
      (void)!write(fds[1], &ok, 1);
      pause();
    }
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(fds[0], &got, 1), 1);
  ASSERT_EQ(got, 'H');
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const Ran found = check(false);
  EXPECT_EQ(found.status, 1) << found.out;
  EXPECT_NE(found.out.find("FINDS.DAT: 1 record is marked held by station 1, which is gone"), std::string::npos)
      << found.out;

  // A station that opens the file takes over the marks of its number (the killed one's).
  AppContext& live = station();
  live.FINDS.share();
  ASSERT_EQ(live.store.errorcode(), 0);
  const Ran open = check(false);
  EXPECT_NE(open.out.find("FINDS.DAT: 10 finds, ok (open on 1 other station)"), std::string::npos) << open.out;
  const Ran refused = check(true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("FINDS.DAT is open on another station"), std::string::npos) << refused.err;
  live.FINDS.close();
  EXPECT_EQ(check(false).status, 0);
}

// A repair that adds the parts of this release to files of an earlier one is an upgrade: the
// files as they were are copied first, as the start-up copies them.
TEST_P(CheckFilesTest, RepairOfAnEarlierReleasesFilesCopiesThemFirst) {
  make_log(30);
  ASSERT_FALSE(HasFatalFailure());
  raw_sql("FINDS.DAT", {"DROP TABLE history", ""});
  const Ran repaired = check(true);
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_NE(repaired.out.find("the ones before kept in .before-upgrade"), std::string::npos) << repaired.out;
  EXPECT_EQ(raw_int(".before-upgrade/FINDS.DAT", {"SELECT count(*) FROM sqlite_schema WHERE name = 'history'", ""}), 0);
  EXPECT_EQ(raw_int(".before-upgrade/FINDS.DAT", {"SELECT count(*) FROM FIN", ""}), 30);
  EXPECT_EQ(raw_int("FINDS.DAT", {"SELECT count(*) FROM sqlite_schema WHERE name = 'history'", ""}), 1);
  // A repair of a dropped key is no upgrade: the copy stays the one before.
  const std::string copied = bytes(".before-upgrade/FINDS.DAT");
  raw_sql("FINDS.DAT", {"DROP INDEX FIN_BY_DATE", ""});
  const Ran keyed = check(true);
  EXPECT_EQ(keyed.status, 0) << keyed.out;
  EXPECT_EQ(keyed.out.find(".before-upgrade"), std::string::npos) << keyed.out;
  EXPECT_EQ(bytes(".before-upgrade/FINDS.DAT"), copied);
}

class RestoreTest : public CheckTest {
 protected:
  // The six files as a backup directory holds them, taken while no station runs.
  std::string take_backup() {
    const std::string b = dir_ + "/backups/digtally-20270101-120000";
    std::filesystem::create_directories(b);
    for (const char* f : {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"})
      std::filesystem::copy_file(path(f), b + "/" + f);
    return b;
  }
  Ran restore(const std::string& backup, bool force) {
    Captured o, e;
    const int rc = cli::restore_files(backup, dir_, force, o.f, e.f);
    return {rc, o.text(), e.text()};
  }
  std::int64_t finds(const char* file = "FINDS.DAT") const { return raw_int(file, {"SELECT count(*) FROM FIN", ""}); }
};
INSTANTIATE_TEST_SUITE_P(Files, RestoreTest, ::testing::Values(std::string("sqlite")), engine_name);

TEST_P(RestoreTest, RefusalsThenForcedRestoreKeepsTheFilesBefore) {
  make_log(20);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  {
    AppContext& c = station();
    c.FINDS.share();
    put_find(c, 80000, "Park");
    ASSERT_FALSE(HasFatalFailure());
    const Ran open = restore(backup, true);
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("FINDS.DAT is open on a station"), std::string::npos) << open.err;
    stations_.clear();
  }
  // A lock file that cannot be taken is no station: named as it is.
  std::filesystem::create_directory(path("ITEM.DAT.LCK.tmp"));
  std::filesystem::rename(path("ITEM.DAT.LCK"), path("ITEM.DAT.LCK.was"));
  std::filesystem::rename(path("ITEM.DAT.LCK.tmp"), path("ITEM.DAT.LCK"));
  const Ran planted = restore(backup, true);
  EXPECT_EQ(planted.status, 3);
  EXPECT_NE(planted.err.find("ITEM.DAT.LCK is not a plain file: remove it; nothing restored"), std::string::npos)
      << planted.err;
  std::filesystem::remove(path("ITEM.DAT.LCK"));
  std::filesystem::rename(path("ITEM.DAT.LCK.was"), path("ITEM.DAT.LCK"));

  const std::string now = bytes("FINDS.DAT");
  const Ran newer = restore(backup, false);
  EXPECT_EQ(newer.status, 1) << newer.out << newer.err;
  EXPECT_NE(newer.err.find("FINDS.DAT was written at "), std::string::npos) << newer.err;
  EXPECT_NE(newer.err.find("--force restores it anyway; nothing restored"), std::string::npos);
  EXPECT_EQ(bytes("FINDS.DAT"), now);
  EXPECT_FALSE(std::filesystem::exists(path("FINDS.DAT.before-restore")));

  const Ran forced = restore(backup, true);
  EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_NE(forced.out.find("FINDS.DAT: restored from "), std::string::npos) << forced.out;
  EXPECT_EQ(finds(), 20);
  EXPECT_EQ(finds("FINDS.DAT.before-restore"), 21);
  EXPECT_EQ(check(false).status, 0);
  // Nothing newer in the files now, but the one aside holds the only copy of the newer find:
  // replacing it needs --force too.
  const Ran again = restore(backup, false);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("FINDS.DAT.before-restore, which this restore replaces, was written at "), std::string::npos)
      << again.err;
  EXPECT_EQ(finds("FINDS.DAT.before-restore"), 21);
  EXPECT_EQ(restore(backup, true).status, 0);
  EXPECT_EQ(finds("FINDS.DAT.before-restore"), 20);
  EXPECT_EQ(restore(backup, false).status, 0);  // the aside is no newer now
}

TEST_P(RestoreTest, DamagedOrIncompleteBackupRestoresNothing) {
  make_log(3000);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  const std::string now = bytes("FINDS.DAT");
  const auto size = std::filesystem::file_size(backup + "/FINDS.DAT");
  const int fd = ::open((backup + "/FINDS.DAT").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string garbage(4096, 'Z');
  ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>(size / 2 / 4096 * 4096)), 4096);
  ::close(fd);
  const Ran damaged = restore(backup, true);
  EXPECT_NE(damaged.status, 0);
  EXPECT_NE(damaged.err.find("the backup does not pass the check; nothing restored"), std::string::npos)
      << damaged.out << damaged.err;
  const std::string empty = dir_ + "/backups/empty";
  std::filesystem::create_directories(empty);
  const Ran none = restore(empty, true);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("holds no data files: not a backup; nothing restored"), std::string::npos) << none.err;
  EXPECT_EQ(bytes("FINDS.DAT"), now);
}

// A file the backup has not was not there when it was taken (the program had not made it yet):
// restored, it is not there again, the current one kept aside; check names it and finds no fault.
TEST_P(RestoreTest, FileMissingFromTheBackupIsMovedAside) {
  make_log(5);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  std::filesystem::remove(backup + "/NAME.DAT");
  const Ran restored = restore(backup, true);
  EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
  EXPECT_NE(restored.out.find("NAME.DAT: not in the backup, the one before kept as NAME.DAT.before-restore"),
            std::string::npos)
      << restored.out;
  EXPECT_FALSE(std::filesystem::exists(path("NAME.DAT")));
  EXPECT_TRUE(std::filesystem::exists(path("NAME.DAT.before-restore")));
  const Ran checked = check(false);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("NAME.DAT: not there (the program makes it empty when it starts)"), std::string::npos);
}

// The newer-data test looks at the history's ids as well as its times: a station whose clock
// is behind still wrote after the backup.
TEST_P(RestoreTest, WriteStampedBeforeTheBackupByASkewedClockIsStillNewer) {
  make_log(20);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  {
    AppContext& c = station();
    c.FINDS.share();
    put_find(c, 80000, "Park");
    ASSERT_FALSE(HasFatalFailure());
    stations_.clear();
  }
  raw_sql("FINDS.DAT", {"UPDATE history SET at = '2001-01-01 00:00:00' WHERE id = (SELECT max(id) FROM history)", ""});
  const Ran skewed = restore(backup, false);
  EXPECT_EQ(skewed.status, 1) << skewed.out << skewed.err;
  EXPECT_NE(skewed.err.find("FINDS.DAT was written at 2001-01-01"), std::string::npos) << skewed.err;
  EXPECT_EQ(finds(), 21);
}

// A current file that cannot be read (the very reason to restore) or has no history is not
// known to be older: refused without --force, restored with it.
TEST_P(RestoreTest, UnreadableOrHistorylessCurrentFileNeedsForceAndThenRestores) {
  make_log(20);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  raw_sql("NAME.DAT", {"DROP TABLE history", ""});
  {
    std::fstream f(path("FINDS.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    f.write(std::string(100, 'Z').data(), 100);  // the header
  }
  const Ran refused = restore(backup, false);
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("FINDS.DAT may hold newer writes: its history cannot be read: "), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("NAME.DAT may hold newer writes: its history cannot be read: it has no history"),
            std::string::npos)
      << refused.err;
  const Ran forced = restore(backup, true);
  EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_EQ(finds(), 20);
  EXPECT_EQ(bytes("FINDS.DAT.before-restore").substr(0, 100), std::string(100, 'Z'));
}

// A log of writes beside a file must never be played into the restored one: here the log of
// five later finds left by a killed station next to a file that is gone, and the current
// file's own log, which goes aside with it.
TEST_P(RestoreTest, LogsLeftBesideTheFilesStayOutOfTheRestoredOnes) {
  make_log(20);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  std::string log;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path("FINDS.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(sqlite3_exec(db,
                             "CREATE TEMP TABLE t AS SELECT * FROM FIN WHERE recno = 1; UPDATE t SET recno = (SELECT "
                             "max(recno) + 1 FROM FIN);"
                             "INSERT INTO FIN SELECT * FROM t; DROP TABLE t",
                             nullptr, nullptr, nullptr),
                SQLITE_OK)
          << sqlite3_errmsg(db);
    log = bytes("FINDS.DAT-wal");
    sqlite3_close(db);
  }
  ASSERT_FALSE(log.empty());
  std::filesystem::remove(path("FINDS.DAT"));
  std::ofstream(path("FINDS.DAT-wal"), std::ios::binary) << log;
  ASSERT_EQ(restore(backup, true).status, 0);
  EXPECT_EQ(finds(), 20);
  EXPECT_EQ(check(false).status, 0);

  // Now the current file with its own log not yet in it (a killed station's): aside, whole.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path("FINDS.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TEMP TABLE t AS SELECT * FROM FIN WHERE recno = 1; UPDATE t SET recno = 900;"
                           "INSERT INTO FIN SELECT * FROM t; DROP TABLE t",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied as they stand, the log not yet in the file: as a killed station leaves them.
    std::string wal = bytes("FINDS.DAT-wal"), main = bytes("FINDS.DAT");
    sqlite3_close(db);
    std::ofstream(path("FINDS.DAT"), std::ios::binary) << main;
    std::ofstream(path("FINDS.DAT-wal"), std::ios::binary) << wal;
  }
  ASSERT_EQ(restore(backup, true).status, 0);
  EXPECT_EQ(finds(), 20);
  EXPECT_EQ(finds("FINDS.DAT.before-restore"), 21);
  EXPECT_EQ(check(false).status, 0);
}

// The staging directory of a restore that was killed is cleared by the next one.
TEST_P(RestoreTest, StagingLeftByAKilledRestoreIsCleared) {
  make_log(5);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  std::filesystem::create_directories(path(".restore-999999"));
  std::filesystem::copy_file(path("FINDS.DAT"), path(".restore-999999/FINDS.DAT"));
  ASSERT_EQ(restore(backup, true).status, 0);
  EXPECT_FALSE(std::filesystem::exists(path(".restore-999999")));
}

// A backup cut off has some files only: restored, the others would be moved aside and made
// empty. It is refused, and a restore that finds no room leaves the files as they were.
TEST_P(RestoreTest, UnfinishedBackupAndFullDiskRestoreNothing) {
  make_log(3000);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  const std::string partial = dir_ + "/backups/digtally-20270101-130000.partial";
  std::filesystem::create_directories(partial);
  std::filesystem::copy_file(path("FINDS.DAT"), partial + "/FINDS.DAT");
  const std::string now = bytes("FINDS.DAT"), names = bytes("NAME.DAT");
  const Ran cut = restore(partial + "/", true);
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("is an unfinished backup; nothing restored"), std::string::npos) << cut.err;

  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &rl);
    Captured o, e;
    _exit(cli::restore_files(backup, dir_, true, o.f, e.f) == 3 &&
                  e.text().find("digtally restore: cannot copy ") != std::string::npos &&
                  e.text().find("; nothing restored") != std::string::npos
              ? 0
              : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(bytes("FINDS.DAT"), now);
  EXPECT_EQ(bytes("NAME.DAT"), names);
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(!n.starts_with(".restore-") && !n.ends_with(".before-restore")) << n;
  }
  EXPECT_EQ(check(false).status, 0);
}

// Killed at points spread over its whole run, a restore leaves every file whole under its
// name, the one before or the restored one, and the next restore goes through.
TEST_P(RestoreTest, KilledAnywhereLeavesEveryFileWholeUnderItsName) {
  make_log(2000);
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = take_backup();
  {
    AppContext& c = station();
    c.FINDS.share();
    put_find(c, 80000, "Park");
    ASSERT_FALSE(HasFatalFailure());
    stations_.clear();
  }
  auto start = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      Captured o, e;
      _exit(cli::restore_files(backup, dir_, true, o.f, e.f));
    }
    return pid;
  };
  const auto t0 = std::chrono::steady_clock::now();
  waitpid(start(), nullptr, 0);
  const auto whole_run = std::chrono::steady_clock::now() - t0;
  constexpr int kKills = 12;
  for (int i = 0; i < kKills; ++i) {
    const pid_t pid = start();
    std::this_thread::sleep_for(whole_run * i / kKills);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (const char* f : {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"})
      EXPECT_EQ(raw_int(f, {"SELECT count(*) FROM pragma_quick_check WHERE quick_check = 'ok'", ""}), 1)
          << f << " after a kill at " << i << "/" << kKills;
    const std::int64_t n = finds();
    EXPECT_TRUE(n == 2000 || n == 2001) << n;
  }
  EXPECT_EQ(restore(backup, true).status, 0);
  EXPECT_EQ(finds(), 2000);
  EXPECT_EQ(check(false).status, 0);
}

}  // namespace
}  // namespace dt::testing
