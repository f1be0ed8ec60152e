// Files an earlier release wrote are copied into .before-upgrade/ before the start-up adds
// the parts they lack; a repair of a damaged part is no upgrade and copies nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_station.h"
#include "procedures.h"

namespace dt {
namespace {

namespace fs = std::filesystem;

std::string one(const fs::path& file, const char* query) {
  sqlite3* db = nullptr;
  std::string out = "(none)";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else out = sqlite3_errmsg(db);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

void exec(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class UpgradeBackupTest : public test::AppDirTest {
 protected:
  // One start-up to the main menu and out; the bottom row seen at the welcome screen.
  std::string start_up() {
    test::AppStation st(dir_);
    std::string at_menu;
    st.con.check([&](test::ScriptConsole& c) { at_menu = c.row_text(25); }).key(key::Enter).key(key::Esc);
    EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned);
    saved_ = false;
    for (const auto& row : st.con.bottom_rows)
      saved_ = saved_ || row.text.find("SAVING THE DATA FILES IN .before-upgrade") != std::string::npos;
    return at_menu;
  }
  fs::path saved(const char* name) const { return fs::path(dir_) / ".before-upgrade" / name; }
  bool saved_ = false;
};

TEST_F(UpgradeBackupTest, OldFilesAreCopiedBeforeTheUpgradeAndARepairCopiesNothing) {
  start_up();  // new, empty files: nothing to upgrade
  EXPECT_FALSE(saved_);
  EXPECT_FALSE(fs::exists(fs::path(dir_) / ".before-upgrade"));
  const fs::path finds = fs::path(dir_) / "FINDS.DAT";
  {
    AppContext c;
    c.store.set_directory(dir_);
    c.FINDS.share();
    c.FIN.LOCATION = "Old Mill Race";
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  // As a release before the history and the text index left it.
  exec(finds, "DROP TABLE history; DROP TRIGGER text_add; DROP TABLE FIN_TEXT;");

  const std::string notice = test::centred80("Files upgraded: the old ones are kept in .before-upgrade");
  EXPECT_EQ(start_up(), notice);
  EXPECT_TRUE(saved_);
  // The copy is the file as it was: its find, and none of the parts added since.
  EXPECT_EQ(one(saved("FINDS.DAT"), "SELECT trim(LOCATION) FROM FIN"), "Old Mill Race");
  EXPECT_EQ(one(saved("FINDS.DAT"), "SELECT count(*) FROM sqlite_schema WHERE name IN ('history', 'FIN_TEXT')"), "0");
  EXPECT_EQ(one(saved("FINDS.DAT"), "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(fs::exists(saved("DEPTH.DAT")));
  EXPECT_EQ(one(finds, "SELECT count(*) FROM sqlite_schema WHERE name IN ('history', 'FIN_TEXT')"), "2");
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_FALSE(e.path().filename().string().starts_with(".before-upgrade.")) << e.path();

  // A damaged key is repaired, not upgraded: the copy stays the one of the upgrade.
  std::ofstream(saved("MARK")) << "from the upgrade";
  exec(finds, "DROP INDEX FIN_BY_DATE");
  EXPECT_NE(start_up(), notice);
  EXPECT_FALSE(saved_);
  EXPECT_TRUE(fs::exists(saved("MARK")));

  // The next upgrade replaces it: one copy is kept.
  exec(fs::path(dir_) / "NAME.DAT", "DROP TABLE history");
  EXPECT_EQ(start_up(), notice);
  EXPECT_FALSE(fs::exists(saved("MARK")));
  EXPECT_EQ(one(saved("FINDS.DAT"), "SELECT count(*) FROM sqlite_schema WHERE name = 'history'"), "1");
  EXPECT_FALSE(fs::exists(fs::path(dir_) / ".before-upgrade.old"));

  // A FINDS.DAT of the release before findspots gets their tables, the file copied first.
  exec(finds,
       "DROP TRIGGER position_del; DROP TRIGGER position_history_del; DROP TABLE position; "
       "DROP TABLE position_history; DROP TABLE waypoint;");
  const char* const findspot_parts =
      "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'position%' OR name LIKE 'waypoint%'";
  EXPECT_EQ(start_up(), notice);
  EXPECT_TRUE(saved_);
  EXPECT_EQ(one(saved("FINDS.DAT"), findspot_parts), "0");
  EXPECT_EQ(one(finds, findspot_parts), "7");
}

// A copy that fails stops the start-up before the upgrade, however often the user presses
// Enter to go on: the files stay as the earlier release left them. The partial copy of a
// station killed while copying is cleared; that of a live one is left alone.
TEST_F(UpgradeBackupTest, FailedCopyStopsBeforeTheUpgrade) {
  start_up();
  const fs::path finds = fs::path(dir_) / "FINDS.DAT";
  {
    AppContext c;
    c.store.set_directory(dir_);
    c.DEPTH.share();
    c.DEPTH.begin_writes();
    for (int i = 0; i < 3000; ++i) c.DEPTH.add();
    c.DEPTH.end_writes(true);
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  exec(finds, "DROP TABLE history");
  const fs::path depth = fs::path(dir_) / "DEPTH.DAT";
  {
    std::fstream f(depth, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(depth) / 2 / 4096 * 4096));
    f.write(std::string(3 * 4096, 'Z').data(), 3 * 4096);
  }
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path dead = fs::path(dir_) / (".before-upgrade.partial-" + std::to_string(gone));
  const fs::path live = fs::path(dir_) / (".before-upgrade.partial-" + std::to_string(getppid()));
  fs::create_directories(dead);
  fs::create_directories(live);

  test::AppStation st(dir_);
  bool stopped = false;
  st.con.key(key::Enter)
      .key(key::Enter)
      .check([&](test::ScriptConsole& c) {
        for (int row = 1; row <= 25; ++row)
          stopped = stopped || c.row_text(row).find("Cannot Back Up DEPTH.DAT") != std::string::npos;
      })
      .key(key::Esc);
  EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), 1);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(one(finds, "SELECT count(*) FROM sqlite_schema WHERE name = 'history'"), "0");
  EXPECT_FALSE(fs::exists(fs::path(dir_) / ".before-upgrade"));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
}

}  // namespace
}  // namespace dt
