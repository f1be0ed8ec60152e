// The map in a real terminal of 80x24: F5 from the browse by date on a log of finds on three
// fields draws three shaded areas where the cell arithmetic puts them and nothing elsewhere;
// zoom out and in; Enter lists the cursor cell's finds, Enter there opens one; Esc back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "e2e/tmux_session.h"
#include "runtime/map/map_grid.h"

namespace dt {
namespace {

using test::shell_quote;

// The screen's map: rows 2-21, columns 2-79; the cursor's cell in the middle (the opening zoom).
constexpr int kTop = 2, kLeft = 2, kRows = 20, kCols = 78, kZoom = 22;

std::vector<std::u32string> screen_lines(const std::string& utf8) {
  std::vector<std::u32string> out;
  std::istringstream in(utf8);
  for (std::string line; std::getline(in, line);) {
    std::u32string u;
    for (std::size_t i = 0; i < line.size();) {
      const auto c = static_cast<unsigned char>(line[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x7F >> n);
      for (int k = 1; k < n && i + k < line.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
      u += cp;
      i += static_cast<std::size_t>(n);
    }
    out.push_back(u);
  }
  return out;
}

struct Field {
  double lat, lon;
  int finds;
};
// Field A holds the first find; B some 150 m east, C some 90 m north-west.
constexpr Field kFields[] = {{52.20531, 0.12182, 30}, {52.20531, 0.12402, 12}, {52.20611, 0.12062, 6}};

TEST(MapE2E, ThreeFieldsDrawThreeShadedAreasAndEnterListsACell) {
  if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  std::map<std::pair<std::int64_t, std::int64_t>, int> cells;  // at the opening zoom
  const MapCellAt centre = map_cell({kFields[0].lat, kFields[0].lon}, kZoom);
  {
    AppContext c;
    c.store.set_directory(dir.path());
    c.FINDS.create();
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    int day = 0;
    for (const Field& f : kFields)
      for (int i = 0; i < f.finds; ++i) {
        // A third on the spot, the others a few metres north or east.
        const double lat = f.lat + (i % 3 == 1 ? 0.00008 : 0), lon = f.lon + (i % 3 == 2 ? 0.0001 : 0);
        c.FIN = FinRecord{};
        c.FIN.DATE = 69035 + day++;
        c.FIN.LOCATION = "Field";
        c.FIN.FIND = "Coin";
        c.FIN.DETECTOR = "Garrett ACE";
        c.FIN.LATITUDE.set_scaled(std::llround(lat * 1e8));
        c.FIN.LONGITUDE.set_scaled(std::llround(lon * 1e8));
        c.FIN.FIXED_BY = "typed";
        c.FINDS.add();
        ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
        const MapCellAt at = map_cell(
            {static_cast<double>(c.FIN.LATITUDE.scaled) / 1e8, static_cast<double>(c.FIN.LONGITUDE.scaled) / 1e8},
            kZoom);
        ++cells[{at.x - centre.x + kCols / 2, at.y - centre.y + kRows / 2}];
      }
  }
  test::TmuxSession t("cd " + shell_quote(dir.path().string()) +
                          " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shell_quote(DIGTALLY_BINARY),
                      80, 24);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Date")) << t.capture();
  t.send_keys({"F5"});
  ASSERT_TRUE(t.wait_for_text("Map of Finds")) << t.capture();
  // The bottom row: the cursor cell's centre.
  const std::string where = map_decimal_text(map_cell_centre(centre, kZoom));
  ASSERT_TRUE(t.wait_for_text(" " + where + " ")) << t.capture();

  const std::string shot = t.capture();
  const std::vector<std::u32string> lines = screen_lines(shot);
  ASSERT_GE(lines.size(), 24u) << shot;
  const std::u32string shades = U"\u00B7\u2591\u2592\u2593\u2588";
  int areas[3] = {0, 0, 0};
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kCols; ++col) {
      const char32_t ch = lines[static_cast<std::size_t>(kTop - 1 + r)][static_cast<std::size_t>(kLeft - 1 + col)];
      const bool expected = cells.count({col, r}) > 0;
      EXPECT_EQ(ch != U' ', expected) << "row " << r << " col " << col << "\n" << shot;
      if (!expected) continue;
      EXPECT_NE(shades.find(ch), std::u32string::npos) << "a shade at row " << r << " col " << col << "\n" << shot;
      // Which field's area the cell belongs to: the nearest field centre.
      int best = 0;
      double dist = 1e9;
      for (int f = 0; f < 3; ++f) {
        const MapCellAt fc = map_cell({kFields[f].lat, kFields[f].lon}, kZoom);
        const std::int64_t dx = fc.x - centre.x + (kCols / 2) - col, dy = fc.y - centre.y + (kRows / 2) - r;
        const double d = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        if (d < dist) dist = d, best = f;
      }
      EXPECT_LT(dist, 4) << "row " << r << " col " << col;
      ++areas[best];
    }
  for (int n : areas) EXPECT_GT(n, 0) << shot;
  EXPECT_NE(shot.find(" m"), std::string::npos) << "a scale bar in metres\n" << shot;
  EXPECT_NE(shot.find("\u2191N"), std::string::npos) << "north\n" << shot;
  EXPECT_NE(shot.find(where + "   TL 45"), std::string::npos) << "the grid reference beside the degrees\n" << shot;

  // Out to cells of some 50 m and in again; Home puts the cursor back on the find.
  t.send_keys({"-", "-", "-"});
  ASSERT_TRUE(t.wait_for_text(" 500 m")) << t.capture();
  t.send_keys({"+", "+", "+", "Home"});
  ASSERT_TRUE(t.wait_for_text(" 50 m")) << t.capture();
  ASSERT_TRUE(t.wait_for_text(" " + where + " ")) << t.capture();
  EXPECT_EQ(t.capture(), shot);

  const int here = cells[{kCols / 2, kRows / 2}];
  ASSERT_TRUE(t.wait_for_text(std::to_string(here) + (here == 1 ? " find here" : " finds here"))) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("The Finds of the Map's Cell")) << t.capture();
  ASSERT_TRUE(t.wait_for_text(std::string(here < 10 ? "000000" : "00000") + std::to_string(here))) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Update Treasure Database")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Update Treasure Database")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("The Finds of the Map's Cell")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Map of Finds")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Date")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
}  // namespace dt
