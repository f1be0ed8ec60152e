// A find's position, on both engines: kept in its own table a row only while it is set,
// written with the find, read with it, in the history, seen by a second station, checked,
// and left alone by a reader of the layout before positions (the previous release).
#include <sqlite3.h>

#include "runtime/store/store_fixture.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

class FindspotStoreTest : public EngineTest {
 protected:
  std::int64_t position_rows() const {
    return raw_int("FINDS.DAT", {"SELECT count(*) FROM position", "SELECT count(*) FROM \"FINDS_position\""});
  }
  static void set_position(FinRecord& r, std::int64_t lat, std::int64_t lon, const char* by = "typed") {
    r.LATITUDE.set_scaled(lat);
    r.LONGITUDE.set_scaled(lon);
    r.ACCURACY.set_scaled(35);
    r.FIXED_BY = by;
    r.SCHEME_REF = "NMS-1A2B3C";
    r.STATUS = "reported";
  }
  static void expect_position(const Row& row, std::int64_t lat, std::int64_t lon, const char* by) {
    const auto at = [](const char* label) { return static_cast<std::size_t>(FINDS_DAT.field_index(label)); };
    EXPECT_EQ(row[at("LATITUDE")].num, lat);
    EXPECT_EQ(row[at("LONGITUDE")].num, lon);
    FixedString<5> fixed;
    fixed = by;
    EXPECT_EQ(row[at("FIXED_BY")].text, std::string(fixed.data(), 5));
  }
};
DT_BOTH_ENGINES(FindspotStoreTest);

// 52.20531, 0.12182 and -33.85678, 151.21530 (scaled by 10^8).
constexpr std::int64_t kLat = 5220531000, kLon = 12182000, kLat2 = -3385678000, kLon2 = 15121530000;

TEST_P(FindspotStoreTest, AWriteKeepsThePositionWithTheFindAndItsHistory) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  put_find(c, 69035, "Beach", "Coin", 3, 125, "by the pier");  // 1: no position
  c.FIN = FinRecord{};
  c.FIN.DATE = 69036;
  c.FIN.LOCATION = "Hilltop";
  set_position(c.FIN, kLat, kLon);
  c.FINDS.add();  // 2
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(position_rows(), 1) << "a row only for the find with a position";

  c.FIN = FinRecord{};
  c.FINDS.get(2L);
  EXPECT_TRUE(has_position(c.FIN));
  EXPECT_EQ(c.FIN.LATITUDE.scaled, kLat);
  EXPECT_EQ(c.FIN.LONGITUDE.scaled, kLon);
  EXPECT_EQ(c.FIN.ACCURACY.scaled, 35);
  EXPECT_EQ(c.FIN.SCHEME_REF.trimmed(), "NMS-1A2B3C");
  EXPECT_EQ(c.FIN.STATUS.trimmed(), "reported");
  c.FINDS.get(1L);
  EXPECT_FALSE(has_position(c.FIN));
  EXPECT_EQ(c.FIN.LATITUDE.scaled, 0);

  // A pass reads them like a read by number; one without the memo leaves them blank, and a
  // write after it still keeps the stored position.
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE), (std::vector<long>{1, 2}));
  EXPECT_EQ(c.FIN.LATITUDE.scaled, kLat);
  c.FINDS.read_memo(false);
  c.FINDS.set(FIN_BY_LOCATION);
  c.FINDS.previous();
  ASSERT_EQ(c.FINDS.pointer(), 2);
  EXPECT_FALSE(has_position(c.FIN));
  c.FIN.VALUE.set_scaled(900);
  c.FINDS.put();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.read_memo(true);
  c.FINDS.get(2L);
  EXPECT_EQ(c.FIN.LATITUDE.scaled, kLat) << "not written back blank because a pass left it out";
  EXPECT_EQ(c.FIN.VALUE.scaled, 900);

  // A second station sees a change of the position alone: the form's change check compares it.
  AppContext& other = station();
  other.FINDS.share();
  other.FINDS.get(2L);
  set_position(other.FIN, kLat2, kLon2, "gps");
  other.FINDS.put();
  ASSERT_EQ(other.store.errorcode(), 0) << other.store.error();
  const Row mine = row_from_buffer(FINDS_DAT, c.FINDS.buffer());
  c.FINDS.get(2L);
  EXPECT_NE(row_from_buffer(FINDS_DAT, c.FINDS.buffer()), mine);
  expect_position(row_from_buffer(FINDS_DAT, c.FINDS.buffer()), kLat2, kLon2, "gps");

  // Cleared, the row goes; a delete takes it with the find.
  c.FIN.LATITUDE.set_scaled(0);
  c.FIN.LONGITUDE.set_scaled(0);
  c.FIN.ACCURACY.set_scaled(0);
  c.FIN.FIXED_BY = "";
  c.FIN.SCHEME_REF = "";
  c.FIN.STATUS = "";
  c.FINDS.put();
  EXPECT_EQ(position_rows(), 0);
  c.FINDS.get(1L);
  set_position(c.FIN, kLat, kLon, "gpx");
  c.FINDS.put();
  EXPECT_EQ(position_rows(), 1);
  c.FINDS.del();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(position_rows(), 0);

  // The history has each side's position: adds, changes (mine, theirs), clear, set, delete.
  std::vector<HistoryRow> rows;
  ASSERT_EQ(c.FINDS.history({}, rows), kOk);
  ASSERT_EQ(rows.size(), 7u);
  ASSERT_TRUE(rows[0].before && !rows[0].after);
  expect_position(*rows[0].before, kLat, kLon, "gpx");  // the delete of 1
  expect_position(*rows[1].after, kLat, kLon, "gpx");
  expect_position(*rows[1].before, 0, 0, "");
  expect_position(*rows[2].before, kLat2, kLon2, "gps");  // the clearing of 2
  expect_position(*rows[2].after, 0, 0, "");
  expect_position(*rows[3].before, kLat, kLon, "typed");  // the other station's change
  expect_position(*rows[3].after, kLat2, kLon2, "gps");
  expect_position(*rows[5].after, kLat, kLon, "typed");  // the add of 2
  expect_position(*rows[6].after, 0, 0, "");             // the add of 1
}

TEST_P(FindspotStoreTest, ABatchOfAddsKeepsThePositionsOfThoseThatHaveOne) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i) {
    FinRecord r;
    r.DATE = 69000 + i;
    r.LOCATION = "Field";
    if (i % 2) set_position(r, kLat + i, kLon - i);
    rows.push_back(row_from_buffer(FINDS_DAT, &r));
  }
  c.FINDS.begin_writes();
  c.FINDS.add_rows(rows);
  c.FINDS.end_writes(true);
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(position_rows(), 2);
  for (long n = 1; n <= 5; ++n) {
    c.FINDS.get(n);
    EXPECT_EQ(c.FIN.LATITUDE.scaled, n % 2 == 0 ? kLat + n - 1 : 0) << n;
  }
  std::vector<HistoryRow> hist;
  ASSERT_EQ(c.FINDS.history({}, hist), kOk);
  ASSERT_EQ(hist.size(), 5u);
  expect_position(*hist[1].after, kLat + 3, kLon - 3, "typed");
}

// What the previous release does with a file that has positions: it opens it as sound (the
// objects it knows are as it made them), reads and writes its finds, and a delete of its
// takes the position too; the check then finds nothing wrong, and a row left behind by
// other means is a fault the repair takes out.
TEST_P(FindspotStoreTest, TheLayoutBeforePositionsOpensTheFileAndLeavesNoStalePosition) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  for (int i = 0; i < 2; ++i) {
    c.FIN = FinRecord{};
    c.FIN.DATE = 69000 + i;
    c.FIN.LOCATION = "Field";
    set_position(c.FIN, kLat, kLon);
    c.FINDS.add();
  }
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.close();

  const FileDef& now = FINDS_DAT;
  const FileDef before{now.name,      now.prefix,      now.fields.first(7), now.keys,
                       now.kept_sums, now.text_fields, now.text_order,      now.tallies};
  {
    auto old = c.store.backend().make_file(before, dir_);
    ASSERT_EQ(old->open(false), kOk) << "the previous release opens the file as sound";
    Row row;
    ASSERT_EQ(old->read(1, row), kOk);
    EXPECT_EQ(row.size(), 7u);
    ASSERT_EQ(old->update(1, row), kOk);
    ASSERT_EQ(old->remove(2), kOk);
    std::int64_t recno = 0;
    ASSERT_EQ(old->insert(row, recno), kOk);
    EXPECT_EQ(recno, 2) << "the freed slot";
    old->close();
  }
  EXPECT_EQ(position_rows(), 1) << "its delete took the position";
  c.FINDS.share();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.get(1L);
  EXPECT_EQ(c.FIN.LATITUDE.scaled, kLat) << "its change left the position alone";
  c.FINDS.get(2L);
  EXPECT_FALSE(has_position(c.FIN));
  c.FINDS.close();

  auto file = c.store.backend().make_file(now, dir_);
  ASSERT_EQ(file->open(true), kOk);
  CheckReport report;
  ASSERT_EQ(file->check(report), kOk);
  EXPECT_TRUE(report.faults.empty()) << report.faults.front().text;
  EXPECT_EQ(report.companion_rows, 1);
  file->close();
  raw_sql("FINDS.DAT", {"INSERT INTO position VALUES(9, 1, 2, 0, 'typed', '', '')",
                        "INSERT INTO \"FINDS_position\" VALUES(9, 1, 2, 0, 'typed', '', '')"});
  ASSERT_EQ(file->open(true), kOk);
  ASSERT_EQ(file->check(report), kOk);
  ASSERT_EQ(report.faults.size(), 1u);
  EXPECT_EQ(report.faults[0].text, "1 row of the position table names no record");
  EXPECT_TRUE(report.faults[0].derived);
  ASSERT_EQ(file->repair(), kOk);
  ASSERT_EQ(file->check(report), kOk);
  EXPECT_TRUE(report.faults.empty());
  EXPECT_EQ(position_rows(), 1);
}

// Waypoints of two GPS files: a batch in one go, a day's listed nearest the time first, the
// count, one file's taken out, and a batch with a waypoint the store refuses adds none.
TEST_P(FindspotStoreTest, WaypointsOfADayComeNearestTheTimeFirst) {
  struct London {  // BST on 3 May: local midnight is 23:00 UTC the day before
    London() { setenv("TZ", "Europe/London", 1), tzset(); }
    ~London() { unsetenv("TZ"), tzset(); }
  } zone;
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  auto at = [](const char* name, const char* time, const char* source, const char* kind = "wpt") {
    return Waypoint{0, name, time, kLat, kLon, std::nullopt, "", kind, source};
  };
  const std::vector<Waypoint> morning{
      at("Before", "2026-05-02T22:59:59Z", "a.gpx"), at("Gate", "2026-05-02T23:30:00Z", "a.gpx"),
      at("Oak", "2026-05-03T10:15:00Z", "a.gpx"), at("Ditch", "2026-05-03T12:00:00Z", "a.gpx", "trk")};
  const std::vector<Waypoint> later{at("Stile", "2026-05-03T22:59:59Z", "b.gpx"),
                                    at("Next", "2026-05-03T23:00:00Z", "b.gpx"), at("Untimed", "", "b.gpx")};
  ASSERT_EQ(c.FINDS.add_waypoints(morning), kOk);
  ASSERT_EQ(c.FINDS.add_waypoints(later), kOk);
  std::int64_t n = 0;
  ASSERT_EQ(c.FINDS.count_waypoints(n), kOk);
  EXPECT_EQ(n, 7);

  auto names = [&](const WaypointQuery& q) {
    std::vector<Waypoint> got;
    EXPECT_EQ(c.FINDS.waypoints(q, got), kOk);
    std::string s;
    for (const Waypoint& w : got) s += w.name + "#" + std::to_string(w.id) + " ";
    return s;
  };
  const std::int32_t day = day_number(2026, 5, 3);
  EXPECT_EQ(names(waypoints_of_day(day)), "Gate#2 Oak#3 Ditch#4 Stile#5 ");
  EXPECT_EQ(names(waypoints_of_day(day, "2026-05-03T11:30:00Z")), "Ditch#4 Oak#3 Stile#5 Gate#2 ");
  WaypointQuery two = waypoints_of_day(day, "2026-05-03T11:30:00Z");
  two.limit = 2;
  EXPECT_EQ(names(two), "Ditch#4 Oak#3 ");
  EXPECT_EQ(names({}), "Before#1 Gate#2 Oak#3 Ditch#4 Stile#5 Next#6 Untimed#7 ");

  ASSERT_EQ(c.FINDS.delete_waypoints("a.gpx", n), kOk);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(names({}), "Stile#5 Next#6 Untimed#7 ");
  std::vector<Waypoint> bad{at("Fine", "", "c.gpx"), at("Off", "", "c.gpx")};
  bad[1].lat = 9100000000;
  EXPECT_EQ(c.FINDS.add_waypoints(bad), kAccessDenied);
  EXPECT_EQ(waypoint_problem(bad[1]), "latitude outside -90 to 90 degrees");
  ASSERT_EQ(c.FINDS.count_waypoints(n), kOk);
  EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace dt::testing
