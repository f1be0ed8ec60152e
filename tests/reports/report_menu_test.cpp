// The report menu, the printer check and the reports run on a real store, a real printer
// file and the scripted screen.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <fstream>
#include <iterator>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "harness/script_console.h"
#include "procedures.h"
#include "reports/report_bytes.h"
#include "runtime/screen/program_end.h"

namespace dt {
namespace {

namespace fs = std::filesystem;
using test::golden;
using test::read_bytes;
using test::same_bytes;
using test::sample_find;
using test::sample_name;

// A scripted console that also keeps each progress text the bottom row showed. Its clock
// moves a tenth of a second each time it is read, as if each page took that long.
class ProgressConsole final : public test::ScriptConsole {
 public:
  // The count of reads is added on top of the scripted time, so the clock moves on even when the
  // script does not: the first read adds 10 hundredths of a second, the second 20, the third 30.
  std::int32_t clock() override { return ScriptConsole::clock() + 10 * ++reads_; }
  void present(const CellGrid& cells, int row, int col, bool visible) override {
    ScriptConsole::present(cells, row, col, visible);
    const std::string bottom = row_text(kScreenRows);
    // The row is kept only when it differs from the last one kept, so repainting the same text
    // adds nothing and a two-page report leaves two entries.
    if (bottom.find("Printing page") != std::string::npos && (progress.empty() || progress.back() != bottom))
      progress.push_back(bottom);
  }
  std::vector<std::string> progress;

 private:
  std::int32_t reads_ = 0;
};

// Member order matters here: the screen is built on the console, so the console must be
// constructed before it and destroyed after it. The context is given plain pointers to both in
// SetUp, and being last it is destroyed first.
struct Desk {
  ProgressConsole con;
  Screen screen{con};
  AppContext ctx;
};

// The report menu window stands at screen row 4, column 37.
int item_row(int item) { return 3 + 5 + 2 * (item - 1); }
// Starting column of each item's text inside the window, counted from 1. The checks read both text
// and colour from here, so a changed caption needs a changed entry: item 1 starts at screen column
// 36 + 6 = 42, Quit at 55.
constexpr int kItemCols[] = {6, 4, 6, 4, 5, 6, 19};
int item_col(int item) { return 36 + kItemCols[item - 1]; }

// Each test queues its keys and checks first and only then calls run(); the queued checks execute
// inside the procedure, while its windows are up. Anything a check captures by reference must
// therefore still be alive when run() is called.
class ReportScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp puts the real directory name over the X
    // characters.
    char tmpl[] = "/tmp/digtally-reports-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    desk_ = std::make_unique<Desk>();
    AppContext& ctx = desk_->ctx;
    ctx.console = &desk_->con;
    ctx.screen = &desk_->screen;
    ctx.store.set_directory(dir_);
    // Only the path is set; no file is made here, so a test can take a missing printer file as
    // proof that nothing was printed.
    ctx.printer = printer_file().string();
    for (RecordFile* f : {&ctx.FINDS, &ctx.NAME}) {
      f->create();
      ASSERT_EQ(ctx.store.errorcode(), 0) << ctx.store.error();
      f->share();
      ASSERT_EQ(ctx.store.errorcode(), 0) << ctx.store.error();
    }
  }
  void TearDown() override {
    // The desk goes first, so that the store no longer exists when its directory is removed.
    desk_.reset();
    fs::remove_all(dir_);
  }

  // A new directory and station for the next case of a table.
  void fresh() {
    // Gtest has already run SetUp once before the test body, so the first call discards that
    // unused desk. The last desk made is left for gtest's own TearDown.
    TearDown();
    SetUp();
  }
  AppContext& ctx() { return desk_->ctx; }
  ProgressConsole& con() { return desk_->con; }
  fs::path printer_file() const { return dir_ / "printer.prn"; }
  std::string printed() const { return read_bytes(printer_file()); }

  void add(const FinRecord& r) {
    // Records are stored by way of the shared buffer, so the buffer holds the last record added
    // afterwards. Tests that care about the current record call get() after adding.
    ctx().FIN = r;
    ctx().FINDS.add();
    ASSERT_EQ(ctx().store.errorcode(), 0) << ctx().store.error();
  }
  void add(const NamRecord& r) {
    ctx().NAM = r;
    ctx().NAME.add();
    ASSERT_EQ(ctx().store.errorcode(), 0) << ctx().store.error();
  }
  // As a newcomer with the sqlite3 shell would change the file.
  void raw_sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "FINDS.DAT").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // A failed statement does not return early, so the message is freed and the database closed
    // either way; sqlite3_free accepts a null pointer.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
  std::string data_bytes() const {
    std::string all;
    // With SQLite's write-ahead log a change can sit in the -wal file before it reaches the main
    // one, so comparing the main files alone could miss a write.
    for (const char* f : {"FINDS.DAT", "FINDS.DAT-wal", "NAME.DAT", "NAME.DAT-wal"})
      if (fs::exists(dir_ / f)) all += read_bytes(dir_ / f);
    return all;
  }
  // Turns both ways out into one number: the status carried by ProgramEnd, or kReturned when the
  // procedure simply comes back to its caller.
  int run(const std::function<void()>& procedure) {
    try {
      procedure();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return test::kReturned;
  }
  // Keys that reach the report menu after a report: the script goes on only after printing.
  test::ScriptConsole& later() { return con().advance(1); }

  // Looks only at the first cell of the item's text: 0xF0 is the bar, while an item without it
  // shows 0x17.
  bool bar_on(int item) const { return desk_->con.attr(item_row(item), item_col(item)) == 0xF0; }

  fs::path dir_;
  std::unique_ptr<Desk> desk_;
};

TEST_F(ReportScreens, MenuItemsRunTheirReportsAndTheBarComesBackToTheLastOne) {
  const char* kGoldens[] = {"empty_rpt_date.prn",     "empty_rpt_location.prn", "empty_rpt_find.prn",
                            "empty_rpt_detector.prn", "empty_rpt_value.prn",    "empty_rpt_depth.prn"};
  for (int item = 1; item <= 6; ++item) {
    // Every item needs an empty printer file and a new script, since the printed bytes are
    // compared whole.
    fresh();
    con().check([&](test::ScriptConsole& c) {
      EXPECT_EQ(c.text(5, 45, 24), "Menu of Treasure Reports");
      EXPECT_EQ(c.text(item_row(5), item_col(5), 30), "Print Treasures Found By Value");
      EXPECT_EQ(c.text(item_row(6), item_col(6), 30), "Print Treasures Found By Depth");
      EXPECT_EQ(c.text(item_row(7), item_col(7), 4), "Quit");
      // The cell grid counts from 0, unlike text() and attr(), so [3][36] is screen row 4, column
      // 37.
      EXPECT_EQ(c.shown()[3][36].ch, 0xC9);  // the frame's top-left corner
      EXPECT_EQ(c.shown()[5][36].ch, 0xCC);  // the divider joins the frame
      EXPECT_EQ(c.attr(item_row(1), item_col(1)), 0xF0);
      EXPECT_EQ(c.attr(item_row(2), item_col(2)), 0x17);
    });
    // The bar starts on item 1, so item - 1 presses reach the wanted one.
    for (int i = 1; i < item; ++i) con().key(key::Down);
    con().key(key::Enter);
    // The printer check, placed by the screen services, with its six blinking cells.
    con().check([](test::ScriptConsole& c) {
      int row = 0, col = 0;
      for (int r = 1; r <= kScreenRows && !row; ++r)
        if (auto p = c.row_text(r).find("Make Sure Printer Is Turned On and Ready"); p != std::string::npos) {
          // Turns the place of the found text into offsets for the box. Found on row 10 at string
          // position 20, it gives row 8 and column 16, so the Enter line is expected on row 12
          // from column 28 and the blinking cells at columns 49 to 54.
          row = r - 2;
          col = static_cast<int>(p) + 1 - 5;
        }
      ASSERT_GT(row, 0);
      EXPECT_EQ(c.text(row + 4, col + 12, 20), "Press Enter to Begin");
      for (int k = 33; k <= 38; ++k) EXPECT_EQ(c.attr(row + 4, col + k), 0x87);
      EXPECT_EQ(c.attr(row + 4, col + 39), 0x07);
    });
    con().key(key::Enter);
    later().check([&](test::ScriptConsole& c) {
      for (int i = 1; i <= 7; ++i) EXPECT_EQ(bar_on(i), i == item) << "after item " << item << ", item " << i;
      // The progress line is gone; the bottom row tells what happened.
      EXPECT_NE(c.row_text(kScreenRows).find("Printed 1 page to " + (dir_ / "printer.prn").string()), std::string::npos)
          << c.row_text(kScreenRows);
    });
    con().key(key::CtrlEsc);
    EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
    EXPECT_TRUE(same_bytes(golden(kGoldens[item - 1]), printed())) << "item " << item;
    EXPECT_EQ(ctx().REPORT_PAGE, 1);
    EXPECT_EQ(ctx().REPORT_LINE, 60);
    // Every window opened on the way must have been closed again, and the next line makes sure no
    // scripted key or check was left over.
    EXPECT_EQ(desk_->screen.open_count(), 0);
    EXPECT_TRUE(con().script_done());
  }
}

// Enter on the menu picks item 1, then each case's keys go to the printer check. Esc and Ctrl+Esc
// do not cancel there: the same bytes are expected as for Enter, and a key that is not an answer
// beeps once and leaves the check open.
TEST_F(ReportScreens, EveryWayOutOfThePrinterCheckPrints) {
  struct Case {
    std::vector<int> keys;
    int beeps;
  };
  const Case kCases[] = {
      {{key::Enter}, 0}, {{key::Esc}, 0}, {{key::CtrlEsc}, 0}, {{key::CtrlEnter}, 0}, {{'x', '7', key::Enter}, 2},
  };
  for (const auto& c : kCases) {
    fresh();
    con().key(key::Enter);
    for (int k : c.keys) con().key(k);
    later().key(key::CtrlEsc);
    run([&] { REPORTS(ctx()); });
    EXPECT_TRUE(same_bytes(golden("empty_rpt_date.prn"), printed())) << c.keys.front();
    EXPECT_EQ(con().beeps(), c.beeps) << c.keys.front();
    EXPECT_TRUE(con().script_done());
  }
}

TEST_F(ReportScreens, CtrlEscAndEscOnTheMenuReturnAtOnce) {
  for (int k : {key::CtrlEsc, key::Esc}) {
    fresh();
    // The extra Enter would start the first report if the menu read on, so it has to stay unread
    // in the script.
    con().keys({k, key::Enter});
    EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
    EXPECT_FALSE(con().script_done()) << "the key after the way out is not read";
    EXPECT_FALSE(fs::exists(printer_file()));
    EXPECT_EQ(desk_->screen.open_count(), 0);
  }
}

TEST_F(ReportScreens, ValueReportFromTheStoreSwallowsTypedKeysAndRestoresTheRecord) {
  // Adding backwards makes sample number and record number differ, so a mix-up shows: sample 7 is
  // record 55 - 7 = 48, the pointer expected after the report.
  for (int i = 54; i >= 1; --i) add(sample_find(i));  // record number 55 - i
  ctx().FINDS.get(55 - 7);
  ctx().FIN.FIND = "scribbled";  // what the buffer holds matters less than the record read back
  // Four presses of Down reach item 5, the first Enter picks it and the second answers the printer
  // check.
  con().keys({key::Down, key::Down, key::Down, key::Down, key::Enter, key::Enter});
  // Typed while printing: if they reached the menu the bar would move and a report start.
  con().keys({key::Down, key::Enter, 'P'});
  later().check([&](test::ScriptConsole&) { EXPECT_TRUE(bar_on(5)); });
  con().key(key::CtrlEsc);
  run([&] { REPORTS(ctx()); });
  EXPECT_TRUE(same_bytes(golden("rpt_value_54.prn"), printed()));
  EXPECT_EQ(ctx().FINDS.pointer(), 48);
  EXPECT_EQ(ctx().FIN.FIND, sample_find(7).FIND);
  // The 54 records take two pages, each announced once.
  ASSERT_EQ(con().progress.size(), 2u);
  EXPECT_NE(con().progress[0].find("Printing page 1 ... Ctrl+Esc stops"), std::string::npos);
  EXPECT_NE(con().progress[1].find("Printing page 2 ... Ctrl+Esc stops"), std::string::npos);
  EXPECT_TRUE(con().script_done());
}

TEST_F(ReportScreens, CtrlEscWhilePrintingFinishesThePageAndTheMenuComesBack) {
  for (int i = 1; i <= 10; ++i) add(sample_find(i));
  ctx().FINDS.get(4);
  // The third key is already waiting when printing starts. It stops the report after page 1 and is
  // used up by that, so the menu is still there afterwards.
  con().keys({key::Enter, key::Enter, key::CtrlEsc});
  later().check([&](test::ScriptConsole& s) {
    EXPECT_TRUE(bar_on(1));
    EXPECT_EQ(s.row_text(kScreenRows), Screen::centre("Printing stopped after page 1", kScreenCols));
  });
  con().key(key::Down);  // the next key takes the bottom row back
  later().check([&](test::ScriptConsole& s) {
    EXPECT_TRUE(bar_on(2));
    EXPECT_EQ(s.row_text(kScreenRows), std::string(kScreenCols, ' '));
  });
  con().key(key::Esc);
  EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
  EXPECT_TRUE(same_bytes(golden("rpt_date_stop_first.prn"), printed()));
  EXPECT_EQ(ctx().FIN.FIND, sample_find(4).FIND);
  EXPECT_TRUE(con().script_done());
}

// Checks that totals are added from the stored numbers and not from what fits in the column.
// Depths 99 + 999 + 0 give 1,098; values 9,999.99 + 99,999.99 + 0.00 give $109,999.98, though the
// second record itself prints as stars.
TEST_F(ReportScreens, StoredValuesWiderThanTheirPicturesPrintStarsAndCount) {
  FinRecord widest = sample_find(1);
  widest.DEPTH.set_scaled(99);
  widest.VALUE.set_scaled(999999);
  FinRecord zero = sample_find(3);
  zero.DEPTH.set_scaled(0);
  zero.VALUE.set_scaled(0);
  add(widest);
  add(sample_find(2));
  add(zero);
  // Values are stored scaled, so 9999999 stands for 99,999.99. Record 2 is the second one added
  // above, which leaves the first and third as they were.
  raw_sql("UPDATE \"FIN\" SET \"DEPTH\" = 999, \"VALUE\" = 9999999 WHERE recno = 2");
  // Five presses reach item 6, the depth report.
  for (int i = 0; i < 5; ++i) con().key(key::Down);
  con().keys({key::Enter, key::Enter});
  later().key(key::CtrlEsc);
  run([&] { REPORTS(ctx()); });
  const std::string bytes = printed();
  EXPECT_TRUE(same_bytes(golden("rpt_depth_store_wide.prn"), bytes));
  EXPECT_NE(bytes.find("**   ********"), std::string::npos);
  EXPECT_NE(bytes.find("     1,098"), std::string::npos);
  EXPECT_NE(bytes.find("$109,999.98"), std::string::npos);
}

TEST_F(ReportScreens, UnwritablePrinterOpensTheDeviceErrorPromptAndAbortLeavesTheDataAlone) {
  struct Case {
    const char* what;
    std::vector<int> typed;    // while printing, before the prompt opens: never an answer
    std::vector<int> answers;  // to the prompt, in turn; the spool directory appears before the last
    bool mend_before_last;
    bool prints;
  };
  const Case kCases[] = {
      {"Esc aborts", {}, {key::Esc}, false, false},
      {"Ctrl+Esc aborts", {}, {key::CtrlEsc}, false, false},
      {"retry while still failing, then abort", {}, {key::Enter, key::Esc}, false, false},
      {"retry once the printer is ready", {}, {key::Enter}, true, true},
      {"keys typed ahead do not reach the prompt (it would beep)", {'x', 'y'}, {key::Esc}, false, false},
  };
  for (const auto& c : kCases) {
    fresh();
    for (int i : {1, 2, 3}) add(sample_find(i));
    ctx().FINDS.get(2);
    const fs::path spool = dir_ / "spool";
    // The spool directory does not exist yet, so opening the printer file fails until a check
    // creates the directory.
    ctx().printer = (spool / "out.prn").string();
    // Taken after the records are added and before the report runs, so a later difference can only
    // come from printing.
    const std::string before = data_bytes();
    con().keys({key::Enter, key::Enter});
    for (int k : c.typed) con().key(k);
    for (std::size_t k = 0; k < c.answers.size(); ++k) {
      const bool last = k + 1 == c.answers.size();
      // The flag is captured by value because it ends with this turn of the loop, long before
      // run() executes the check; the case and the spool path live until then.
      con().advance(1).check([&, last](test::ScriptConsole& s) {
        EXPECT_NE(s.dump().find("Printer error: no such directory"), std::string::npos) << c.what << "\n" << s.dump();
        EXPECT_NE(s.dump().find("Press Enter to Retry, Esc to Abort"), std::string::npos) << c.what;
        // Made while the prompt is still up, so the Enter queued next retries against a directory
        // that now exists.
        if (last && c.mend_before_last) fs::create_directory(spool);
      });
      con().key(c.answers[k]);
    }
    later().check([&](test::ScriptConsole& s) {
      EXPECT_TRUE(bar_on(1)) << c.what;
      EXPECT_EQ(s.dump().find("Printer error"), std::string::npos) << c.what;
    });
    con().key(key::CtrlEsc);
    EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned) << c.what;
    const std::string out = read_bytes(spool / "out.prn");
    // The totals line stands for a report that ran to its end, so only the case with the mended
    // directory should have it.
    EXPECT_EQ(out.find("Total Inches Dug") != std::string::npos, c.prints) << c.what;
    EXPECT_EQ(data_bytes(), before) << c.what;
    EXPECT_EQ(ctx().FINDS.pointer(), 2) << c.what;
    EXPECT_EQ(ctx().FIN.FIND, sample_find(2).FIND) << c.what;
    // Keys typed ahead would beep if they reached the prompt, so silence shows they were dropped.
    EXPECT_EQ(con().beeps(), 0) << c.what;
    EXPECT_TRUE(con().script_done()) << c.what;
  }
}

TEST_F(ReportScreens, AVeryLongPrinterPathIsCutSoTheAnswerLineShows) {
  add(sample_find(1));
  // The path is far longer than a screen row. The prompt is expected to drop the front of it,
  // leaving dots, some of the d's and the file name at the end.
  const std::string path = (dir_ / "missing" / std::string(400, 'd') / "printer.prn").string();
  ctx().printer = path;
  con().keys({key::Enter, key::Enter});
  con().advance(1).check([&](test::ScriptConsole& s) {
    const std::string dump = s.dump();
    EXPECT_NE(dump.find("Printer error: no such directory"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Press Enter to Retry, Esc to Abort"), std::string::npos) << dump;
    EXPECT_NE(dump.find("...dddd"), std::string::npos) << dump;
    EXPECT_NE(dump.find("/printer.prn)"), std::string::npos) << dump;
  });
  con().key(key::Esc);
  later().check([&](test::ScriptConsole& s) {
    EXPECT_TRUE(bar_on(1));
    EXPECT_EQ(s.row_text(kScreenRows), Screen::centre("Printing aborted", kScreenCols));
  });
  con().key(key::CtrlEsc);
  EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
  EXPECT_TRUE(con().script_done());
}

TEST_F(ReportScreens, PrinterCommandThatFailsAtTheEndIsToldNotRetried) {
  add(sample_find(1));
  // A leading bar means a command. This one reads the whole report before it exits with 3, so the
  // failure is known only once everything has been sent; a retry could print the report twice, and
  // the prompt must not offer one.
  ctx().printer = "|cat > /dev/null; exit 3";
  con().keys({key::Enter, key::Enter});
  con().advance(1).check([](test::ScriptConsole& s) {
    const std::string dump = s.dump();
    EXPECT_NE(dump.find("Printer error: command exited with status 3"), std::string::npos) << dump;
    EXPECT_NE(dump.find("The report may not have reached the printer."), std::string::npos);
    EXPECT_EQ(dump.find("Retry"), std::string::npos);
  });
  con().key(key::Enter);
  later().check([&](test::ScriptConsole& s) {
    EXPECT_TRUE(bar_on(1));
    EXPECT_EQ(s.dump().find("Printer error"), std::string::npos);
  });
  con().key(key::CtrlEsc);
  EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
  EXPECT_TRUE(con().script_done());
  EXPECT_EQ(desk_->screen.open_count(), 0);
}

TEST_F(ReportScreens, ReadErrorEndsThePageAndShowsTheStoreText) {
  add(sample_find(1));
  // With the file closed, the first read fails after the heading has been printed.
  ctx().FINDS.close();
  con().keys({key::Enter, key::Enter});
  con().advance(1).check([](test::ScriptConsole& s) {
    EXPECT_NE(s.dump().find("Cannot Read FINDS.DAT - Error: FILE NOT OPEN"), std::string::npos) << s.dump();
  });
  con().key(key::Enter);  // the stop box: go on
  later().check([&](test::ScriptConsole&) { EXPECT_TRUE(bar_on(1)); });
  con().key(key::CtrlEsc);
  EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
  const std::string bytes = printed();
  EXPECT_EQ(bytes.find("Total"), std::string::npos);
  const std::string empty = golden("empty_rpt_date.prn");
  // Cuts the empty report just after the heading's closing rule; the 4 keeps the dash, line end
  // and carriage return that were searched for. What must follow is blank lines down to the page
  // number and a form feed, with no totals.
  const std::string heading = empty.substr(0, empty.find("-\r\n\r") + 4);
  EXPECT_TRUE(same_bytes(heading + "\r" + std::string(53, '\n') + std::string(36, ' ') + "PAGE   1\r\n\r\f\r", bytes));
}

TEST_F(ReportScreens, NamePrintOutFromTheStoreInNameOrder) {
  // Sample 18 becomes record 1 and sample 1 record 18, so record order is the reverse of sample
  // order.
  for (int i = 18; i >= 1; --i) add(sample_name(i));
  con().key(key::Enter).advance(1);  // nothing typed while printing
  EXPECT_EQ(run([&] { PRINT_NAME(ctx()); }), test::kReturned);
  EXPECT_TRUE(same_bytes(golden("print_name_18.prn"), printed()));
  EXPECT_EQ(ctx().REPORT_PAGE, 2);
  EXPECT_EQ(desk_->screen.open_count(), 0);
}

// The menus print in the form DIGTALLY_PRINTER_FORMAT names; a value naming none prints nothing.
TEST_F(ReportScreens, ThePrinterFormatSettingShapesWhatTheMenusSend) {
  struct Case {
    const char* format;
    const char* starts;  // what the printer file starts with; null: no file
    const char* notice;
  } const kCases[] = {
      {"text", "                                D I G T A L L Y\n", "Printed 1 page to"},
      {"pdf", "%PDF-", "Printed 1 page to"},
      {"ps", nullptr, "DIGTALLY_PRINTER_FORMAT must be prn, text or pdf"},
  };
  for (const Case& c : kCases) {
    fresh();
    // Set after fresh() and cleared right after the run, because the environment belongs to the
    // whole test process and would carry over into later cases and tests.
    setenv("DIGTALLY_PRINTER_FORMAT", c.format, 1);
    add(sample_find(1));
    con().keys({key::Enter, key::Enter});
    later().check([&](test::ScriptConsole& s) {
      EXPECT_NE(s.row_text(kScreenRows).find(c.notice), std::string::npos)
          << c.format << ": " << s.row_text(kScreenRows);
    });
    con().key(key::CtrlEsc);
    EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
    unsetenv("DIGTALLY_PRINTER_FORMAT");
    if (c.starts == nullptr) {
      EXPECT_FALSE(fs::exists(printer_file())) << c.format;
      // With no file there are no bytes to look at.
      continue;
    }
    const std::string bytes = printed();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(bytes.rfind(c.starts, 0), 0U) << c.format << ": " << bytes.substr(0, 60);
    // The view compares characters; comparing the two pointers would not.
    if (std::string_view(c.format) == "text") {
      EXPECT_EQ(bytes.find('\r'), std::string::npos);
      EXPECT_EQ(bytes.back(), '\f');
    }
  }
}

// lp's own words tell what is wrong; its exit status alone does not.
TEST_F(ReportScreens, APrinterCommandsOwnWordsShowInThePrompt) {
  add(sample_find(1));
  // No scheduler to reach: lp answers from its own look-up.
  setenv("CUPS_SERVER", (dir_ / "no-scheduler.sock").c_str(), 1);
  ctx().printer = "|lp -d nosuchqueue";
  con().keys({key::Enter, key::Enter});
  con().advance(1).check([](test::ScriptConsole& s) {
    const std::string dump = s.dump();
    EXPECT_NE(dump.find("command exited with status 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("lp: Error - The printer or class does not exist."), std::string::npos) << dump;
  });
  con().key(key::Esc);
  con().key(key::CtrlEsc);
  const std::string log = (dir_ / "faults.log").string();
  setenv("DIGTALLY_LOG", log.c_str(), 1);
  EXPECT_EQ(run([&] { REPORTS(ctx()); }), test::kReturned);
  unsetenv("DIGTALLY_LOG");
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(desk_->screen.open_count(), 0);
  // The whole account, the command's words included, is kept in the log.
  std::ifstream in(log);
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function instead of reading the file.
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("PRINT |lp -d nosuchqueue"), std::string::npos) << kept;
  EXPECT_NE(kept.find("The printer or class does not exist"), std::string::npos) << kept;
}

}  // namespace
}  // namespace dt
