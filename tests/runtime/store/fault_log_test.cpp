// Store faults with their cause: texts that fit every message they appear in, the log that
// DIGTALLY_LOG names, the commands' standard error, and the station's name in history.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "data/app_context.h"
#include "e2e/tmux_session.h"
#include "engine/form.h"
#include "runtime/screen/screen.h"
#include "runtime/store/errors.h"
#include "runtime/store/fault_log.h"
#include "runtime/store/history.h"

namespace dt::testing {
namespace {

using test::run_command;
using test::shell_quote;
using test::TempDir;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An environment variable set for one scope, put back after.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvScope() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr const char* kFiles[] = {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"};
constexpr const char* kLabels[] = {"FINDS", "NAME", "LOCATION", "ITEM", "DETECTOR", "DEPTH"};

// Every code's text for every file, in the form's stop box (32 characters with the
// operation) and its message line (30), shows whole: only the operation after it may be cut,
// as the form's rule cuts. The messages that name the file themselves wrap and need no limit.
TEST(StoreErrorText, EveryCodeShowsWholeInEveryFormMessage) {
  const std::string long_dir = "/srv/" + std::string(60, 'd');
  for (int code : store_error_codes())
    for (const char* file : kFiles) {
      const std::string text = store_error_text(code, file, long_dir);
      SCOPED_TRACE(std::to_string(code) + " " + file + ": " + text);
      for (const char* label : kLabels)
        for (int action : {1, 2, 3}) {
          const std::string shown = store_error_message(text, action, label);
          EXPECT_EQ(shown.rfind("Error: " + text, 0), 0u) << shown;
        }
      EXPECT_NE(Screen::centre(text, 30).find(text), std::string::npos);
    }
  // Where the file is named by the message: the whole sentence.
  EXPECT_EQ(store_error_text(kLockFileRefused, "FINDS.DAT", {}, false),
            "LOCK FILE FINDS.DAT.LCK IS NOT A PLAIN FILE: REMOVE IT");
  EXPECT_EQ(store_error_text(kDirectoryRefused, "FINDS.DAT", "/srv/finds", false), "CANNOT MAKE FILES IN /srv/finds");
  EXPECT_EQ(store_error_text(kFileBusy), "FILE IS BUSY");
  EXPECT_EQ(store_error_text(kFileDamaged), "DATA FILE IS DAMAGED");
}

TEST(StoreErrorText, TextsOfTheDesignStayAsTheyAre) {
  const std::pair<int, const char*> kSpec[] = {
      {kFileNotFound, "FILE NOT FOUND"},
      {kRecordNotFound, "RECORD NOT FOUND"},
      {kDuplicateKey, "CREATES DUPLICATE KEY"},
      {kRecordHeld, "RECORD IS ALREADY HELD"},
      {kKeyFileRebuild, "KEY FILE MUST BE REBUILT"},
      {kMemoNotFound, "MEMO FILE NOT FOUND"},
      {kAccessDenied, "ACCESS DENIED"},
      {kRecordNotAvailable, "RECORD NOT AVAILABLE"},
      {kFileNotOpen, "FILE NOT OPEN"},
      {kSharingViolation, "SHARING VIOLATION"},
  };
  for (const auto& [code, text] : kSpec) {
    EXPECT_EQ(store_error_text(code, "FINDS.DAT"), text);
    EXPECT_EQ(store_error_text(code, "FINDS.DAT", {}, false), text);
  }
}

TEST(FaultLog, LineHasTimeStationOperationFileCodeAndTheEnginesWords) {
  const StoreCause c{kFileBusy, "ADD", "FINDS.DAT", "database is locked (SQLite code 5)"};
  EXPECT_EQ(
      fault_log_line(c, "ann@box/abc123", 86400 * 365),
      "1971-01-01T00:00:00Z ann@box/abc123 ADD FINDS.DAT: 74 FILE IS BUSY (database is locked (SQLite code 5))\n");
  // Control characters from a hostile name or message come out as their codes, on one line.
  const StoreCause evil{kDatabaseError, "GET", "FINDS.DAT", "bad\x1b]0;title\x07\nnext"};
  EXPECT_EQ(fault_log_line(evil, "x\ry", 0),
            "1970-01-01T00:00:00Z x(U+000D)y GET FINDS.DAT: 58 DATABASE ERROR "
            "(bad(U+001B)]0;title(U+0007)(U+000A)next)\n");
}

// A real fault on a real file: one line per fault appended, with SQLite's own words.
TEST(FaultLog, RealFaultsAppendOneLineEachWithTheEnginesWords) {
  TempDir dir;
  const auto log = dir.path() / "faults.log";
  {
    std::ofstream f(dir.path() / "FINDS.DAT", std::ios::binary);
    f << std::string(4096, 'x');
  }
  EnvScope l("DIGTALLY_LOG", log.c_str());
  EnvScope st("DIGTALLY_STATION", "bench\x1b[2J");
  AppContext ctx;
  ctx.store.set_directory(dir.path());
  ctx.FINDS.share();
  EXPECT_EQ(ctx.store.errorcode(), kNotADataFile);
  EXPECT_EQ(ctx.store.cause().op, "SHARE");
  EXPECT_NE(ctx.store.cause().engine.find("file is not a database (SQLite code 26)"), std::string::npos)
      << ctx.store.cause().engine;
  ctx.FINDS.share();
  ctx.NAME.share();  // missing: the start-up makes it, so no fault
  const std::string text = slurp(log);
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ bench\(U\+001B\)\[2J/\w+ SHARE FINDS\.DAT: 70 NOT A VALID DATA FILE )"
      R"(\(file is not a database \(SQLite code 26\)\)\n)");
  const auto lines = std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
  EXPECT_EQ(lines, 2) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

// The commands write the cause on standard error beside their own message.
TEST(FaultLog, CommandsTellTheCauseOnStandardError) {
  TempDir dir;
  {
    std::ofstream f(dir.path() / "FINDS.DAT", std::ios::binary);
    f << std::string(4096, 'x');
  }
  const auto r = run_command("cd " + shell_quote(dir.path().string()) + " && " + DIGTALLY_BINARY +
                             " export finds 2>&1 >/dev/null");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("digtally: SHARE FINDS.DAT: 70 NOT A VALID DATA FILE (file is not a database (SQLite code 26))"),
            std::string::npos)
      << r.out;
}

TEST(HistoryStation, LoginNameComesFromThePasswordDatabase) {
  EnvScope u("USER", nullptr), l("LOGNAME", nullptr), s("DIGTALLY_STATION", nullptr);
  const std::string station = history_config_from_env().station;
  EXPECT_EQ(station.rfind(getuid() == 0 ? "root@" : "", 0), 0u) << station;
  EXPECT_EQ(station.find("uid"), std::string::npos) << station;
}

// libpq that cannot be loaded (here: its file made empty in a mount namespace of the test's
// own) says so with the loader's text and what to install, at the start-up and in a command.
TEST(FaultLog, MissingLibpqNamesTheLoadersTextAndThePackage) {
  if (getuid() != 0 || run_command("unshare -m true").status != 0) GTEST_SKIP() << "needs root and unshare -m";
  const auto r = run_command(
      "unshare -m sh -c 'for f in /usr/lib/*/libpq.so.5.* /lib/*/libpq.so.5.*; do [ -f \"$f\" ] && mount --bind "
      "/dev/null \"$f\"; done; cd /tmp && DIGTALLY_DATABASE=host=127.0.0.1 " +
      std::string(DIGTALLY_BINARY) + " export finds' 2>&1 >/dev/null");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("FINDS.DAT: DATABASE LIBRARY MISSING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libpq.so.5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("INSTALL libpq5"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dt::testing
