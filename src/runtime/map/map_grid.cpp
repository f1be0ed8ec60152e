/*
 * Turns positions into cells of a world grid and back by way of the Mercator plane, where both
 * axes run from 0 to 1 and y grows southwards. The cell functions share the two projections and
 * their inverses, scaled by the zoom's column and row totals. The drawing functions work apart
 * from these, on counts and ground widths handed to them.
 */
#include "runtime/map/map_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace dt {
namespace {

constexpr double kEarthCircumference = 40075016.686;  // metres at the equator (WGS84)
constexpr double kMaxLat = 85.05112878;               // where the Mercator square ends

// The point as fractions of the world: x east from 180 W, y south from the north edge.
double world_x(double lon) { return (lon + 180.0) / 360.0; }
double world_y(double lat) {
  // The clamp keeps y between 0 and 1, as the tangent grows without bound towards the poles.
  // Latitude 0 gives 0.5, which at zoom 13 is row 2048 of 4096.
  const double r = std::clamp(lat, -kMaxLat, kMaxLat) * std::numbers::pi / 180.0;
  return (1.0 - std::asinh(std::tan(r)) / std::numbers::pi) / 2.0;
}
double lat_of(double y) { return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y))) * 180.0 / std::numbers::pi; }
double lon_of(double x) { return x * 360.0 - 180.0; }

double cols_at(int zoom) { return std::ldexp(1.0, zoom); }
double rows_at(int zoom) { return std::ldexp(1.0, zoom - 1); }

}  // namespace

MapCellAt map_cell(MapPoint p, int zoom) {
  return {static_cast<std::int64_t>(std::floor(world_x(p.lon) * cols_at(zoom))),
          static_cast<std::int64_t>(std::floor(world_y(p.lat) * rows_at(zoom)))};
}

MapPoint map_cell_centre(MapCellAt c, int zoom) {
  return {lat_of((static_cast<double>(c.y) + 0.5) / rows_at(zoom)),
          lon_of((static_cast<double>(c.x) + 0.5) / cols_at(zoom))};
}

void map_cell_bounds(MapCellAt c, int zoom, MapPoint& south_west, MapPoint& north_east) {
  // Rows count from the north, so y + 1 is the southern edge. Neighbouring cells work out their
  // common edge from the same numbers and so agree on it.
  south_west = {lat_of(static_cast<double>(c.y + 1) / rows_at(zoom)), lon_of(static_cast<double>(c.x) / cols_at(zoom))};
  north_east = {lat_of(static_cast<double>(c.y) / rows_at(zoom)), lon_of(static_cast<double>(c.x + 1) / cols_at(zoom))};
}

// A column spans less ground away from the equator: at zoom 13 about 4892 m at latitude 0 and half
// that at 60 degrees.
double map_column_metres(double lat, int zoom) {
  return kEarthCircumference * std::cos(lat * std::numbers::pi / 180.0) / cols_at(zoom);
}

unsigned char map_glyph(std::int64_t n, std::int64_t busiest) {
  if (n <= 0) return ' ';
  if (busiest <= 9) return static_cast<unsigned char>('0' + n);
  static constexpr unsigned char kShades[] = {0xFA, 0xB0, 0xB1, 0xB2, 0xDB};
  // `busiest` is at least 10 here, so the divisor is above zero. With 100 as the busiest, a count
  // of 1 has share 0 and gets the dot, 20 has 0.65 and gets level 2, and 99 still truncates to
  // level 3.
  const double share = std::log(static_cast<double>(n)) / std::log(static_cast<double>(busiest));
  // Only the busiest cells get the full block.
  const int level = std::clamp(static_cast<int>(share * 4.0), 0, 4);
  return kShades[level];
}

std::vector<std::string> map_rows(const MapCounts& counts) {
  std::int64_t busiest = 0;
  for (std::int64_t v : counts.n) busiest = std::max(busiest, v);
  std::vector<std::string> rows;
  for (int r = 0; r < counts.rows; ++r) {
    std::string& s = rows.emplace_back();
    for (int c = 0; c < counts.cols; ++c) s += static_cast<char>(map_glyph(counts.at(c, r), busiest));
  }
  return rows;
}

std::string map_scale_bar(double column_metres, int cols) {
  // The negated test turns NaN away as well.
  if (!(column_metres > 0) || cols < 3) return {};
  // The longest of 1, 2, 5 times a power of ten that fits.
  // The ticks stand in the middle of the end characters: k columns apart over k + 1 characters.
  const double most = column_metres * (cols - 1);
  // Columns of 10 m and 60 of them allow 590 m: the power of ten is 100, 5 times that fits, and
  // the 500 m bar is 51 characters with its ticks 50 columns apart.
  double len = std::pow(10.0, std::floor(std::log10(most)));
  for (const double step : {5.0, 2.0})
    if (len * step <= most) {
      len *= step;
      break;
    }
  const int inner = std::max(0, static_cast<int>(std::lround(len / column_metres)) - 1);
  std::string bar(static_cast<std::size_t>(inner) + 2, '\xC4');
  bar.front() = '\xC3';
  bar.back() = '\xB4';
  char text[32];
  if (len >= 1000) std::snprintf(text, sizeof text, " %g km", len / 1000);
  else if (len >= 1) std::snprintf(text, sizeof text, " %g m", len);
  else std::snprintf(text, sizeof text, " %g cm", len * 100);
  return bar + text;
}

std::string map_decimal_text(MapPoint p) {
  char s[64];
  std::snprintf(s, sizeof s, "%.5f %c  %.5f %c", std::fabs(p.lat), p.lat < 0 ? 'S' : 'N', std::fabs(p.lon),
                p.lon < 0 ? 'W' : 'E');
  return s;
}

}  // namespace dt
