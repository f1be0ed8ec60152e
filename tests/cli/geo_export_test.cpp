// The finds' positions out of the store, on both engines: only the finds that have one, in
// the key's order and the filter's range, rounded with --precision; the CSV columns with
// --positions and back in through import; the tally's centres and spreads; the web map's data.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "cli/geo_export.h"
#include "cli/tally_command.h"
#include "cli/web_map.h"
#include "finds/tallies.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

// Five finds, four with a position. They are added out of date order, Penny (3 May) before Nail (2
// May), so an export in key order differs from one in order of entry.
class GeoExportTest : public CliTest {
 protected:
  // Mill: two finds 20 m apart and one without a position; Creek: one find; then a find
  // at Mill whose position is at 0, 0 (a point, not "none").
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped()) return;
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    add(c, 2024, 5, 1, "Mill", "Buckle", 52.20531000, 0.12182000, 4.5);
    add(c, 2024, 5, 3, "Mill", "Penny", 52.20549000, 0.12182000, 0);
    // The empty FIXED_BY is what makes this a find without a position; Null Island below has the
    // same zeros but is "typed", and counts as a point.
    add(c, 2024, 5, 2, "Mill", "Nail", 0, 0, 0, "");
    add(c, 2024, 6, 1, "Creek", "<b>Ring</b>", -33.85678440, 151.21529670, 0, "gpx");
    add(c, 2024, 7, 1, "Mill", "Null Island", 0, 0, 0);
    c.FINDS.close();
  }
  // The record is cleared first, so nothing carries over from the find before. Degrees are scaled
  // by 1e8 and accuracy by 10, so 4.5 m is stored as 45; an accuracy of 0 stands for none given.
  // The last two arguments of put_find are a depth of 3 and a value of 1250 cents, read back as
  // 12.50.
  static void add(AppContext& c, int y, int m, int d, const char* loc, const char* item, double lat, double lon,
                  double accuracy, const char* fixed_by = "typed") {
    c.FIN = FinRecord{};
    c.FIN.LATITUDE.set_scaled(std::llround(lat * 1e8));
    c.FIN.LONGITUDE.set_scaled(std::llround(lon * 1e8));
    c.FIN.ACCURACY.set_scaled(std::llround(accuracy * 10));
    c.FIN.FIXED_BY = fixed_by;
    put_find(c, day_number(y, m, d), loc, item, 3, 1250);
  }
  // Key and filter are handed on by address. That holds for the default filter too, since a
  // temporary argument lives until the full expression with the call has ended, and the export is
  // done by then.
  Ran geo(cli::GeoFormat format, double precision = 0, const cli::FindFilter& filter = {},
          const KeyDef& key = FIN_BY_DATE) {
    Captured o, e;
    const int rc = cli::export_geo(station(), {format, precision, &key, &filter}, o.f, e.f);
    return {rc, o.text(), e.text()};
  }
};
DT_BOTH_ENGINES(GeoExportTest);

// Returns the first group of each match, so the pattern must have one; without it each entry would
// be empty. The regex is a named variable because the iterators refer to it during the loop.
std::vector<std::string> matches(const std::string& text, const char* pattern) {
  std::vector<std::string> v;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back((*it)[1]);
  return v;
}

TEST_P(GeoExportTest, OnlyFindsWithPositionsInKeyOrderAndRange) {
  const Ran all = geo(cli::GeoFormat::GeoJson);
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(matches(all.out, R"re("FIND":"([^"]*)")re"),
            (std::vector<std::string>{"Buckle", "Penny", "\\u003cb\\u003eRing\\u003c/b\\u003e", "Null Island"}));
  // GeoJSON puts longitude first. Seven decimals are written, so the stored 52.20531000 appears as
  // 52.2053100.
  EXPECT_EQ(matches(all.out, R"("coordinates":\[([^\]]*)\])"),
            (std::vector<std::string>{"0.1218200,52.2053100", "0.1218200,52.2054900", "151.2152967,-33.8567844",
                                      "0.0000000,0.0000000"}));
  EXPECT_NE(all.out.find(R"("ACCURACY":4.5,"FIXED_BY":"typed")"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(R"("DATE":"2024-05-01","LOCATION":"Mill")"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(R"("DEPTH":3,"VALUE":12.50)"), std::string::npos) << all.out;

  cli::FindFilter creek;
  creek.location = "Creek";
  const Ran kml = geo(cli::GeoFormat::Kml, 0, creek);
  // The first name belongs to the document itself; the filter leaves a single find after it.
  EXPECT_EQ(matches(kml.out, R"(<name>([^<]*)</name>)"),
            (std::vector<std::string>{"Finds", "&lt;b&gt;Ring&lt;/b&gt;"}));
  // With the item as key the order is that of its characters: "<" sorts before the letters, so
  // Ring comes first.
  const Ran by_item = geo(cli::GeoFormat::Gpx, 0, {}, FIN_BY_FIND);
  EXPECT_EQ(matches(by_item.out, R"(<name>([^<]*)</name>)"),
            (std::vector<std::string>{"&lt;b&gt;Ring&lt;/b&gt;", "Buckle", "Null Island", "Penny"}));
}

// Two finds 20 m apart share a 100 m square: one position, and no claim finer than the square.
TEST_P(GeoExportTest, PrecisionPutsNearFindsOnOnePoint) {
  const Ran r = geo(cli::GeoFormat::GeoJson, 100);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> at = matches(r.out, R"("coordinates":\[([^\]]*)\])");
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(at[0], at[1]);
  // Guards against both points being equal for the wrong reason: the shared position must also
  // differ from the one entered for Buckle.
  EXPECT_NE(at[0], "0.1218200,52.2053100");
  // A find may lie anywhere in its square, so the accuracy must cover half the diagonal: 100 *
  // 1.41421 / 2 = 70.71 m. The 4.5 m entered for Buckle would claim too much.
  for (const std::string& a : matches(r.out, R"("ACCURACY":([0-9.]+))")) EXPECT_GE(std::stod(a), 70.7);
}

TEST_P(GeoExportTest, CsvPositionsOnlyWhenAskedAndBackThroughImport) {
  EXPECT_EQ(export_csv("finds").out.find("LATITUDE"), std::string::npos);
  cli::CsvFile with = *cli::csv_file("finds");
  // Positions are chosen by swapping the column list; the export itself is the same function with
  // the same key.
  with.columns = with.with_positions;
  Captured o, e;
  ASSERT_EQ(cli::export_csv(station(), with, FIN_BY_DATE, o.f, e.f), 0) << e.text();
  const std::string csv = o.text();
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES,LATITUDE,LONGITUDE,ACCURACY");
  // Eight decimals here, the full stored scale, where the GeoJSON has seven. That is what lets the
  // import give back the same numbers.
  EXPECT_NE(csv.find("2024-05-01,Mill,Buckle,Garrett,3,12.50,,52.20531000,0.12182000,4.5\r\n"), std::string::npos)
      << csv;
  // No position means three empty fields, while a point at 0, 0 is written out in zeros. An
  // accuracy of 0 is left empty, so a reader does not take it for an exact fix.
  EXPECT_NE(csv.find("2024-05-02,Mill,Nail,Garrett,3,12.50,,,,\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("2024-07-01,Mill,Null Island,Garrett,3,12.50,,0.00000000,0.00000000,\r\n"), std::string::npos);
  // The import must start without the earlier finds, or they would stand beside the imported ones
  // and the second export could not equal the first.
  fresh();
  ASSERT_EQ(import_csv("finds", csv).status, 0);
  Captured again, e2;
  ASSERT_EQ(cli::export_csv(station(), with, FIN_BY_DATE, again.f, e2.f), 0) << e2.text();
  // Back as typed positions: the Creek find's "gpx" becomes "typed", nothing else changes.
  EXPECT_EQ(again.text(), csv);
  const Ran geojson = geo(cli::GeoFormat::GeoJson);
  EXPECT_EQ(matches(geojson.out, R"re("FIXED_BY":"([^"]*)")re"), std::vector<std::string>(4, "typed"));

  struct Case {
    const char* row;
    const char* why;
  };
  // Each row breaks one rule and is otherwise sound: a number just past its range, text after a
  // number, half of a pair, a negative accuracy, and an accuracy with no position to belong to.
  const Case kCases[] = {
      {"2024-01-01,Mill,Coin,,1,,,91,0,", "LATITUDE: \"91\" is not a latitude in decimal degrees, -90 to 90"},
      {"2024-01-01,Mill,Coin,,1,,,52,-180.5,", "LONGITUDE: \"-180.5\" is not a longitude"},
      {"2024-01-01,Mill,Coin,,1,,,52.1 N,0,", "LATITUDE: \"52.1 N\" is not a latitude"},
      {"2024-01-01,Mill,Coin,,1,,,52.1,,", "LATITUDE and LONGITUDE go together"},
      {"2024-01-01,Mill,Coin,,1,,,52.1,0.1,-3", "ACCURACY: \"-3\" is not an accuracy in metres"},
      {"2024-01-01,Mill,Coin,,1,,,,,5", "ACCURACY is of a position: LATITUDE and LONGITUDE are empty"},
  };
  for (const Case& c : kCases) {
    const Ran r = import_csv("finds", "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES,LATITUDE,LONGITUDE,ACCURACY\n" +
                                          std::string(c.row) + "\n");
    EXPECT_EQ(r.status, 1) << c.row;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}

TEST_P(GeoExportTest, TallyByLocationWithCentresAndSpreads) {
  // run_tally is given a request and not the station, so it has to find the store by itself:
  // through the directory in the request or, on PostgreSQL, through this variable.
  if (pg()) setenv("DIGTALLY_DATABASE", conninfo_.c_str(), 1);
  cli::TallyRequest t;
  t.by = tally_by_name("location");
  t.dir = dir_;
  t.csv = true;
  Captured plain, pe;
  ASSERT_EQ(cli::run_tally(t, plain.f, pe.f), 0) << pe.text();
  EXPECT_EQ(plain.text().find("LATITUDE"), std::string::npos);
  t.positions = true;
  Captured o, e;
  ASSERT_EQ(cli::run_tally(t, o.f, e.f), 0) << e.text();
  const std::string csv = o.text();
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "LOCATION,FINDS,INCHES,VALUE,AVERAGE,SHARE,LATITUDE,LONGITUDE,SPREAD_M");
  // A single find is its own centre, so its spread is 0.0. The share is 12.50 of 5 * 12.50 =
  // 62.50, which is 20.0 percent.
  EXPECT_NE(csv.find("\r\nCreek,1,3,12.50,12.50,20.0,-33.8567844,151.2152967,0.0\r\n"), std::string::npos) << csv;
  // Mill: the mean of two points at 52.2 and one at 0, 0; the farthest is the one at 0, 0.
  const std::vector<std::string> mill = matches(csv, R"(\nMill,4,[^,]*,[^,]*,[^,]*,[^,]*,([^,]*,[^,]*,[^\r]*))");
  ASSERT_EQ(mill.size(), 1u) << csv;
  // A location without positions keeps the row as wide as the heading, its three fields empty.
  ASSERT_EQ(import_csv("finds", "DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES\n2024-08-01,Pond,Coin,,1,,\n").status,
            0);
  Captured wide, we;
  ASSERT_EQ(cli::run_tally(t, wide.f, we.f), 0) << we.text();
  // The share is one of value and not of finds: Pond has one find in six but no value, hence 0.0.
  EXPECT_NE(wide.text().find("\r\nPond,1,1,0.00,0.00,0.0,,,\r\n"), std::string::npos) << wide.text();
  t.csv = false;
  Captured text, te;
  ASSERT_EQ(cli::run_tally(t, text.f, te.f), 0) << te.text();
  // The printed table is coarser than the CSV: six decimals for the centre and whole metres for
  // the spread.
  EXPECT_NE(text.text().find("Centre                    Spread"), std::string::npos) << text.text();
  EXPECT_NE(text.text().find("-33.856784, 151.215297       0 m"), std::string::npos) << text.text();
}

TEST_P(GeoExportTest, WebMapDataHoldsTheFindsWithPositions) {
  cli::WebMapOptions o;
  o.dir = dir_ + "/map";
  o.precision = 0;
  // Stands in for the making of pictures: record 1 gets a path relative to the page, and the empty
  // string tells the map that a find has no photo.
  o.thumbnail = [](long record, const std::filesystem::path&) {
    return record == 1 ? std::string("thumbs/1.jpg") : std::string();
  };
  Captured out, err;
  ASSERT_EQ(cli::write_web_map(station(), o, out.f, err.f), 0) << err.text();
  std::ifstream in(o.dir / "index.html");
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(matches(page, R"re("item":"([^"]*)")re"),
            (std::vector<std::string>{"Buckle", "Penny", "\\u003cb\\u003eRing\\u003c/b\\u003e", "Null Island"}));
  // Record 1 is Buckle, the first find added. Latitude and longitude are named members here, so
  // the order of a GeoJSON pair does not apply.
  EXPECT_NE(page.find(R"("record":1,"lat":52.2053100,"lon":0.1218200,"date":"2024-05-01")"), std::string::npos);
  EXPECT_NE(page.find(R"("value":"$12.50","depth":"3","photo":"thumbs/1.jpg")"), std::string::npos) << page;
  // Searches the whole page, so the page's own markup must do without this tag as well.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // The scripts and images are written beside the page.
  for (const char* f : {"leaflet.js", "leaflet.markercluster.js", "images/marker-icon.png", "digtally-map.js"})
    EXPECT_TRUE(std::filesystem::exists(o.dir / f)) << f;
}

}  // namespace
}  // namespace dt::testing
