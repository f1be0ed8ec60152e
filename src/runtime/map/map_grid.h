#pragma once
// The map's cells: a world grid per zoom on the Mercator plane, so a cell keeps its shape at
// every latitude. At zoom z the world is 2^z columns wide and 2^(z-1) rows high, a row twice
// a column's height, as a terminal's cell is. The stored counts (runtime/store/map_sql.h) use
// the same numbering; the drawing turns a block of counts into the screen's characters.
#include <cstdint>
#include <string>
#include <vector>

namespace dt {

inline constexpr int kMapMinZoom = 13;  // a county across the screen
inline constexpr int kMapMaxZoom = 27;  // a few metres across

struct MapPoint {
  double lat = 0, lon = 0;  // WGS84 degrees
};

struct MapCellAt {
  std::int64_t x = 0, y = 0;
  friend bool operator==(const MapCellAt&, const MapCellAt&) = default;
};

MapCellAt map_cell(MapPoint p, int zoom);
MapPoint map_cell_centre(MapCellAt c, int zoom);
// The cell's bounds: south-west and north-east corners.
void map_cell_bounds(MapCellAt c, int zoom, MapPoint& south_west, MapPoint& north_east);
// Ground width of one column at a latitude, in metres.
double map_column_metres(double lat, int zoom);

// A block of counts, row by row from the north-west cell.
struct MapCounts {
  MapCellAt origin;  // the north-west cell
  int cols = 0, rows = 0;
  std::vector<std::int64_t> n;  // cols * rows
  std::int64_t& at(int col, int row) { return n[static_cast<std::size_t>(row * cols + col)]; }
  std::int64_t at(int col, int row) const { return n[static_cast<std::size_t>(row * cols + col)]; }
};

// The character (code page 437) of a cell: blank when empty; where the busiest cell shown
// holds 9 or fewer, the count as a digit; else a shade by the count's share of the busiest
// on a log scale, from the dot for one find to the full block.
unsigned char map_glyph(std::int64_t n, std::int64_t busiest);
// The rows of characters of a block of counts.
std::vector<std::string> map_rows(const MapCounts& counts);

// A scale bar at most `cols` columns wide whose length is a round ground distance:
// "\xC3\xC4...\xB4 500 m" (the bar then its distance, "2 km" from a kilometre on).
std::string map_scale_bar(double column_metres, int cols);

// "52.20531 N  0.12182 E"
std::string map_decimal_text(MapPoint p);

}  // namespace dt
