// The mouse in a real terminal: tmux passes the raw SGR reports sent with send-keys -H to the
// program, as a terminal does for clicks and the wheel. Run at 80x24, through the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

using dt::test::shell_quote;
using dt::test::TmuxSession;

// 1-based cell, as the report gives it.
std::string press(int row, int col, int button = 0) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row) + "M";
}
std::string release(int row, int col) { return "\x1b[<0;" + std::to_string(col) + ";" + std::to_string(row) + "m"; }
std::string click(int row, int col) { return press(row, col) + release(row, col); }

// Characters (not bytes) before byte `at` of a UTF-8 line.
int column_of(const std::string& line, size_t at) {
  int n = 0;
  for (size_t i = 0; i < at && i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xc0) != 0x80) ++n;
  return n;
}

class MouseE2E : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    // Twenty finds on twenty days: more than the browse's fifteen rows.
    AppContext& c = station();
    make_files_with_lookups(c);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 20; ++i) {
      c.FIN.DATE = 69100 + i;
      c.FIN.LOCATION = "Park";
      c.FIN.FIND = "Coin";
      c.FIN.DETECTOR = "Garrett";
      c.FIN.DEPTH.set_scaled(6);
      c.FINDS.add();
    }
    ASSERT_EQ(c.store.errorcode(), 0);
    stations_.clear();
  }

  std::string program() const {
    return "cd " + shell_quote(dir_) + " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
           shell_quote(DIGTALLY_BINARY);
  }

  // Clicks the first character of `text` where the terminal shows it.
  static bool click_on(TmuxSession& t, const std::string& text) {
    const auto rows = t.lines();
    for (size_t r = 0; r < rows.size(); ++r)
      if (const auto at = rows[r].find(text); at != std::string::npos) {
        t.send_bytes(click(static_cast<int>(r) + 1, column_of(rows[r], at) + 1));
        return true;
      }
    return false;
  }

  // The date shown on the browse's occurrence `o` (1-based; the table starts on row 7).
  static std::string browse_date(TmuxSession& t, int o) {
    const auto rows = t.lines();
    const std::string& line = rows.at(static_cast<size_t>(5 + o));
    return line.substr(line.find("║") + 3, 8);
  }

  // The date the entry form shows.
  static std::string form_date(TmuxSession& t) {
    const std::string shown = t.capture();
    const auto at = shown.find("DATE    :");
    return at == std::string::npos ? "" : shown.substr(at + 9, 8);
  }

  void open_browse(TmuxSession& t) {
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
    ASSERT_TRUE(click_on(t, "Press Return to Begin"));  // a hint acts as its key
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
    ASSERT_TRUE(click_on(t, "Show Treasures Found By Date"));
    ASSERT_TRUE(t.wait_for_text("Number of Entries")) << t.capture();
    ASSERT_TRUE(t.wait_for_text("0000020")) << t.capture();
  }
};

TEST_F(MouseE2E, ClickDoubleClickAndWheelInTheBrowse) {
  TmuxSession t(program(), 80, 24);
  open_browse(t);
  if (HasFatalFailure()) return;

  // A click on the third row moves the bar there: Enter then opens that find.
  const std::string third = browse_date(t, 3);
  t.send_bytes(click(9, 20));
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Record will be Changed")) << t.capture();
  EXPECT_EQ(form_date(t), third) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Record will be Changed")) << t.capture();

  // A double click on the fifth row opens the fifth find.
  const std::string fifth = browse_date(t, 5);
  t.send_bytes(click(11, 20) + click(11, 20));
  ASSERT_TRUE(t.wait_for_text("Record will be Changed")) << t.capture();
  EXPECT_EQ(form_date(t), fifth) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Record will be Changed")) << t.capture();

  // Clicks outside the table, and the right button, do nothing; the wheel moves three rows a
  // notch and pages past the last row as Down does.
  const std::string first_shown = browse_date(t, 1);
  t.send_bytes(click(3, 5) + press(9, 20, 2));
  for (int i = 0; i < 6; ++i) t.send_bytes(press(12, 20, 65));
  ASSERT_TRUE(TmuxSession::available());
  bool paged = false;
  for (int i = 0; i < 100 && !paged; ++i) {
    paged = browse_date(t, 1) != first_shown;
    if (!paged) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(paged) << t.capture();
  EXPECT_NE(t.capture().find("Show Treasures Found By Date"), std::string::npos) << t.capture();

  // The key hints at the foot act as their keys: INS opens the add form, ESC leaves.
  ASSERT_TRUE(click_on(t, "INS"));
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Record will be Added")) << t.capture();
  ASSERT_TRUE(click_on(t, "to EXIT or Go Back"));
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

TEST_F(MouseE2E, ClickOnAFormFieldMovesTheInputBackOnly) {
  TmuxSession t(program(), 80, 24);
  open_browse(t);
  if (HasFatalFailure()) return;
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Record will be Changed")) << t.capture();
  const std::string at_date = t.cursor();
  t.send_keys({"Enter"});  // on to the location
  ASSERT_TRUE(TmuxSession::available());
  std::string at_location;
  for (int i = 0; i < 100 && (at_location = t.cursor()) == at_date; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(at_location, at_date);

  // Forwards past fields that have their checks: refused, the input stays.
  ASSERT_TRUE(click_on(t, "NOTES"));
  const auto rows = t.lines();
  int notes_row = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].find("NOTES   :") != std::string::npos) notes_row = static_cast<int>(r);
  ASSERT_GT(notes_row, 0);
  const size_t colon = rows[static_cast<size_t>(notes_row)].find("NOTES   :") + 9;
  t.send_bytes(click(notes_row + 1, column_of(rows[static_cast<size_t>(notes_row)], colon) + 2));
  t.send_text("x");  // still typed into the location
  EXPECT_TRUE(t.wait_for_text("LOCATION:x ")) << t.capture();
  // Back to the date: the input goes there.
  const int date_row = std::stoi(at_date.substr(0, at_date.find(' ')));
  const int date_col = std::stoi(at_date.substr(at_date.find(' ') + 1));
  t.send_bytes(click(date_row + 1, date_col + 3));
  std::string now;
  for (int i = 0; i < 100 && (now = t.cursor()) != at_date; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(now, at_date) << t.capture();

  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Record will be Changed")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

// In a pick-list over the entry form a double click on a row takes it.
TEST_F(MouseE2E, DoubleClickInAPickListTakesTheRow) {
  TmuxSession t(program(), 80, 24);
  open_browse(t);
  if (HasFatalFailure()) return;
  t.send_keys({"IC"});
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.capture();
  t.send_text("1/2/92");
  t.send_keys({"Enter"});
  t.send_text("P");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("ENTER to Accept")) << t.capture();
  // Its row: "Park" right of column 56, where the pick-list lies over the form.
  const auto rows = t.lines();
  int park = -1;
  for (size_t r = 0; r < rows.size(); ++r)
    if (const auto at = rows[r].rfind("Park"); at != std::string::npos && column_of(rows[r], at) > 56)
      park = static_cast<int>(r);
  ASSERT_GE(park, 0) << t.capture();
  t.send_bytes(click(park + 1, 62) + click(park + 1, 62));
  ASSERT_TRUE(t.wait_for_text_gone("ENTER to Accept")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("LOCATION:Park")) << t.capture();
  t.send_keys({"F9", "F9"});  // Ctrl+Esc out of the form and the browse
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

// Reporting is on while the program runs and off after; the off switches and the Linux
// console leave the mouse to the terminal.
TEST_F(MouseE2E, ReportingOnlyWhileRunningAndNotWhenSwitchedOff) {
  const std::string flags = "#{mouse_standard_flag}#{mouse_button_flag}#{mouse_sgr_flag}";
  struct Case {
    const char* what;
    std::string env, args, want;
  } cases[] = {
      {"on", "", "", "011"},  // tmux counts 1000 as 1002's part
      {"--no-mouse", "", " --no-mouse", "000"},
      {"DIGTALLY_MOUSE=off", "DIGTALLY_MOUSE=off ", "", "000"},
      {"the Linux console", "TERM=linux ", "", "000"},
  };
  for (const Case& c : cases) {
    TmuxSession t("cd " + shell_quote(dir_) + " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + c.env +
                      shell_quote(DIGTALLY_BINARY) + c.args + "; sleep 30",
                  80, 24);
    ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << c.what << "\n" << t.capture();
    // The modes may reach tmux a moment after the first screen's text.
    std::string during;
    for (int i = 0; i < 250 && (during = t.pane_format(flags)) != c.want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(during, c.want) << c.what;
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << c.what << "\n" << t.capture();
    t.send_keys({"Escape"});
    std::string after;
    for (int i = 0; i < 250 && (after = t.pane_format(flags)) != "000"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(after, "000") << c.what << " after the end";
  }
}

}  // namespace
}  // namespace dt::testing
