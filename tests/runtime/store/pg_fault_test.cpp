// Connection faults on real servers, classified by libpq's status and the server's SQLSTATE:
// the text each shows, the cause it carries, and nothing written over the screen.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "data/app_context.h"
#include "e2e/tmux_session.h"
#include "runtime/store/pg_backend.h"
#include "runtime/store/pg_server.h"

namespace dt::testing {
namespace {

using test::run_command;
using test::shell_quote;
using test::TempDir;

// The test server's settings without its password, and the password.
std::string without_password(const std::string& conninfo, std::string& password) {
  char* err = nullptr;
  // Takes both the keyword form and a connection URI. A string it can't parse gives a null list,
  // so the loop is skipped, the result is empty and `password` keeps the value it had.
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (err) PQfreemem(err);
  std::string out;
  for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
    // libpq lists every keyword it knows, with a null value for those the string leaves out.
    if (!o->val || !*o->val) continue;
    // "host=db port=5433 password=x" gives "host='db' port='5433' " and puts x in `password`. The
    // trailing space lets a caller append further settings.
    if (std::string(o->keyword) == "password") password = o->val;
    else out += std::string(o->keyword) + "='" + o->val + "' ";
  }
  if (opts) PQconninfoFree(opts);
  return out;
}

// What standard error (the terminal, in the program) gets while `f` runs.
template <class F>
std::string stderr_during(F f) {
  std::fflush(stderr);
  std::FILE* tmp = std::tmpfile();
  // The swap is made on descriptor 2 itself, so it catches raw writes as well as those through
  // `stderr`. The saved copy is what restores the terminal afterwards.
  const int saved = ::dup(2);
  ::dup2(::fileno(tmp), 2);
  f();
  // Anything still buffered must go out before descriptor 2 is put back, or it would reach the
  // terminal and be missing from the result.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // Descriptor 2 was a duplicate of this file's own and shared its offset, which now stands after
  // the last write.
  std::rewind(tmp);
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

TEST(PgConnectFaults, EachShowsItsTextAndCarriesItsCause) {
  DT_NEED_PG_SERVER();
  // The macro above has already left the test when there is no conninfo, so the optional holds a
  // value here.
  const std::string base = *dt::testing::pg_server();
  std::string password;
  const std::string plain = without_password(base, password);
  TempDir dir;
  const auto pgpass = dir.path() / "pgpass";
  {
    std::ofstream f(pgpass);
    // The wildcards match any host, port, database and user, so the entry itself would apply: it
    // is the 0644 mode set below that makes libpq ignore the file.
    f << "*:*:*:*:" << password << "\n";
  }
  ::chmod(pgpass.c_str(), 0644);
  struct Case {
    const char* what;
    std::string conninfo;
    bool loose_pgpass;
    int code;
    const char* text;
    const char* cause_has;  // in the engine's words
  };
  // Where a keyword comes twice, libpq takes the last, so the appended dbname replaces the one in
  // `base`. The last case passes no password in its conninfo, which leaves libpq to look for the
  // password file.
  const Case kCases[] = {
      {"host that does not resolve", "host=no-such-host.invalid user=ann connect_timeout=3", false,
       kDatabaseUnreachable, "DATABASE NOT REACHABLE", "no-such-host.invalid"},
      {"nobody listening", "host=127.0.0.1 port=1 user=ann password=s3cret connect_timeout=3", false,
       kDatabaseUnreachable, "DATABASE NOT REACHABLE", "refused"},
      {"wrong password", plain + " password=not-the-password", false, kDatabaseLogin, "DATABASE LOGIN REFUSED",
       "28P01"},
      {"missing database", std::string(base) + " dbname=dt_no_such_database", false, kDatabaseNotFound,
       "DATABASE NOT FOUND", "3D000"},
      {".pgpass others may read", plain, true, kDatabaseLogin, "DATABASE LOGIN REFUSED", "has group or world access"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // libpq looks this variable up while connecting, so it must stay set until share() has
    // returned.
    if (c.loose_pgpass) ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    AppContext s;
    s.store.set_backend(make_pg_backend(c.conninfo));
    const std::string screen = stderr_during([&] { s.FINDS.share(); });
    ::unsetenv("PGPASSFILE");
    EXPECT_EQ(s.store.errorcode(), c.code);
    EXPECT_EQ(s.store.error(), c.text);
    EXPECT_EQ(s.store.cause().op, "SHARE");
    EXPECT_NE(s.store.cause().engine.find(c.cause_has), std::string::npos) << s.store.cause().engine;
    EXPECT_EQ(s.store.cause().engine.find("s3cret"), std::string::npos);
    EXPECT_EQ(screen, "") << "libpq wrote over the screen";
  }
}

// A server shut down under a station that is working: its next read says the database cannot
// be reached. The server is a throw-away cluster of the test's own.
TEST(PgConnectFaults, ServerShutDownIsNotReachable) {
  TempDir dir;
  const std::string state = (dir.path() / "pg").string();
  const std::string tool = shell_quote(std::string(DIGTALLY_SOURCE_DIR) + "/tools/pg-test-cluster");
  const int started = run_command(tool + " start " + shell_quote(state) + " >/dev/null").status;
  if (started == 77 && !std::getenv("DIGTALLY_TEST_PG_REQUIRED")) GTEST_SKIP() << read_first_line(state + "/missing");
  ASSERT_EQ(started, 0);
  const std::string conninfo = read_first_line(state + "/conninfo");
  // Stops the cluster on every way out, a failed ASSERT included. Being declared after `dir` and
  // before `s`, it runs once the station is gone and while the state directory still exists. After
  // the stop in the test body it runs a second time, so its output and status are dropped.
  struct Stop {
    std::string command;
    ~Stop() { (void)run_command(command); }
  } stop_anyway{tool + " stop " + shell_quote(state) + " >/dev/null 2>&1"};
  AppContext s;
  s.store.set_backend(make_pg_backend(conninfo));
  s.FINDS.create();
  s.FINDS.share();
  // Proves the station had a working connection, so the error further down comes from the shutdown
  // and not from a failed start.
  ASSERT_EQ(s.store.errorcode(), kOk) << s.store.error_with_cause();
  EXPECT_EQ(run_command(tool + " stop " + shell_quote(state) + " >/dev/null").status, 0);
  s.FINDS.set_by_number();
  s.FINDS.next();
  EXPECT_EQ(s.store.errorcode(), kDatabaseUnreachable) << s.store.error_with_cause();
  EXPECT_EQ(s.store.error(), "DATABASE NOT REACHABLE");
  // The wording of the cause is left open here, unlike in the table of cases above.
  EXPECT_FALSE(s.store.cause().engine.empty());
  s.FINDS.close();
}

}  // namespace
}  // namespace dt::testing
