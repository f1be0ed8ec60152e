/*
 * Turns a list of finds into the pages of the findspot report and of the bag labels, first as data
 * and then as plain text. findspot_sheet gathers title, intro, map points, rows and totals into
 * one FindspotSheet, which findspot_text lays out in fixed columns with a map drawn in characters;
 * bag_labels and labels_text divide the work on labels the same way. Rows and labels keep the
 * order of the finds passed in, since nothing here sorts. Padding goes by characters rather than
 * bytes, because the texts are UTF-8.
 */
#include "cli/findspot_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"

namespace dt::cli {
namespace {

constexpr double kMetresPerDegree = 111320.0;  // along the equator; a field's map needs no better
constexpr double kLeastHalf = 25.0;            // metres: one find still gets a field round it

// Day 0 stands for no date and gives an empty text, which row() pads to a blank column.
std::string iso_date(std::int32_t day) {
  if (day == 0) return "";
  const CivilDate d = civil_from_day(day);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
  return b;
}

// Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as é counts as 1 where
// size() would say 2.
std::size_t width(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}
// Text wider than w stays whole and pushes the rest of its line to the right. The test before the
// subtraction keeps the unsigned difference from wrapping round to a huge count.
std::string left(const std::string& s, std::size_t w) { return s + std::string(w > width(s) ? w - width(s) : 0, ' '); }
std::string right(const std::string& s, std::size_t w) { return std::string(w > width(s) ? w - width(s) : 0, ' ') + s; }

// Blanks in front are dropped so that the caller can pad to its own width. For a text of blanks
// only the search gives npos, which min turns into the size; substr would throw on npos.
std::string money(std::int64_t cents, const LocalStyle& style) {
  const std::string text = format_money(cents, 16, 9, true, style.money_sign);
  return cp437_to_utf8(text.substr(std::min(text.find_first_not_of(' '), text.size())));
}

std::string grid(const SpotFind& f) { return f.pos ? geo::grid_text(*f.pos) : "no position"; }

std::string status_text(const std::string& s) { return s.empty() ? "not reported" : s; }

// The widths 5, 10, 20, 18, 5, 11 and 20 have to agree with the heading in findspot_sheet, so
// change both together. Status comes last and needs no padding.
std::string row(const SpotFind& f, const LocalStyle& style) {
  return right(std::to_string(f.recno), 5) + " " + left(iso_date(f.day), 10) + " " + left(f.item, 20) + " " +
         left(grid(f), 18) + " " + right(std::to_string(f.depth), 5) + " " + right(money(f.cents, style), 11) + " " +
         left(f.scheme_ref, 20) + " " + status_text(f.status);
}

std::string today_text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

// The finds' dots in metres from the middle of the box round them.
void place(const std::vector<SpotFind>& finds, FindspotSheet& s, geo::LatLon& centre) {
  // The box starts inside out, so the first position sets all four sides. Without a position it
  // stays that way: the centre comes out at 0, 0 and no point is added.
  double south = 90, north = -90, west = 180, east = -180;
  for (const SpotFind& f : finds) {
    if (!f.pos) continue;
    south = std::min(south, f.pos->lat), north = std::max(north, f.pos->lat);
    west = std::min(west, f.pos->lon), east = std::max(east, f.pos->lon);
  }
  centre = {(south + north) / 2, (west + east) / 2};
  // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees north it is half
  // of 111320 m, 55660 m. The scale at the centre serves for all the points.
  const double across = kMetresPerDegree * std::cos(centre.lat * M_PI / 180);
  double half = kLeastHalf;
  for (const SpotFind& f : finds) {
    if (!f.pos) continue;
    const SheetPoint p{(f.pos->lon - centre.lon) * across, (f.pos->lat - centre.lat) * kMetresPerDegree};
    // The map is square, so the largest offset either way decides, plus 15 percent of margin: a
    // point 100 m east of the centre makes half the side 115 m.
    half = std::max({half, std::abs(p.east_m) * 1.15, std::abs(p.north_m) * 1.15});
    s.points.push_back(p);
  }
  s.half_m = half;
}

}  // namespace

FindspotSheet findspot_sheet(const std::vector<SpotFind>& finds, const std::string& location, const LocalStyle& style) {
  FindspotSheet s;
  s.title = "Findspots: " + location;
  geo::LatLon centre;
  // Has to come before the intro, which states the number of points and, when there are some, the
  // centre.
  place(finds, s, centre);
  const std::size_t placed = s.points.size();
  s.intro.push_back(std::to_string(finds.size()) + (finds.size() == 1 ? " find" : " finds") + " at " + location + ", " +
                    std::to_string(placed) + " with a position. Printed " + today_text() + ".");
  if (placed > 0)
    s.intro.push_back("Centre " + geo::grid_text(centre) + " (" + geo::decimal_text(centre) +
                      "). Grid references to 1 m; keep them confidential.");
  s.no_map = "No find at " + location + " has a position.";
  s.heading = "  No. Date       Item                 Grid reference     Depth       Value Scheme ref           Status";
  std::int64_t depth = 0, cents = 0;
  long reported = 0, recorded = 0, treasure = 0;
  for (const SpotFind& f : finds) {
    s.rows.push_back(row(f, style));
    depth += f.depth, cents += f.cents;
    // Statuses are compared as exact text. Whatever matches none of the three counts as not
    // reported further down, so the four numbers add up to the number of finds.
    reported += f.status == "reported" ? 1 : 0;
    recorded += f.status == "recorded" ? 1 : 0;
    treasure += f.status == "treasure case" ? 1 : 0;
  }
  s.totals.push_back("Finds: " + std::to_string(finds.size()) + "   With a position: " + std::to_string(placed) +
                     "   Total depth: " + std::to_string(depth) + " in   Total value: " + money(cents, style));
  s.totals.push_back(
      "Not reported: " + std::to_string(static_cast<long>(finds.size()) - reported - recorded - treasure) +
      "   Reported: " + std::to_string(reported) + "   Recorded: " + std::to_string(recorded) +
      "   Treasure case: " + std::to_string(treasure));
  return s;
}

std::string findspot_text(const FindspotSheet& s) {
  constexpr int kCols = 40, kRows = 20;  // a cell is twice as tall as wide, as characters are
  std::string out = s.title + "\n";
  for (const std::string& l : s.intro) out += l + "\n";
  out += "\n";
  if (s.points.empty()) {
    out += s.no_map + "\n";
  } else {
    // Metres to a column; a row covers twice that, so 40 columns and 20 rows span the same
    // distance. With the least half side of 25 m a column is 1.25 m and a row 2.5 m.
    const double cell = 2 * s.half_m / kCols;
    std::vector<std::vector<int>> count(kRows, std::vector<int>(kCols, 0));
    for (const SheetPoint& p : s.points) {
      // Columns count from the west edge and rows from the north edge. At a half side of 25 m the
      // centre falls in column 25 / 1.25 = 20 and row 25 / 2.5 = 10. The clamp keeps a point on
      // the far edge inside the arrays.
      const int c = std::clamp(static_cast<int>(std::floor((p.east_m + s.half_m) / cell)), 0, kCols - 1);
      const int r = std::clamp(static_cast<int>(std::floor((s.half_m - p.north_m) / (2 * cell))), 0, kRows - 1);
      ++count[r][c];
    }
    const std::string edge = "+" + std::string(kCols, '-') + "+";
    out += std::string(kCols, ' ') + "  N\n" + edge + " ^\n";
    for (const auto& line : count) {
      out += "|";
      for (const int n : line) out += n == 0 ? ' ' : n > 9 ? '*' : static_cast<char>('0' + n);
      out += "|\n";
    }
    const double bar_m = scale_bar_m(2 * s.half_m);
    // The two end marks stand `bar` cells apart, hence one dash fewer between them: 10 m at 1.25 m
    // a cell is 8 cells and 7 dashes.
    const int bar = std::max(1, static_cast<int>(std::lround(bar_m / cell)));
    out += edge + "\n";
    out += "|" + std::string(static_cast<std::size_t>(std::max(0, bar - 1)), '-') + "| " + length_text(bar_m) +
           "   (digits: finds in a cell; * more than 9)\n";
  }
  out += "\n" + s.heading + "\n" + std::string(s.heading.size(), '-') + "\n";
  for (const std::string& r : s.rows) out += r + "\n";
  out += "\n";
  for (const std::string& t : s.totals) out += t + "\n";
  return out;
}

// Four lines to a label, the number kLines in labels_text prints; a fifth would not show there.
std::vector<std::vector<std::string>> bag_labels(const std::vector<SpotFind>& finds) {
  std::vector<std::vector<std::string>> labels;
  for (const SpotFind& f : finds)
    labels.push_back({"No. " + std::to_string(f.recno) + "   " + iso_date(f.day), f.item, grid(f), f.location});
  return labels;
}

// Sets the labels two abreast, four pairs to a page, with a form feed between pages and none after
// the last.
std::string labels_text(const std::vector<std::vector<std::string>>& labels) {
  constexpr std::size_t kWide = 36, kLines = 4, kPerPage = 8;
  const std::string edge = "+" + std::string(kWide + 2, '-') + "+";
  std::string out;
  for (std::size_t first = 0; first < labels.size(); first += kPerPage) {
    if (first != 0) out += "\f";
    for (std::size_t row = first; row < std::min(labels.size(), first + kPerPage); row += 2) {
      // False for the last label of an odd number, which then stands alone without an empty frame
      // beside it.
      const bool pair = row + 1 < labels.size() && row + 1 < first + kPerPage;
      out += edge + (pair ? " " + edge : "") + "\n";
      for (std::size_t l = 0; l < kLines; ++l) {
        auto cell = [&](std::size_t i) { return "| " + left(l < labels[i].size() ? labels[i][l] : "", kWide) + " |"; };
        out += cell(row) + (pair ? " " + cell(row + 1) : "") + "\n";
      }
      out += edge + (pair ? " " + edge : "") + "\n";
    }
  }
  return out;
}

}  // namespace dt::cli
