// The welcome screen, the four text screens and the information menu: their pictures, the
// keys of a pause screen and the menu's bar coming back to the item last chosen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness/script_console.h"
#include "procedures.h"

namespace dt {
namespace {

using test::ScriptConsole;

// Screen position of a window's cell (1,1), found from a text known to stand at (row, col).
struct Origin {
  int row = 0, col = 0;
  // Screen rows count from 1, so the default row 0 stands for a text that was not found.
  bool found() const { return row > 0; }
};
Origin origin_of(const ScriptConsole& c, const std::string& anchor, int row, int col) {
  for (int r = 1; r <= kScreenRows; ++r) {
    const auto at = c.row_text(r).find(anchor);
    // find() counts from 0 and the screen from 1, hence the extra + 1 on the column. An anchor of
    // (4,17) found in screen row 5 at offset 31 is at column 32, which puts cell (1,1) at row 2,
    // column 16.
    if (at != std::string::npos) return {r - row + 1, static_cast<int>(at) + 1 - col + 1};
  }
  return {};
}

struct PauseScreen {
  const char* name;
  void (*procedure)(AppContext&);
  int rows, cols;      // of the window
  // Kept apart from rows because the welcome window has 23 rows while its frame ends at row 22.
  int box_rows;        // the frame's last row
  int attr;            // window colour
  const char* anchor;  // a text and where it stands
  int anchor_row, anchor_col;
  const char* hint;
  int hint_row, hint_col;
  // The attributes used here, 0x77 and 0x00, have the same foreground and background, so a
  // character echoed in this cell is invisible.
  int pause_row, pause_col, pause_attr;
  // A screen with body_lines above 0 needs two entries here, since check_picture reads dividers[1]
  // as the end of the body.
  std::vector<int> dividers;
  int body_lines;  // text screens: non-blank rows between the dividers
};

const PauseScreen kScreens[] = {
    {"COPYRIGHT",
     COPYRIGHT,
     23,
     50,
     22,
     0x70,
     "W e l c o m e   to",
     4,
     17,
     "Press Return to Begin",
     17,
     23,
     10,
     20,
     0x77,
     {20},
     0},
    {"PROG_DESCR",
     PROG_DESCR,
     15,
     69,
     15,
     0x07,
     "Program Information",
     2,
     27,
     "ESC to Exit",
     14,
     31,
     14,
     12,
     0x00,
     {3, 13},
     9},
    {"LTD_WARRANTY",
     LTD_WARRANTY,
     17,
     64,
     17,
     0x07,
     "Limited Warranty",
     2,
     25,
     "ESC to Exit",
     16,
     28,
     16,
     2,
     0x00,
     {3, 15},
     8},
    {"NOTICE", NOTICE, 10, 58, 10, 0x70, "NOTICE", 2, 27, "Esc to Exit", 9, 25, 9, 2, 0x77, {3, 8}, 3},
    {"DISCLAIMER",
     DISCLAIMER,
     18,
     75,
     18,
     0x07,
     "Disclaimer of all Warranties and Liabilities",
     2,
     17,
     "Esc to Exit",
     17,
     33,
     17,
     2,
     0x00,
     {3, 16},
     12},
};

// Finds the window by its anchor text, then checks it in window coordinates, so the table needs no
// screen positions. The ASSERT leaves only this function; the calling test goes on.
void check_picture(const PauseScreen& s, const ScriptConsole& c) {
  const Origin o = origin_of(c, s.anchor, s.anchor_row, s.anchor_col);
  ASSERT_TRUE(o.found()) << s.name;
  // These three helpers turn a window cell, counted from 1, into a screen cell; both origins are
  // 1-based, hence the - 1.
  auto ch = [&](int r, int col) { return c.text(o.row + r - 1, o.col + col - 1, 1); };
  auto at = [&](int r, int col) { return c.attr(o.row + r - 1, o.col + col - 1); };
  auto txt = [&](int r, int col, std::size_t n) { return c.text(o.row + r - 1, o.col + col - 1, static_cast<int>(n)); };

  EXPECT_EQ(ch(1, 1), "\xC9") << s.name;
  EXPECT_EQ(ch(1, s.cols), "\xBB") << s.name;
  EXPECT_EQ(ch(s.box_rows, 1), "\xC8") << s.name;
  EXPECT_EQ(ch(s.box_rows, s.cols), "\xBC") << s.name;
  // A divider joins the frame on both sides; the middle column is sampled to show that the line
  // runs across.
  for (int d : s.dividers) {
    EXPECT_EQ(ch(d, 1), "\xCC") << s.name << " row " << d;
    EXPECT_EQ(ch(d, s.cols), "\xB9") << s.name << " row " << d;
    EXPECT_EQ(ch(d, s.cols / 2), "\xCD") << s.name << " row " << d;
  }
  for (auto [r, col] : {std::pair{1, 1}, {2, 2}, {s.anchor_row, s.anchor_col}, {s.hint_row, s.hint_col}})
    EXPECT_EQ(at(r, col), s.attr) << s.name << " " << r << "," << col;
  EXPECT_EQ(txt(s.hint_row, s.hint_col, std::strlen(s.hint)), s.hint) << s.name;
  EXPECT_EQ(at(s.pause_row, s.pause_col), s.pause_attr) << s.name << ": the pause cell must not show";
  EXPECT_FALSE(c.cursor_visible()) << s.name;

  // The body starts at row 4, under the divider in row 3, and stops before the second divider.
  // Taking cols - 2 characters from column 2 leaves out the frame, which would make every row
  // count as non-blank. For LTD_WARRANTY rows 4 to 14 are read and 8 of those 11 must hold text.
  if (s.body_lines > 0) {
    int lines = 0;
    for (int r = 4; r < s.dividers[1]; ++r)
      lines += txt(r, 2, static_cast<std::size_t>(s.cols - 2)).find_first_not_of(' ') != std::string::npos;
    EXPECT_EQ(lines, s.body_lines) << s.name;
  }
}

TEST(InfoScreens, Pictures) {
  for (const PauseScreen& s : kScreens) {
    test::Station st;
    // The expectations run inside a callback, so without this flag a screen that never reached the
    // check would pass.
    bool seen = false;
    st.con.check([&](ScriptConsole& c) {
      seen = true;
      check_picture(s, c);
    });
    st.run([&] { s.procedure(st.ctx); });
    EXPECT_TRUE(seen) << s.name;
  }
}

TEST(InfoScreens, WelcomeScreenPaintedCellsAndTexts) {
  test::Station st;
  bool seen = false;
  st.con.check([&](ScriptConsole& c) {
    seen = true;
    const Origin o = origin_of(c, "W e l c o m e   to", 4, 17);
    ASSERT_TRUE(o.found());
    auto at = [&](int r, int col) { return c.attr(o.row + r - 1, o.col + col - 1); };
    auto txt = [&](int r, int col, int n) { return c.text(o.row + r - 1, o.col + col - 1, n); };
    EXPECT_EQ(txt(6, 19, 15), "D I G T A L L Y");
    // The prefix is 8 characters long, so reading 12 leaves room for a version text of exactly
    // four.
    EXPECT_EQ(txt(8, 20, 12), "Version " DIGTALLY_VERSION);
    EXPECT_EQ(txt(17, 44, 3), "...");
    EXPECT_NE(txt(21, 11, 30).find_first_not_of(' '), std::string::npos) << "copyright line";
    // One cell on either side of the painted strip is read too, so a strip that is too wide fails
    // as well as one that is too narrow. Here it covers columns 44 to 47; in rows 20 and 21 it
    // sits one column further right.
    for (int col = 43; col <= 48; ++col) EXPECT_EQ(at(17, col), col >= 44 && col <= 47 ? 0xF0 : 0x70) << col;
    for (int r : {20, 21})
      for (int col = 44; col <= 49; ++col)
        EXPECT_EQ(at(r, col), col >= 45 && col <= 48 ? 0xF0 : 0x70) << r << "," << col;
    // Row 23 lies below the frame, whose last row is 22, and must be blank in 0x07 rather than in
    // the window's colour.
    for (int col = 1; col <= 50; ++col) {
      EXPECT_EQ(at(23, col), 0x07) << col;
      EXPECT_EQ(txt(23, col, 1), " ") << col;
    }
  });
  st.run([&] { COPYRIGHT(st.ctx); });
  EXPECT_TRUE(seen);
}

// Runs each key sequence against each screen on a fresh station, so beeps and key counts start
// from zero.
TEST(InfoScreens, PauseKeys) {
  struct Case {
    std::vector<int> keys;
    int beeps;
    int action_code;  // 0 when left forwards; otherwise as it was
  };
  // ACTION_CODE is 7 before each run, so 7 here means it was left alone. In the third case 'a' and
  // Down are refused with a beep each, then Enter leaves and sets 0; in the last, Tab beeps and
  // Ctrl+Esc leaves the 7 standing.
  const Case kCases[] = {
      {{key::Enter}, 0, 0}, {{key::CtrlEnter}, 0, 0},         {{'a', key::Down, key::Enter}, 2, 0},
      {{key::Esc}, 0, 7},   {{key::Tab, key::CtrlEsc}, 1, 7},
  };
  for (const PauseScreen& s : kScreens)
    for (const auto& c : kCases) {
      test::Station st;
      st.ctx.ACTION_CODE = 7;
      for (int k : c.keys) st.con.key(k);
      st.con.key(key::Enter);  // must stay unread
      EXPECT_EQ(st.run([&] { s.procedure(st.ctx); }), test::kReturned) << s.name;
      // Equality shows both that the whole sequence was needed and that the spare Enter was not
      // taken.
      EXPECT_EQ(st.con.keys_read(), static_cast<int>(c.keys.size())) << s.name << " " << c.keys.front();
      EXPECT_EQ(st.con.beeps(), c.beeps) << s.name << " " << c.keys.front();
      EXPECT_EQ(st.ctx.ACTION_CODE, c.action_code) << s.name << " " << c.keys.front();
      EXPECT_EQ(st.screen.open_count(), 0) << s.name;
    }
}

struct InfoItem {
  int row, col;
  const char* text;
  const char* title;  // of the screen it opens
};
const InfoItem kInfoItems[] = {
    {5, 17, "Program Description", "Program Information"},
    {7, 18, "Limited Warranty", "Limited Warranty"},
    {9, 23, "Notice", "NOTICE"},
    {11, 21, "Disclaimer", "Disclaimer of all Warranties"},
};

// The item under the bar, 0 when none or more than one.
int info_bar(const ScriptConsole& c) {
  const Origin o = origin_of(c, "Information", 2, 21);
  if (!o.found()) return 0;
  // The first match stores its item number, 1 to 4; a second turns it into -1, which further
  // matches keep, and -1 is returned as 0.
  int found = 0;
  for (int i = 0; i < 4; ++i)
    if (c.attr(o.row + kInfoItems[i].row - 1, o.col + kInfoItems[i].col - 1) == 0xF0) found = found ? -1 : i + 1;
  return found < 0 ? 0 : found;
}

TEST(InfoMenu, Picture) {
  test::Station st;
  bool seen = false;
  st.con.check([&](ScriptConsole& c) {
    seen = true;
    const Origin o = origin_of(c, "Information", 2, 21);
    ASSERT_TRUE(o.found());
    auto at = [&](int r, int col) { return c.attr(o.row + r - 1, o.col + col - 1); };
    auto txt = [&](int r, int col, int n) { return c.text(o.row + r - 1, o.col + col - 1, n); };
    for (const InfoItem& it : kInfoItems)
      EXPECT_EQ(txt(it.row, it.col, static_cast<int>(std::strlen(it.text))), it.text);
    // No key has been scripted, so this is where the bar stands when the menu opens.
    EXPECT_EQ(info_bar(c), 1);
    EXPECT_EQ(at(kInfoItems[1].row, kInfoItems[1].col), 0x07);
    EXPECT_EQ(txt(14, 3, 2), "\x18\x19");
    EXPECT_EQ(txt(14, 6, 9), "to Select");
    EXPECT_EQ(txt(14, 19, 15), "ENTER to Accept");
    EXPECT_EQ(txt(14, 38, 11), "ESC to Exit");
    for (int d : {3, 13}) {
      EXPECT_EQ(txt(d, 1, 1), "\xCC");
      EXPECT_EQ(txt(d, 50, 1), "\xB9");
    }
    EXPECT_EQ(txt(15, 1, 1), "\xC8");
    for (auto [r, col] : {std::pair{1, 1}, {2, 21}, {8, 2}, {14, 38}}) EXPECT_EQ(at(r, col), 0x07) << r << "," << col;
  });
  st.run([&] { INFOMENU(st.ctx); });
  EXPECT_TRUE(seen);
}

// For item 3 the script presses Down twice and Enter, checks the title, leaves the screen and
// reads the bar again before Esc closes the menu. Items 1 and 3 leave their screen with Enter, 2
// and 4 with Esc.
TEST(InfoMenu, EachItemOpensItsScreenAndTheBarComesBack) {
  for (int item = 1; item <= 4; ++item) {
    test::Station st;
    bool opened = false;
    int bar_after = 0;
    for (int i = 1; i < item; ++i) st.con.key(key::Down);
    st.con.key(key::Enter)
        .check([&](ScriptConsole& c) { opened = c.dump().find(kInfoItems[item - 1].title) != std::string::npos; })
        .key(item % 2 ? key::Enter : key::Esc)  // both leave a text screen
        .check([&](ScriptConsole& c) { bar_after = info_bar(c); })
        .key(key::Esc)
        .key(key::Enter);  // must stay unread: Esc left the menu
    EXPECT_EQ(st.run([&] { INFOMENU(st.ctx); }), test::kReturned) << item;
    EXPECT_TRUE(opened) << item;
    // Since info_bar gives 0 for no bar or several, this also fails if the old highlight was left
    // behind.
    EXPECT_EQ(bar_after, item);
    EXPECT_FALSE(st.con.script_done()) << item;
    EXPECT_EQ(st.screen.open_count(), 0);
  }
}

TEST(InfoMenu, CtrlEnterTakesTheHighlightedItemCtrlEscLeaves) {
  test::Station st;
  bool disclaimer = false;
  // The letter moves the bar from the first item to Disclaimer, and Ctrl+Enter then opens it. The
  // next Enter closes that screen, Ctrl+Esc leaves the menu, and the last Enter must remain in the
  // script.
  st.con.key('d')
      .key(key::CtrlEnter)
      .check([&](ScriptConsole& c) { disclaimer = c.dump().find("Disclaimer of all") != std::string::npos; })
      .key(key::Enter)
      .key(key::CtrlEsc)
      .key(key::Enter);
  EXPECT_EQ(st.run([&] { INFOMENU(st.ctx); }), test::kReturned);
  EXPECT_TRUE(disclaimer);
  EXPECT_FALSE(st.con.script_done());
}

}  // namespace
}  // namespace dt
