// The map's cells and what a block of counts draws as.
#include "runtime/map/map_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dt {
namespace {

TEST(MapGrid, CellsNumberTheWorldAsTheSlippyMapTilesDo) {
  // At zoom z the rows are the tiles of zoom z-1: London's tile 13/4093/2724, and the
  // equator and the prime meridian on the middle cell's corner.
  const MapCellAt london = map_cell({51.5074, -0.1278}, 14);
  EXPECT_EQ(london.x / 2, 4093);
  EXPECT_EQ(london.y, 2724);
  EXPECT_EQ(map_cell({0.000001, 0.000001}, 20), (MapCellAt{1 << 19, (1 << 18) - 1}));
  for (const MapPoint p : {MapPoint{52.20531, 0.12182}, MapPoint{-33.8568, 151.2153}, MapPoint{64.1466, -21.9426}})
    for (int z : {kMapMinZoom, 20, kMapMaxZoom}) {
      const MapCellAt c = map_cell(p, z);
      EXPECT_EQ(map_cell(map_cell_centre(c, z), z), c) << p.lat << " " << z;
      MapPoint sw, ne;
      map_cell_bounds(c, z, sw, ne);
      EXPECT_TRUE(sw.lat <= p.lat && p.lat < ne.lat && sw.lon <= p.lon && p.lon < ne.lon) << p.lat << " " << z;
      // A row is twice a column's height on the ground, as a terminal's cell is.
      const double wide = map_column_metres(p.lat, z), high = (ne.lat - sw.lat) * 111320.0;
      EXPECT_NEAR(high / wide, 2.0, 0.02) << p.lat << " " << z;
    }
}

TEST(MapGrid, GlyphsAreDigitsWhileFewElseShadesOfTheBusiest) {
  const struct {
    std::int64_t n, busiest;
    unsigned char glyph;
  } kCases[] = {
      {0, 5, ' '},    {1, 1, '1'},     {3, 5, '3'},     {9, 9, '9'},     {1, 10, 0xFA},    {2, 100, 0xFA},
      {5, 100, 0xB0}, {10, 100, 0xB1}, {40, 100, 0xB2}, {99, 100, 0xB2}, {100, 100, 0xDB}, {0, 100, ' '},
  };
  for (const auto& c : kCases) EXPECT_EQ(map_glyph(c.n, c.busiest), c.glyph) << c.n << " of " << c.busiest;
  MapCounts counts{{0, 0}, 3, 2, {0, 2, 0, 1, 0, 4}};
  EXPECT_EQ(map_rows(counts), (std::vector<std::string>{" 2 ", "1 4"}));
}

TEST(MapGrid, ScaleBarIsARoundDistanceThatFits) {
  const struct {
    double column_metres;
    int cols;
    std::string bar;
  } kCases[] = {
      {10, 16, "\xC3" + std::string(9, '\xC4') + "\xB4 100 m"},
      {1200, 16, "\xC3" + std::string(7, '\xC4') + "\xB4 10 km"},
      {30, 16, "\xC3" + std::string(6, '\xC4') + "\xB4 200 m"},
      {0.05, 16, "\xC3" + std::string(9, '\xC4') + "\xB4 50 cm"},
      {250, 16, "\xC3" + std::string(7, '\xC4') + "\xB4 2 km"},
  };
  for (const auto& c : kCases) EXPECT_EQ(map_scale_bar(c.column_metres, c.cols), c.bar) << c.column_metres;
}

TEST(MapGrid, DecimalTextNamesTheHemispheres) {
  EXPECT_EQ(map_decimal_text({52.20531, 0.12182}), "52.20531 N  0.12182 E");
  EXPECT_EQ(map_decimal_text({-33.85680, -70.5}), "33.85680 S  70.50000 W");
}

}  // namespace
}  // namespace dt
