// `digtally backup`: a copy taken while writer processes add finds without pause holds every
// find acknowledged before it began and reads whole; --keep and the .partial name.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "cli/backup.h"
#include "cli/check.h"
#include "cli/cli_fixture.h"

namespace dt::testing {
namespace {

namespace fs = std::filesystem;

// Every field follows from the stamp, so a record copied half shows.
void stamp_find(FinRecord& f, std::int64_t i) {
  // LOCATION and NOTES carry the whole stamp, the other numbers a remainder that keeps them small:
  // 100000001 gives DATE 1, FIND F6788, DEPTH 2 and VALUE 101, both scaled.
  f.DATE = static_cast<std::int32_t>(i % 100000);
  f.LOCATION = "L" + std::to_string(i);
  f.FIND = "F" + std::to_string(i % 7919);
  f.DETECTOR = "D";
  f.DEPTH.set_scaled(i % 99);
  f.VALUE.set_scaled(i % 999999);
  f.NOTES = "note " + std::to_string(i);
}

class BackupTest : public CliTest {
 protected:
  Ran backup(const fs::path& target, int keep = 0) {
    cli::BackupRequest r;
    r.data_dir = dir_;
    // The data directory is given for both engines, the connection only where pg() holds.
    if (pg()) r.database = conninfo_;
    r.target = target;
    r.keep = keep;
    Captured o, e;
    const int rc = cli::run_backup(r, o.f, e.f);
    return {rc, o.text(), e.text()};
  }
  static std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    // Directory iteration has no set order. Sorting makes lists comparable and puts names with a
    // time stamp in order of time.
    std::sort(v.begin(), v.end());
    return v;
  }
  // Reads the find stamps of a backup through a station of its own; fails on a record that is
  // not whole or a copy that `digtally check` finds a fault in.
  std::set<std::int64_t> stamps_in(const fs::path& copy) {
    {
      Captured o, e;
      // The copy is checked with the SQLite backend whichever engine the test runs on, as a backup
      // is a set of SQLite files in both cases.
      EXPECT_EQ(cli::check_files(*make_sqlite_backend(), copy, false, o.f, e.f), 0) << o.text() << e.text();
    }
    AppContext c;
    c.store.set_directory(copy);
    c.FINDS.share();
    EXPECT_EQ(c.store.errorcode(), 0) << c.store.error();
    std::set<std::int64_t> out;
    c.FINDS.set_by_number();
    // The end of the file and a read error both end this loop, so the count is compared
    // afterwards.
    for (c.FINDS.next(); c.store.errorcode() == 0; c.FINDS.next()) {
      const std::int64_t i = std::stoll(c.FIN.LOCATION.trimmed().substr(1));
      // Builds the record anew from the stamp in LOCATION, "L17" giving 17, and compares it with
      // what was read.
      FinRecord want;
      stamp_find(want, i);
      EXPECT_TRUE(c.FIN.DATE == want.DATE && c.FIN.FIND == want.FIND && c.FIN.NOTES == want.NOTES) << i;
      out.insert(i);
    }
    // Catches a scan that stopped early, and a find copied twice, which the set would hold only
    // once.
    EXPECT_EQ(c.FINDS.totals({}).count, static_cast<std::int64_t>(out.size()));
    return out;
  }
};
DT_BOTH_ENGINES(BackupTest);

TEST_P(BackupTest, TakenUnderThreeWritersHoldsEveryAcknowledgedFindAndReadsWhole) {
  AppContext& a = station();
  make_files_with_lookups(a);
  // An ASSERT that fails inside the helper returns from the helper only, so the test has to ask.
  ASSERT_FALSE(HasFatalFailure());
  // Enough finds that the copy takes many steps while the writers go on.
  std::vector<Row> rows;
  for (std::int64_t i = 1; i <= 20000; ++i) {
    stamp_find(a.FIN, i);
    rows.push_back(row_from_buffer(FINDS_DAT, &a.FIN));
  }
  a.FINDS.begin_writes();
  a.FINDS.add_rows(rows);
  a.FINDS.end_writes(true);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  // A file serves as the stop signal because the writers are separate processes and share no
  // variables with the test.
  const fs::path stop = fs::path(dir_) / "stop";
  struct Writer {
    pid_t pid;
    int fd;
  };
  std::vector<Writer> writers;
  for (int w = 1; w <= 3; ++w) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      {
        // A database connection must not be used across a fork, so each writer opens a context of
        // its own and leaves the parent's alone.
        AppContext c;
        use(c);
        c.FINDS.share();
        for (std::int64_t n = 1; c.store.errorcode() == 0 && !fs::exists(stop); ++n) {
          // Each writer has its own range, the second starting at 200000001, so stamps clash
          // neither with each other nor with the first 20000.
          const std::int64_t i = w * 100'000'000LL + n;
          stamp_find(c.FIN, i);
          c.FINDS.add();
          // Sent only after the add succeeded, so a stamp in the pipe stands for a stored find.
          // Eight bytes go through a pipe in one piece.
          if (c.store.errorcode() == 0) (void)!write(fds[1], &i, sizeof i);  // acknowledged
        }
      }
      // Leaves without running the destructors and exit handlers inherited from the test process;
      // the block above has already closed the writer's own context.
      _exit(0);
    }
    ::close(fds[1]);
    // Lets drain return when a pipe is empty instead of waiting for its writer.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    writers.push_back({pid, fds[0]});
  }
  std::set<std::int64_t> acked;
  auto drain = [&] {
    for (const Writer& w : writers)
      for (std::int64_t i = 0; read(w.fd, &i, sizeof i) == sizeof i;) acked.insert(i);
  };
  while (acked.size() < 60) drain();  // all three are writing
  drain();
  // Fixed before the backup starts: these finds must be in the copy. Later ones may or may not be,
  // hence the "at least" in the size check below.
  const std::set<std::int64_t> before = acked;
  const Ran r = backup(fs::path(dir_) / "backups");
  drain();
  const std::size_t during = acked.size() - before.size();
  std::ofstream(stop) << "";
  for (const Writer& w : writers) {
    int status = 0;
    waitpid(w.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    ::close(w.fd);
  }
  // Asserted only now that the writers are stopped and reaped, so a failed backup leaves no child
  // process running.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(during, 0u) << "the writers went on while the copy was taken";
  const std::vector<std::string> made = entries(fs::path(dir_) / "backups");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(cli::is_backup_name(made[0])) << made[0];
  const std::set<std::int64_t> copied = stamps_in(fs::path(dir_) / "backups" / made[0]);
  EXPECT_GE(copied.size(), 20000 + before.size());
  for (std::int64_t i = 1; i <= 20000; ++i) ASSERT_TRUE(copied.count(i)) << i;
  for (std::int64_t i : before) ASSERT_TRUE(copied.count(i)) << "acknowledged before the backup began: " << i;
}

TEST_P(BackupTest, KeepRemovesOnlyTheOldestCompleteBackups) {
  AppContext& a = station();
  make_files_with_lookups(a);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path t = fs::path(dir_) / "backups";
  for (const char* d : {"digtally-20240101-000000", "digtally-20250101-000000", "digtally-20260101-000000",
                        "digtally-20230101-000000.partial", "digtally-notes", "digtally-2022-01-01"})
    fs::create_directories(t / d);
  std::ofstream(t / "digtally-20210101-000000") << "a file, not a backup";
  // Has a backup's name but is a link. It must stay even though its target is removed, and a
  // dangling link is still listed.
  fs::create_directory_symlink(t / "digtally-20240101-000000", t / "digtally-20200101-000000");
  const Ran r = backup(t, 2);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> left = entries(t);
  // Eight entries were made and the run adds one. Keeping 2 means the new one and 20260101, so
  // 20240101 and 20250101 go: 9 - 2 = 7.
  ASSERT_EQ(left.size(), 7u);
  // The run's name is not known beforehand, so it is found by its place in the sorted list. This
  // needs a clock later than the start of 2026.
  const auto mine = std::find(left.begin(), left.end(), "digtally-20260101-000000") + 1;  // this run's, the newest
  ASSERT_TRUE(mine != left.end() && cli::is_backup_name(*mine)) << r.out;
  left.erase(mine);
  const std::vector<std::string> want = {"digtally-20200101-000000", "digtally-20210101-000000",
                                         "digtally-2022-01-01",      "digtally-20230101-000000.partial",
                                         "digtally-20260101-000000", "digtally-notes"};
  EXPECT_EQ(left, want);
  EXPECT_NE(r.out.find("Removed the old backup digtally-20240101-000000"), std::string::npos) << r.out;
}

TEST_F(StoreTest, BackupSkipsMissingFilesAndTwoInOneSecondGetTwoNames) {
  AppContext c;
  c.store.set_directory(dir_);
  c.FINDS.create();
  c.LOCATION.create();
  cli::BackupRequest r;
  r.data_dir = dir_;
  r.target = fs::path(dir_) / "b";
  Captured o1, e1, o2, e2;
  ASSERT_EQ(cli::run_backup(r, o1.f, e1.f), 0) << e1.text();
  // Follows the first run at once, so both may fall in the same second; the names must differ
  // either way.
  ASSERT_EQ(cli::run_backup(r, o2.f, e2.f), 0) << e2.text();
  EXPECT_NE(o1.text().find("NAME.DAT: not in " + dir_ + ", skipped"), std::string::npos) << o1.text();
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(r.target)) made.push_back(e.path().filename().string());
  // Exactly two entries also means that neither run left a .partial directory.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  for (const std::string& m : made) {
    EXPECT_TRUE(cli::is_backup_name(m)) << m;
    EXPECT_TRUE(fs::exists(r.target / m / "LOCATION.DAT"));
    EXPECT_FALSE(fs::exists(r.target / m / "NAME.DAT"));
  }
}

// A copy of a damaged file is no backup: the run fails with the store's text and leaves no
// directory behind, not even its .partial.
TEST_F(StoreTest, BackupOfADamagedFileFailsAndLeavesNothing) {
  AppContext c;
  c.store.set_directory(dir_);
  c.FINDS.create();
  c.FINDS.share();
  c.FINDS.begin_writes();
  for (std::int64_t i = 1; i <= 3000; ++i) {
    stamp_find(c.FIN, i);
    c.FINDS.add();
  }
  c.FINDS.end_writes(true);
  // Closed before its size is taken and its bytes are overwritten, so the damage is done to a file
  // this context no longer has open.
  c.FINDS.close();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  const auto size = fs::file_size(path("FINDS.DAT"));
  {
    std::fstream f(path("FINDS.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    // Rounds the middle down to a multiple of 4096: a size of 1000000 gives 122 * 4096 = 499712.
    // The start of the file, with SQLite's header, stays as it was.
    f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    const std::string garble(3 * 4096, '\x5a');
    f.write(garble.data(), static_cast<std::streamsize>(garble.size()));
  }
  cli::BackupRequest r;
  r.data_dir = dir_;
  r.target = fs::path(dir_) / "b";
  Captured o, e;
  EXPECT_EQ(cli::run_backup(r, o.f, e.f), 3);
  EXPECT_NE(e.text().find("FINDS.DAT in " + dir_ + ": DATA FILE IS DAMAGED"), std::string::npos) << e.text();
  // The target directory itself remains, and is_empty would throw if it did not exist.
  EXPECT_TRUE(fs::is_empty(r.target));
}

// --keep removes only what a backup run of this user left: never this run's own (the clock
// set back sorts it oldest), a backup another user made, or one the user put a file into.
TEST_F(StoreTest, KeepLeavesThisRunsOwnOtherUsersAndAddedFiles) {
  AppContext c;
  c.store.set_directory(dir_);
  c.FINDS.create();
  const fs::path t = fs::path(dir_) / "b";
  // All four names sort after this run's, so going by name alone a keep of 1 would remove the
  // backup just made.
  for (const char* d :
       {"digtally-29990101-000000", "digtally-29980101-000000", "digtally-29970101-000000", "digtally-29960101-000000"})
    fs::create_directories(t / d);
  std::ofstream(t / "digtally-29990101-000000" / "FINDS.DAT") << "x";
  std::ofstream(t / "digtally-29980101-000000" / "my notes.txt") << "kept with the backup";
  // Giving a directory to another user needs root's privilege; without it the test stops here.
  ASSERT_EQ(::chown((t / "digtally-29970101-000000").c_str(), 65534, 65534), 0);
  cli::BackupRequest r;
  r.data_dir = dir_;
  r.target = t;
  r.keep = 1;
  Captured o, e;
  ASSERT_EQ(cli::run_backup(r, o.f, e.f), 0) << e.text();
  std::set<std::string> left;
  for (const auto& d : fs::directory_iterator(t)) left.insert(d.path().filename().string());
  // Four directories and the new backup make five. Only 29990101, holding just a data file, and
  // the empty 29960101 are removed.
  ASSERT_EQ(left.size(), 3u) << o.text();
  EXPECT_TRUE(left.count("digtally-29980101-000000")) << o.text();
  EXPECT_TRUE(left.count("digtally-29970101-000000")) << o.text();
  EXPECT_FALSE(left.count("digtally-29990101-000000"));
  // With the two expected survivors taken out, the one name left must be this run's.
  left.erase("digtally-29980101-000000");
  left.erase("digtally-29970101-000000");
  EXPECT_TRUE(cli::is_backup_name(*left.begin())) << *left.begin();
  EXPECT_TRUE(fs::exists(t / *left.begin() / "FINDS.DAT"));
  EXPECT_NE(o.text().find("Kept " + (t / "digtally-29980101-000000").string()), std::string::npos) << o.text();
}

// No room for the copy: the run says so with status 3 and leaves no directory that could be
// taken for a backup.
TEST_F(StoreTest, BackupOnAFullDiskSaysSoAndLeavesNothing) {
  AppContext c;
  c.store.set_directory(dir_);
  c.FINDS.create();
  c.FINDS.share();
  c.FINDS.begin_writes();
  // Enough finds for the data file to outgrow the 65536 bytes a file may have in the child below.
  for (std::int64_t i = 1; i <= 3000; ++i) {
    stamp_find(c.FIN, i);
    c.FINDS.add();
  }
  c.FINDS.end_writes(true);
  c.FINDS.close();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  const fs::path t = fs::path(dir_) / "b";
  fs::create_directories(t);
  // The size limit holds for a whole process and an ordinary one cannot raise its hard limit
  // again, so it is set in a child.
  const pid_t pid = fork();
  if (pid == 0) {
    // The signal for passing the limit would kill the child by default. Ignored, it lets the write
    // fail with an error the backup can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &rl);
    cli::BackupRequest r;
    r.data_dir = dir_;
    r.target = t;
    Captured o, e;
    const int rc = cli::run_backup(r, o.f, e.f);
    // The exit code carries the result to the parent: 0 when status and text are both right,
    // otherwise 10 plus the status, so a 3 with the wrong text shows as 13.
    _exit(rc == 3 && e.text().find("FINDS.DAT in " + dir_ + ": DISK FULL") != std::string::npos ? 0 : 10 + rc);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << WEXITSTATUS(st);
  EXPECT_TRUE(fs::is_empty(t));
}

}  // namespace
}  // namespace dt::testing
