// Planted lock files, file modes, a file replaced under a running station, and the texts that
// say what went wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>

#include "runtime/store/copy.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

class SafetyTest : public EngineTest {};
DT_BOTH_ENGINES(SafetyTest);

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Restores the process's umask when a case ends.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST_F(StoreTest, PlantedLockFileIsRefusedAndItsTargetLeftAlone) {
  const std::string secret = dir_ + "/../" + std::filesystem::path(dir_).filename().string() + "-secret";
  std::ofstream(secret) << "private";
  ::chmod(secret.c_str(), 0600);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  const Case kCases[] = {
      {"link to another user's file",
       [&](const std::string& p) { ASSERT_EQ(::symlink(secret.c_str(), p.c_str()), 0); }},
      {"dangling link", [&](const std::string& p) { ASSERT_EQ(::symlink((dir_ + "/nowhere").c_str(), p.c_str()), 0); }},
      {"directory", [&](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); }},
      {"named pipe", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
  };
  for (const auto& c : kCases) {
    fresh();
    AppContext& s = station();
    s.FINDS.create();
    ASSERT_EQ(s.store.errorcode(), 0);
    c.plant(path("FINDS.DAT.LCK"));
    s.FINDS.share();
    EXPECT_EQ(s.store.errorcode(), kLockFileRefused) << c.what;
    EXPECT_EQ(s.store.error(), "LOCK FILE IS NOT PLAIN") << c.what;
    EXPECT_EQ(s.store.error_for_named_file(), "LOCK FILE FINDS.DAT.LCK IS NOT A PLAIN FILE: REMOVE IT") << c.what;
    EXPECT_FALSE(s.FINDS.is_open()) << c.what;
    EXPECT_EQ(mode_of(secret), 0600u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/nowhere")) << c.what;
  }
  std::filesystem::remove(secret);
}

TEST_F(StoreTest, DataAndLockFilesTakeTheModeTheUmaskGives) {
  for (mode_t mask : {022u, 002u, 077u}) {
    fresh();
    Umask um(mask);
    AppContext& s = station();
    created_shared(s.FINDS, s.store);
    put_find(s, 1, "Park");
    const mode_t want = 0666 & ~mask;
    EXPECT_EQ(mode_of(path("FINDS.DAT")), want) << std::oct << mask;
    EXPECT_EQ(mode_of(path("FINDS.DAT.LCK")), want) << std::oct << mask;
    EXPECT_EQ(mode_of(path("FINDS.DAT-wal")), want) << std::oct << mask;
  }
}

// A file moved over, or removed, while a station has it open: no write may go to either file.
TEST_P(SafetyTest, FileReplacedWhileOpenStopsEveryLaterOperation) {
  struct Case {
    const char* what;
    bool remove;      // removed instead of replaced (SQLite only)
    bool read_first;  // found by the end of a read pass rather than by a write
  };
  const Case kCases[] = {
      {"replaced, then a write", false, false},
      {"replaced, then a read pass ends", false, true},
      {"removed, then a write", true, false},
  };
  for (const auto& c : kCases) {
    if (pg() && c.remove) continue;
    fresh();
    AppContext& s = station();
    created_shared(s.FINDS, s.store);
    put_find(s, 1, "Park");
    if (pg()) {
      pg_exec("DROP SCHEMA " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
      AppContext& other = station();
      other.FINDS.create();
      ASSERT_EQ(other.store.errorcode(), 0) << other.store.error();
    } else if (c.remove) {
      std::filesystem::remove(path("FINDS.DAT"));
    } else {
      // A backup from elsewhere moved over the open file.
      const std::string other_dir = dir_ + "/backup";
      std::filesystem::create_directory(other_dir);
      AppContext other;
      other.store.set_directory(other_dir);
      other.FINDS.create();
      ASSERT_EQ(other.store.errorcode(), 0);
      std::filesystem::rename(other_dir + "/FINDS.DAT", path("FINDS.DAT"));
    }
    if (c.read_first) {
      s.FINDS.set(FIN_BY_DATE);
      s.FINDS.next();
      s.store.end_reads();
      s.FINDS.set(FIN_BY_DATE);
      s.FINDS.next();
    } else {
      s.FIN.LOCATION = "Beach";
      s.FINDS.add();
    }
    if (!(pg() && c.read_first)) {  // the server's check is made by each write
      EXPECT_EQ(s.store.errorcode(), kFileReplaced) << c.what;
      EXPECT_EQ(s.store.error(), "FINDS.DAT WAS REPLACED") << c.what;
    }
    s.FINDS.add();
    EXPECT_EQ(s.store.errorcode(), kFileReplaced) << c.what;
    s.FINDS.get(1);  // and every call after it, reads too
    EXPECT_EQ(s.store.errorcode(), kFileReplaced) << c.what;
    s.FINDS.close();
    if (c.remove) continue;
    AppContext& after = station();
    after.FINDS.share();
    ASSERT_EQ(after.store.errorcode(), 0) << c.what << ": " << after.store.error();
    EXPECT_TRUE(walk(after.FINDS, after.store, FIN_BY_DATE).empty()) << c.what << ": nothing went into the new file";
  }
}

// Without a wait limit the add would wait for it to end; with one it gives up at the limit.
TEST_F(StoreTest, StationStoppedInsideAWriteGivesFileIsBusy) {
  AppContext& s = station();
  created_shared(s.FINDS, s.store);
  s.store.set_hold_wait(1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("FINDS.DAT").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM free_slot", nullptr, nullptr, nullptr), SQLITE_OK);
  s.FIN.LOCATION = "Park";
  s.FINDS.add();
  EXPECT_EQ(s.store.errorcode(), kFileBusy);
  EXPECT_EQ(s.store.error(), "FINDS.DAT IS BUSY");
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  s.FINDS.add();
  EXPECT_EQ(s.store.errorcode(), 0);
}

TEST_F(StoreTest, DirectoryThatRefusesFilesIsNamed) {
  ::chmod(dir_.c_str(), 0555);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {  // an ordinary user: root may write in any directory
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    AppContext c;
    c.store.set_directory(dir_);
    c.FINDS.create();
    const std::string text = std::to_string(c.store.errorcode()) + " " + c.store.error_for_named_file();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[512];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  ::chmod(dir_.c_str(), 0755);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), std::to_string(kDirectoryRefused) +
                                                               " CANNOT MAKE FILES IN " +
                                                               std::filesystem::path(dir_).lexically_normal().string());
}

TEST(StoreErrorText, NamesTheFileOrDirectoryWhereGiven) {
  EXPECT_EQ(store_error_text(kFileDamaged, "FINDS.DAT"), "FINDS.DAT IS DAMAGED");
  EXPECT_EQ(store_error_text(kFileDamaged, "FINDS.DAT", {}, false), "DATA FILE IS DAMAGED");
  EXPECT_EQ(store_error_text(kDirectoryRefused, {}, "/srv/finds"), "CANNOT MAKE FILES IN /srv/finds");
  EXPECT_EQ(store_error_text(kFileReplaced, "NAME.DAT"), "NAME.DAT WAS REPLACED");
  EXPECT_EQ(store_error_text(kFileReplaced, "NAME.DAT", {}, false),
            "NAME.DAT was replaced or removed while open: restart the program");
}

TEST(PgConnect, MissingDatabaseAndMalformedSettingSayWhich) {
  DT_NEED_PG_SERVER();
  const std::string base = *pg_server();
  struct Case {
    std::string conninfo;
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {std::string(base) + " dbname=dt_no_such_database", kDatabaseNotFound, "DATABASE NOT FOUND"},
      {"postgresql://ann@[::1", kDatabaseSetting, "DATABASE SETTING INVALID"},
      {"host=127.0.0.1 port", kDatabaseSetting, "DATABASE SETTING INVALID"},
  };
  for (const auto& c : kCases) {
    AppContext s;
    s.store.set_backend(make_pg_backend(c.conninfo));
    s.FINDS.share();
    EXPECT_EQ(s.store.errorcode(), c.code) << c.conninfo;
    EXPECT_EQ(s.store.error(), c.text) << c.conninfo;
  }
}

TEST(CopyPassword, ScrubbedInPlace) {
  struct Case {
    const char* arg;
    const char* after;
  };
  const Case kCases[] = {
      {"postgresql://ann:s3cret@db/finds", "postgresql://ann:******@db/finds"},
      {"postgres://ann:p@ss@db:5432/finds?sslmode=require", "postgres://ann:****@db:5432/finds?sslmode=require"},
      {"postgresql://ann@db/finds?password=s3cret&sslmode=require",
       "postgresql://ann@db/finds?password=******&sslmode=require"},
      {"host=db password=s3cret dbname=finds", "host=db password=****** dbname=finds"},
      {"host=db password = 'a b\\'c' user=ann", "host=db password = ******** user=ann"},
      {"postgresql://ann@db/finds", "postgresql://ann@db/finds"},
      {"/home/ann/finds:password", "/home/ann/finds:password"},  // a directory is left as it is
  };
  for (const auto& c : kCases) {
    std::string buf = c.arg;
    scrub_password(buf.data());
    EXPECT_EQ(buf, c.after) << c.arg;
  }
}

// While `copy` waits for a server that accepted but does not answer, its argument list as
// ps reads it holds no password.
TEST_F(StoreTest, CopyShowsNoPasswordInItsArgumentList) {
  const int srv = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(srv, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string url =
      "postgresql://ann:s3cretpw@127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/finds?connect_timeout=20";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execl(DIGTALLY_BINARY, DIGTALLY_BINARY, "copy", url.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int conn = ::accept(srv, nullptr, nullptr);  // the program is past reading its arguments
  ASSERT_GE(conn, 0);
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(cmdline.find("postgresql://ann:"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("s3cretpw"), std::string::npos) << cmdline;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(conn);
  ::close(srv);
}

}  // namespace
}  // namespace dt::testing
