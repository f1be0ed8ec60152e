// The map's counts on both engines: at every zoom the cells the program's own cell arithmetic
// gives, kept by every write (add, move, delete, a position taken away), checked and made
// again by the repair; and a cell's finds picked as a list in date order.
#include <cmath>
#include <map>
#include <utility>

#include "runtime/map/map_grid.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

class MapTest : public EngineTest {
 protected:
  // Adds a find at (lat, lon); no position when `by` is blank.
  static void add_at(AppContext& c, std::int32_t date, double lat, double lon, const char* by = "typed") {
    c.FIN = FinRecord{};
    c.FIN.DATE = date;
    c.FIN.LOCATION = "Field";
    c.FIN.FIND = "Coin";
    c.FIN.LATITUDE.set_scaled(std::llround(lat * 1e8));
    c.FIN.LONGITUDE.set_scaled(std::llround(lon * 1e8));
    c.FIN.FIXED_BY = by;
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  // The cells of a box as the store counts them, and as the positions given make them.
  static std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> stored(AppContext& c, const MapBox& b) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> m;
    for (const MapCount& k : c.FINDS.map_counts(b)) m[{k.x, k.y}] = k.n;
    EXPECT_EQ(c.store.errorcode(), 0) << c.store.error();
    return m;
  }
  static std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> expected(const std::vector<MapPoint>& at,
                                                                                const MapBox& b) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> m;
    for (const MapPoint& p : at) {
      const MapCellAt cell = map_cell(p, b.zoom);
      if (cell.x >= b.x0 && cell.x <= b.x1 && cell.y >= b.y0 && cell.y <= b.y1) ++m[{cell.x, cell.y}];
    }
    return m;
  }
  // A box of the screen's size around a point.
  static MapBox around(MapPoint p, int zoom) {
    const MapCellAt c = map_cell(p, zoom);
    return {zoom, c.x - 39, c.y - 10, c.x + 38, c.y + 9};
  }
};
DT_BOTH_ENGINES(MapTest);

// Three fields some hundred metres apart, and one find far away.
const MapPoint kFields[] = {{52.20531, 0.12182}, {52.20931, 0.12982}, {52.20131, 0.13582}};

TEST_P(MapTest, CountsAtEveryZoomFollowTheWrites) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  std::vector<MapPoint> at;
  for (int i = 0; i < 30; ++i) {
    const MapPoint& f = kFields[i % 3];
    const MapPoint p{f.lat + 0.0001 * (i % 5), f.lon + 0.00013 * (i % 7)};
    add_at(c, 69000 + i, p.lat, p.lon);
    at.push_back(p);
  }
  add_at(c, 69100, -33.8568, 151.2153);   // 31
  add_at(c, 69101, 52.2053, 0.1218, "");  // 32: no position, not drawn
  auto all_zooms = [&](const char* after) {
    for (int z = kMapMinZoom; z <= kMapMaxZoom; ++z) {
      const MapBox b = around(kFields[0], z);
      EXPECT_EQ(stored(c, b), expected(at, b)) << "zoom " << z << " after " << after;
    }
  };
  all_zooms("the adds");
  ASSERT_FALSE(stored(c, around({-33.8568, 151.2153}, 16)).empty());

  c.FINDS.get(1L);
  c.FIN.LATITUDE.set_scaled(5221000000);  // moved
  c.FINDS.put();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  at[0] = {52.21, at[0].lon};
  c.FINDS.get(2L);
  c.FIN.FIXED_BY = "";  // the position taken away
  c.FINDS.put();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.get(3L);
  c.FINDS.del();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  at.erase(at.begin() + 1, at.begin() + 3);
  all_zooms("a move, a position taken away and a delete");

  // A second station's add shows at once.
  AppContext& other = station();
  other.FINDS.share();
  add_at(other, 69200, kFields[2].lat, kFields[2].lon);
  at.push_back(kFields[2]);
  all_zooms("another station's add");
}

TEST_P(MapTest, ACellsFindsArePickedInDateOrder) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  add_at(c, 69010, kFields[0].lat, kFields[0].lon);
  add_at(c, 69005, kFields[1].lat, kFields[1].lon);
  add_at(c, 69001, kFields[0].lat + 0.00001, kFields[0].lon);
  add_at(c, 69003, kFields[0].lat, kFields[0].lon + 0.00001);
  const int z = 20;
  const MapCellAt cell = map_cell(kFields[0], z);
  std::vector<std::int64_t> recnos = c.FINDS.map_records({z, cell.x, cell.y, cell.x, cell.y});
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(recnos, (std::vector<std::int64_t>{1, 3, 4}));
  c.FINDS.pick(&recnos);
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE), (std::vector<long>{3, 4, 1}));
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE, true), (std::vector<long>{1, 4, 3}));
  EXPECT_EQ(c.FINDS.totals({"DEPTH"}).count, 3);
  c.FINDS.pick(nullptr);
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE), (std::vector<long>{3, 4, 2, 1}));
}

// Counts that went wrong behind the program's back are a fault of a derived part; the repair
// counts them again. A file made before the map gets it from the BUILD of its first open.
TEST_P(MapTest, CheckFindsWrongCountsAndRepairMakesThemAgain) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  for (const MapPoint& p : kFields) add_at(c, 69000, p.lat, p.lon);
  c.FINDS.close();
  raw_sql("FINDS.DAT", {"UPDATE map_count SET n = n + 1 WHERE zoom = 20; DELETE FROM map_count WHERE zoom = 14",
                        "UPDATE \"FINDS_map_count\" SET n = n + 1 WHERE zoom = 20; "
                        "DELETE FROM \"FINDS_map_count\" WHERE zoom = 14"});
  auto file = c.store.backend().make_file(FINDS_DAT, dir_);
  ASSERT_EQ(file->open(true), kOk);
  CheckReport report;
  ASSERT_EQ(file->check(report), kOk);
  ASSERT_EQ(report.faults.size(), 1u);
  EXPECT_EQ(report.faults[0].text, "the map's kept counts differ from the positions in 5 cells");
  EXPECT_TRUE(report.faults[0].derived);
  ASSERT_EQ(file->repair(), kOk);
  ASSERT_EQ(file->check(report), kOk);
  EXPECT_TRUE(report.faults.empty()) << report.faults[0].text;
  file->close();

  raw_sql("FINDS.DAT", {"DROP TABLE map_count", "DROP TABLE \"FINDS_map_count\""});
  c.FINDS.share();
  EXPECT_EQ(c.store.errorcode(), 46) << "BUILD at start-up adds the part";
  c.FINDS.close();
  c.FINDS.build();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.share();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(stored(c, around(kFields[0], 14)), expected({kFields, kFields + 3}, around(kFields[0], 14)));
}

}  // namespace
}  // namespace dt::testing
