// Opening the six data files at start-up: creation on the first run, key rebuilding, and the
// stops that a file which cannot be opened ends in.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/app_station.h"
#include "procedures.h"

namespace dt {
namespace {

namespace fs = std::filesystem;
using test::BottomRowConsole;
using test::centred80;
using test::ScriptConsole;

// This is also the order in which start-up opens the files; the tests below derive the expected
// messages and the set of open files from it.
const char* const kFiles[] = {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"};

// The pointer refers to a file inside `ctx` and is valid only as long as that is. An unknown name
// gives nullptr, which callers dereference unchecked, so names must match the files' own spelling.
RecordFile* file_of(AppContext& ctx, std::string_view name) {
  for (RecordFile* f : {&ctx.FINDS, &ctx.NAME, &ctx.LOCATION, &ctx.ITEM, &ctx.DETECTOR, &ctx.DEPTH})
    if (f->name() == name) return f;
  return nullptr;
}

class OpenFilesTest : public ::testing::Test {
 public:
  void TearDown() override {
    // The other stations go first, so none of them still holds a file in a directory while it is
    // being removed.
    others_.clear();
    for (const auto& d : dirs_) fs::remove_all(d);
  }
  std::string fresh_dir() {
    // mkdtemp writes the chosen name into its argument, so this must be a modifiable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/dt_open_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    dirs_.emplace_back(tmpl);
    return tmpl;
  }
  // Another workstation on `dir`, alive until the test ends.
  AppContext& other(const std::string& dir) {
    // Contexts are held by pointer so that a reference returned earlier stays valid when the
    // vector grows.
    others_.push_back(std::make_unique<AppContext>());
    others_.back()->store.set_directory(dir);
    return *others_.back();
  }
  static void create(AppContext& ctx, std::string_view name) {
    file_of(ctx, name)->create();
    ASSERT_EQ(ctx.store.errorcode(), 0) << ctx.store.error();
  }
  // Changes the file through SQLite directly, past the program's own store, to produce damage that
  // the program has to find when it opens the file.
  static void sql(const std::string& dir, const char* name, const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(dir) / name).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  static std::string bytes(const std::string& dir, const char* name) {
    std::ifstream in(fs::path(dir) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::vector<std::string> dirs_;
  std::vector<std::unique_ptr<AppContext>> others_;
};

TEST_F(OpenFilesTest, FirstRunCreatesSixEmptyFilesAndShowsTheMenu) {
  const std::string dir = fresh_dir();
  test::AppStation st(dir);
  bool menu = false;
  st.con.key(key::Enter).check([&](ScriptConsole& c) {
    menu = c.dump().find("Main Menu") != std::string::npos;
    EXPECT_EQ(c.row_text(25), std::string(80, ' '));
  });
  EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned);
  EXPECT_TRUE(menu);

  // The console records a bottom row only when it changes, so one message for each file in order
  // is the complete expected list.
  std::vector<BottomRowConsole::Shown> want;
  for (const char* f : kFiles) want.push_back({centred80(std::string("SHARING FILE: ") + f), 0x07});
  EXPECT_EQ(st.con.bottom_rows, want);
  for (const char* f : kFiles) {
    RecordFile& file = *file_of(st.ctx, f);
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / f)) << f;
    EXPECT_TRUE(file.is_open()) << f;
    // Reads in record-number order from the start; in an empty file even the first next() must
    // leave an error.
    file.set_by_number();
    file.next();
    EXPECT_NE(st.ctx.store.errorcode(), 0) << f << " is not empty";
  }
  // Start-up clears the limit when it has finished. At a stop it is still set, as
  // StopsThatCannotBePassed checks.
  EXPECT_FALSE(st.ctx.store.hold_wait().has_value());
}

TEST_F(OpenFilesTest, KeysRebuiltAndOpeningGoesOn) {
  const std::string dir = fresh_dir();
  {
    AppContext& o = other(dir);
    create(o, "LOCATION.DAT");
    o.LOCATION.share();
    o.LOC.LOCATION = "Old Mill Field";
    o.LOCATION.add();
    ASSERT_EQ(o.store.errorcode(), 0);
    // The file must be closed here: with another station still holding it, start-up would stop
    // instead of rebuilding the keys, as the DETECTOR.DAT case below shows.
    o.LOCATION.close();
  }
  sql(dir, "LOCATION.DAT", "DROP INDEX LOC_BY_LOCATION");

  test::AppStation st(dir);
  st.con.key(key::Enter).key(key::Esc);
  EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), test::kReturned);

  // The rebuild's text, then how far it has come after it, never going back.
  std::vector<BottomRowConsole::Shown> want, shown;
  const std::string rebuilding = "REBUILDING KEY FILES FOR LOCATION.DAT";
  const std::string plain = centred80(rebuilding);
  // The 37-character text is centred from offset 21 and ends at 58; two blanks later the
  // percentage starts at offset 60.
  const std::size_t percent_at = plain.find(rebuilding) + rebuilding.size() + 2;
  // Starting below zero lets a first report of 0% pass the check that progress never falls.
  int last = -1, percents = 0;
  for (const BottomRowConsole::Shown& row : st.con.bottom_rows) {
    // A progress row equals the plain rebuilding row up to the percentage but differs as a whole.
    // The plain row itself goes on to `shown`.
    if (row.text.size() == 80 && row.text.substr(0, percent_at) == plain.substr(0, percent_at) && row.text != plain) {
      const int p = std::stoi(row.text.substr(percent_at));
      // Compares the whole tail: for 45% that is the number, the sign and 17 blanks, so digits
      // left over from an earlier report would fail.
      EXPECT_EQ(row.text.substr(percent_at),
                std::to_string(p) + "%" + std::string(80 - percent_at - std::to_string(p).size() - 1, ' '));
      EXPECT_GE(p, last);
      EXPECT_LE(p, 100);
      EXPECT_EQ(row.attr, 0x70);
      last = p;
      ++percents;
      // The number of progress rows is not fixed, so they are kept out of the exact comparison
      // below.
      continue;
    }
    shown.push_back(row);
  }
  EXPECT_GE(percents, 1);
  for (const char* f : kFiles) {
    want.push_back({centred80(std::string("SHARING FILE: ") + f), 0x07});
    if (std::string(f) == "LOCATION.DAT") want.push_back({plain, 0x70});
  }
  EXPECT_EQ(shown, want);
  // Rebuilt under the rollback journal, the file is back in WAL after.
  {
    // WAL mode is stored in the database file itself, so a separate connection can read it back.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(dir) / "LOCATION.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "wal");
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
  // The lookup uses lower case for a record stored as "Old Mill Field", so the rebuilt key has to
  // ignore case as well as exist.
  st.ctx.LOC.LOCATION = "old mill field";
  st.ctx.LOCATION.get(LOC_BY_LOCATION);
  EXPECT_EQ(st.ctx.store.errorcode(), 0) << st.ctx.store.error();
  // A third station shares the file without an error, which shows that the rebuilt keys are stored
  // in the file and not just known to the station that made them.
  AppContext& later = other(dir);
  later.LOCATION.share();
  EXPECT_EQ(later.store.errorcode(), 0) << "keys still to rebuild: " << later.store.error();
}

TEST_F(OpenFilesTest, StopsThatCannotBePassed) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(OpenFilesTest&, const std::string& dir)> setup;
    std::string message;  // how the stop's text begins
    std::string bottom_row;
    int bottom_attr;
    // True where the failed start-up must leave the file byte for byte as it was.
    bool bytes_kept;
  };
  const Case kCases[] = {
      {"memo storage removed", "NAME.DAT",
       [](OpenFilesTest& t, const std::string& d) {
         create(t.other(d), "NAME.DAT");
         sql(d, "NAME.DAT", "DROP TABLE NAM_COMMENTS");
       },
       "Cannot Open Memo File for NAME.DAT ", "SHARING FILE: NAME.DAT", 0x07, true},
      {"not a data file", "LOCATION.DAT",
       [](OpenFilesTest&, const std::string& d) {
         // Plain text without SQLite's header, so it is no database at all.
         std::ofstream(fs::path(d) / "LOCATION.DAT") << "LOCATION\nOld Mill Field\n";
       },
       "Cannot Share LOCATION.DAT ", "SHARING FILE: LOCATION.DAT", 0x07, true},
      {"open alone by another station", "ITEM.DAT",
       [](OpenFilesTest& t, const std::string& d) {
         AppContext& o = t.other(d);
         create(o, "ITEM.DAT");
         // open() takes the file for this station alone, where share() would admit others. The
         // station stays in others_, so the hold lasts through the whole run.
         o.ITEM.open();
         ASSERT_EQ(o.store.errorcode(), 0);
       },
       "Cannot Share ITEM.DAT ", "SHARING FILE: ITEM.DAT", 0x07, false},
      {"keys to rebuild while another station has it open", "DETECTOR.DAT",
       [](OpenFilesTest& t, const std::string& d) {
         AppContext& o = t.other(d);
         create(o, "DETECTOR.DAT");
         // The index is dropped before this station shares the file. Sharing then reports error 46
         // but leaves the file open, and that open file is what prevents start-up from rebuilding.
         sql(d, "DETECTOR.DAT", "DROP INDEX DET_BY_DETECTOR");
         o.DETECTOR.share();
         ASSERT_EQ(o.store.errorcode(), 46);
         ASSERT_TRUE(o.DETECTOR.is_open());
       },
       "Cannot Share DETECTOR.DAT ", "REBUILDING KEY FILES FOR DETECTOR.DAT", 0x70, false},
  };
  for (const auto& c : kCases) {
    const std::string dir = fresh_dir();
    c.setup(*this, dir);
    // Taken after the damage is done and before start-up, so the later comparison shows only what
    // start-up did.
    const std::string before = bytes(dir, c.file);
    test::AppStation st(dir);
    int stops = 0;
    auto at_stop = [&](ScriptConsole& con) {
      const std::string screen = con.dump();
      // Adds 1 only when both the message and the prompt are on the screen; three checks therefore
      // have to give 3.
      stops += screen.find(c.message) != std::string::npos &&
               screen.find("Press Esc to quit program, Enter to continue") != std::string::npos;
      EXPECT_EQ(con.row_text(25), centred80(c.bottom_row)) << c.what;
      EXPECT_EQ(con.attr(25, static_cast<int>(con.row_text(25).find_first_not_of(' ')) + 1), c.bottom_attr) << c.what;
      EXPECT_EQ(st.ctx.store.hold_wait(), 120.0) << c.what;
    };
    // Continuing shows the same stop again; only Esc gets out.
    st.con.check(at_stop).key(key::Enter).check(at_stop).key(key::CtrlEnter).check(at_stop).key(key::Esc);
    // Leaving by Esc ends the program with status 1 instead of returning from the procedure.
    EXPECT_EQ(st.run([&] { FINDS(st.ctx); }), 1) << c.what;
    EXPECT_EQ(stops, 3) << c.what;
    EXPECT_TRUE(st.con.script_done()) << c.what;
    if (c.bytes_kept) {
      EXPECT_EQ(bytes(dir, c.file), before) << c.what;
    }

    // Files open strictly in order: those before the failed one are open, the rest untouched.
    bool before_failed = true;
    // With ITEM.DAT failing, the first three files are open, while DETECTOR.DAT and DEPTH.DAT are
    // neither open nor present. The setup creates only the failing file, so any other one on disk
    // was made by start-up.
    for (const char* f : kFiles) {
      if (std::string(f) == c.file) {
        before_failed = false;
        continue;
      }
      EXPECT_EQ(file_of(st.ctx, f)->is_open(), before_failed) << c.what << ": " << f;
      if (!before_failed) {
        EXPECT_FALSE(fs::exists(fs::path(dir) / f)) << c.what << ": " << f;
      }
    }
  }
}

// Files cannot be made where the directory takes none (root included).
TEST_F(OpenFilesTest, DirectoryThatTakesNoFilesStopsWithCannotCreate) {
  test::AppStation st("/proc");
  bool seen = false;
  st.con.check([&](ScriptConsole& c) {
    const std::string screen = c.dump();
    seen = screen.find("Cannot Create FINDS.DAT ") != std::string::npos;
  });
  st.con.key(key::Esc);
  // Calls the opening step directly, without a welcome screen, so the only key needed is the Esc
  // at the stop.
  EXPECT_EQ(st.run([&] { G_OPENFILES(st.ctx); }), 1);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(fs::exists("/proc/FINDS.DAT"));
}

TEST_F(OpenFilesTest, SecondStationOpensEverythingBesideTheFirst) {
  const std::string dir = fresh_dir();
  test::AppStation a(dir), b(dir);
  int b_status = 0;
  a.con.key(key::Enter)
      .check([&](ScriptConsole&) {
        // The second station runs from its welcome screen to its end inside this callback, while
        // the first one waits at its main menu with all six files open. No threads are needed for
        // the overlap.
        b.con.key(key::Enter)
            .check([&](ScriptConsole& c) { EXPECT_NE(c.dump().find("Main Menu"), std::string::npos); })
            .key(key::Esc);
        b_status = b.run([&] { FINDS(b.ctx); });
      })
      .key(key::Esc);
  EXPECT_EQ(a.run([&] { FINDS(a.ctx); }), test::kReturned);
  EXPECT_EQ(b_status, test::kReturned);
  for (const char* f : kFiles) EXPECT_TRUE(file_of(b.ctx, f)->is_open()) << f;
}

}  // namespace
}  // namespace dt
