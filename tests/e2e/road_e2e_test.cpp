// The whole road of one find, typed at the real program in a real terminal: from an empty
// directory through the welcome screen, the browse by date, the entry form and the four
// pick-lists to the printed date report, and out again with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = DIGTALLY_BINARY;
const std::string kGolden = std::string(DIGTALLY_GOLDEN_DIR) + "/road_rpt_date.prn";

// The real Ctrl+Enter as terminals with extended keys send it (CSI u, modifyOtherKeys);
// tmux passes the bytes through to the program unchanged.
const std::string kCtrlEnterCsiU = "\x1b[13;5u";
const std::string kCtrlEnterModify = "\x1b[27;5;13~";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls until the file holds `want` (the report is written while the menu comes back).
bool wait_for_file(const fs::path& p, const std::string& want, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (read_file(p) == want) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Run at 80x25 and in the 80x24 of a default terminal window, where a view of 24 of the 25
// screen rows follows the input.
class RoadE2E : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
};

// The find typed here is the one tests/golden/make_golden.py prints into road_rpt_date.prn.
TEST_P(RoadE2E, OneFindFromEmptyDirectoryToPrintedReport) {
  const int height = GetParam();
  TempDir dir;
  const fs::path printer = dir.path() / "printer.prn";
  TmuxSession t("cd " + shell_quote(dir.path().string()) +
                    " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 DIGTALLY_PRINTER=" +
                    shell_quote(printer.string()) + " " + shell_quote(kProgram),
                80, height);
  ASSERT_TRUE(t.started());

  // Keys, then the text that proves the program got there.
  auto step = [&](const std::vector<std::string>& keys, const std::string& shows) {
    t.send_keys(keys);
    return t.wait_for_text(shows);
  };
  auto type = [&](const std::string& text, const std::string& end_key, const std::string& shows) {
    t.send_text(text);
    if (end_key.rfind("\x1b", 0) == 0) t.send_text(end_key);
    else t.send_keys({end_key});
    return shows.empty() || t.wait_for_text(shows);
  };

  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  ASSERT_TRUE(step({"Enter"}, "Press F1 for HELP at any Screen")) << t.capture();
  EXPECT_NE(t.capture().find("Show Treasures Found By Date"), std::string::npos);

  // Item 1 on an empty log: the browse opens and goes straight to the add form.
  ASSERT_TRUE(step({"Enter"}, "Update Treasure Database")) << t.capture();
  EXPECT_NE(t.capture().find("Record will be Added"), std::string::npos) << t.capture();
  EXPECT_NE(t.capture().find("0000000"), std::string::npos) << t.capture();

  t.send_text("5/3/92");
  t.send_keys({"Enter"});

  // A location not in the empty LOCATION.DAT: its pick-list opens on its add form. The new
  // location is stored with the real Ctrl+Enter (CSI u), then Enter picks it.
  ASSERT_TRUE(type("Old Mill Race", "Enter", "Update Location")) << t.capture();
  ASSERT_TRUE(type("Old Mill Race", kCtrlEnterCsiU, "")) << t.capture();
  ASSERT_TRUE(t.wait_for_text_gone("Update Location")) << t.capture();
  // The pick-list over the entry form, whole: its new entry and its key hints at the foot.
  {
    const std::string shown = t.capture();
    for (const char* text : {"Location", "Old Mill Race", "INS to Add", "ENTER to Accept", "DATE"})
      EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  }
  ASSERT_TRUE(step({"Enter"}, "LOCATION:Old Mill Race")) << t.capture();

  // The item, stored with Ctrl+Enter in its modifyOtherKeys form.
  ASSERT_TRUE(type("Indian Head cent", "Enter", "UPDATE ITEM")) << t.capture();
  ASSERT_TRUE(type("Indian Head cent", kCtrlEnterModify, "")) << t.capture();
  ASSERT_TRUE(t.wait_for_text_gone("UPDATE ITEM")) << t.capture();
  ASSERT_TRUE(step({"Enter"}, "FIND    :Indian Head cent")) << t.capture();

  // The detector, stored by completing its one field with Enter.
  ASSERT_TRUE(type("Garrett Ace 250", "Enter", "Update Detector Used")) << t.capture();
  ASSERT_TRUE(type("Garrett Ace 250", "Enter", "")) << t.capture();
  ASSERT_TRUE(t.wait_for_text_gone("Update Detector Used")) << t.capture();
  ASSERT_TRUE(step({"Enter"}, "DETECTOR:Garrett Ace 250")) << t.capture();

  // The depth.
  ASSERT_TRUE(type("6", "Enter", "Update Target Depth")) << t.capture();
  ASSERT_TRUE(type("6", "Enter", "")) << t.capture();
  ASSERT_TRUE(t.wait_for_text_gone("Update Target Depth")) << t.capture();
  ASSERT_TRUE(step({"Enter"}, "DEPTH   : 6")) << t.capture();

  // Value and notes; F2 (the Ctrl+Enter every terminal can send) stores the find.
  ASSERT_TRUE(type("12.50", "Enter", "$12.50")) << t.capture();
  t.send_text("Under the old oak");
  ASSERT_TRUE(t.wait_for_text("NOTES   :Under the old oak")) << t.capture();
  ASSERT_TRUE(step({"F2"}, "0000001")) << t.capture();
  ASSERT_TRUE(t.wait_for_text_gone("Update Treasure Database")) << t.capture();

  // The browse: the new find on the first row, under the bar, and the totals.
  {
    const auto rows = t.lines();
    ASSERT_EQ(rows.size(), static_cast<size_t>(height)) << t.capture();
    // Rows 1 to 24 in view: the title frame at the top, the totals on the last line.
    EXPECT_EQ(rows[0].rfind("╔", 0), 0u) << rows[0];
    EXPECT_NE(rows[1].find("Show Treasures Found By Date"), std::string::npos) << rows[1];
    const std::string want = "║ 5/03/92 Old Mill Race   Indian Head cent     Garrett Ace 250       6   $12.50║";
    EXPECT_EQ(rows[6], want) << t.capture();
    EXPECT_NE(rows[22].find("Total Inches Dug               6 ║"), std::string::npos) << rows[22];
    EXPECT_NE(rows[23].find("Total Value               $12.50 ║"), std::string::npos) << rows[23];
    // The bar: the first row in other colours than the empty row below it.
    std::vector<std::string> coloured;
    std::istringstream in(t.capture_with_attributes());
    for (std::string line; std::getline(in, line);) coloured.push_back(line);
    ASSERT_GE(coloured.size(), 8u);
    EXPECT_NE(coloured[6].substr(coloured[6].find("║") + 3, 12), coloured[7].substr(coloured[7].find("║") + 3, 12))
        << coloured[6] << "\n"
        << coloured[7];
  }

  // Back to the main menu, Print Treasure Reports (item 7), the date report.
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Number of Entries")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("Press F1 for HELP at any Screen")) << t.capture();
  ASSERT_TRUE(step({"Down", "Down", "Down", "Down", "Down", "Down", "Enter"}, "Menu of Treasure Reports"))
      << t.capture();
  for (const char* text : {"Print Treasures Found By Date", "Print Treasures Found By Depth", "Quit"})
    EXPECT_NE(t.capture().find(text), std::string::npos) << text << "\n" << t.capture();
  ASSERT_TRUE(step({"Enter"}, "Make Sure Printer Is Turned On and Ready")) << t.capture();
  EXPECT_NE(t.capture().find("Press Enter to Begin"), std::string::npos) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text_gone("Make Sure Printer")) << t.capture();

  const std::string golden = read_file(kGolden);
  ASSERT_FALSE(golden.empty()) << kGolden;
  EXPECT_TRUE(wait_for_file(printer, golden)) << "printer bytes differ from " << kGolden << ":\n" << read_file(printer);

  // Esc leaves the report menu, Esc again the main menu: the program ends with status 0.
  ASSERT_TRUE(t.wait_for_text("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();

  for (const char* file : {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"})
    EXPECT_TRUE(fs::exists(dir.path() / file)) << file;
}

// At 80x24 a refused-key text of row 25 covers the view's last line while it stands; the
// browse's last line comes back after.
TEST(RoadE2E24, BottomRowMessageCoversTheLastLineWhileItStands) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                    shell_quote(kProgram),
                80, 24);
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Date")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.capture();
  t.send_text("\u2603");  // a snowman: code page 437 has no byte for it
  ASSERT_TRUE(t.wait_for_text("This character cannot be stored")) << t.capture();
  auto rows = t.lines();
  ASSERT_EQ(rows.size(), 24u) << t.capture();
  EXPECT_NE(rows[23].find("This character cannot be stored"), std::string::npos) << t.capture();
  EXPECT_NE(rows[22].find("Total Inches Dug"), std::string::npos) << t.capture();
  ASSERT_TRUE(t.wait_for_text("ESC to EXIT or Go Back")) << t.capture();
  rows = t.lines();
  EXPECT_NE(rows[23].find("Total Value"), std::string::npos) << t.capture();
  t.send_keys({"Escape"});  // an empty log: the form and its browse close together
  ASSERT_TRUE(t.wait_for_text("Press F1 for HELP at any Screen")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

INSTANTIATE_TEST_SUITE_P(Heights, RoadE2E, ::testing::Values(25, 24),
                         [](const ::testing::TestParamInfo<int>& i) { return "80x" + std::to_string(i.param); });

}  // namespace
}  // namespace dt::test
