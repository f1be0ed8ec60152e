// The map exports against the programs that read them: ogrinfo (GDAL) reads the GeoJSON and
// the KML with every find and its coordinates to 1e-7, python3's json and gpxpy read the
// GeoJSON and the GPX. A program that is not installed skips.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/geo_export.h"
#include "e2e/tmux_session.h"

namespace dt::testing {
namespace {

using cli::GeoFind;
using cli::GeoFormat;

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test's
// body. The probe's output is thrown away and its exit status decides.
#define DT_NEEDS(probe, what)                                                 \
  if (test::run_command(std::string(probe) + " >/dev/null 2>&1").status != 0) \
    GTEST_SKIP() << (what) << " is not installed";

struct Spot {
  double lat, lon;
  const char* item;
};
// Both hemispheres of both axes, and texts that markup, JSON and XML must carry safely.
const Spot kSpots[] = {
    {52.2053012, 0.1218034, "<img src=x onerror=alert(1)>"},
    {-33.8567844, 151.2152967, "\"Penny\" & 'pin'"},
    {51.5007292, -0.1246254,
     "Gro\xc3\x9f"
     "e M\xc3\xbcnze \xe2\x80\xa8 line"},
    {40.6892494, -74.0445004, ""},
};

// n counts from 0 and the record number from 1. The first spot alone has an accuracy and the last
// has no depth, so both the given and the absent case get written. The flag in each field marks a
// number: an empty DEPTH reads back as null, while an empty FIND stays an empty string. The date
// has room for one digit, so n must stay below 9.
GeoFind find_at(int n, const Spot& s) {
  GeoFind f;
  f.record = n + 1;
  f.lat = s.lat;
  f.lon = s.lon;
  f.accuracy = n == 0 ? 4.5 : 0;
  f.fixed_by = "typed";
  f.fields = {{"DATE", "2024-05-0" + std::to_string(n + 1), false},
              {"LOCATION", "Mill Field", false},
              {"FIND", s.item, false},
              {"DETECTOR", "Deus", false},
              {"DEPTH", n == 3 ? "" : "5", true},
              {"VALUE", "12.50", true},
              {"NOTES", "first line\nsecond </cmt> line", false}};
  return f;
}

// Takes the writer through its required order: begin, one add for each spot, end. The file is
// closed before it is read back, since bytes still in the stdio buffer would be missing from the
// result.
std::string written(GeoFormat format) {
  test::TempDir dir;
  const std::string path = (dir.path() / "out").string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  cli::GeoWriter w(format, out);
  EXPECT_TRUE(w.begin());
  for (std::size_t i = 0; i < std::size(kSpots); ++i) EXPECT_TRUE(w.add(find_at(static_cast<int>(i), kSpots[i])));
  EXPECT_TRUE(w.end());
  std::fclose(out);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the directory for as long as the path is in use. dir must stay declared before path:
// members are initialised in that order, and path is built from dir.
struct Saved {
  test::TempDir dir;
  std::string path;
  Saved(const std::string& text, const char* name) : path((dir.path() / name).string()) {
    std::ofstream(path, std::ios::binary) << text;
  }
};

// ogrinfo's POINT (lon lat) lines, in feature order.
std::vector<std::pair<double, double>> ogr_points(const std::string& out) {
  // Accepts points of exactly two numbers. One with a height would not match, and the shortfall
  // would show in the count that expect_spots checks.
  std::vector<std::pair<double, double>> v;
  const std::regex point(R"(POINT \((-?[0-9.]+) (-?[0-9.]+)\))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), point); it != std::sregex_iterator(); ++it)
    v.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return v;
}

// The points must come in the order of kSpots. The size is asserted first, so the index can't run
// past the table, and 5e-8 is half a unit of the seventh decimal, the most that rounding may shift
// a coordinate.
void expect_spots(const std::vector<std::pair<double, double>>& points) {
  ASSERT_EQ(points.size(), std::size(kSpots));
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].first, kSpots[i].lon, 5e-8) << i;
    EXPECT_NEAR(points[i].second, kSpots[i].lat, 5e-8) << i;
  }
}

TEST(GeoProgramsTest, OgrinfoReadsGeoJsonAndKml) {
  DT_NEEDS("command -v ogrinfo", "ogrinfo (gdal-bin)");
  for (const auto& [format, name] : {std::pair{GeoFormat::GeoJson, "finds.geojson"}, {GeoFormat::Kml, "finds.kml"}}) {
    SCOPED_TRACE(name);
    const Saved file(written(format), name);
    const test::CommandResult r = test::run_command("ogrinfo -ro -al -q " + test::shell_quote(file.path) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    // A zero status is not enough, as ogrinfo may report a problem and carry on; its error output
    // is joined to the text for this search.
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    expect_spots(ogr_points(r.out));
    EXPECT_NE(r.out.find("<img src=x onerror=alert(1)>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Penny\" & 'pin'"), std::string::npos) << r.out;
    // The literal is split because a hex escape takes in as many hex digits as follow, and the "e"
    // would become part of \x9f.
    EXPECT_NE(r.out.find("Gro\xc3\x9f"
                         "e M\xc3\xbcnze"),
              std::string::npos)
        << r.out;
    // A separate summary run, since the quiet listing above leaves out the feature count.
    const test::CommandResult count =
        test::run_command("ogrinfo -ro -al -so " + test::shell_quote(file.path) + " 2>&1");
    EXPECT_NE(count.out.find("Feature Count: 4"), std::string::npos) << count.out;
  }
}

TEST(GeoProgramsTest, PythonReadsGeoJsonAndGpxpyReadsGpx) {
  // Probes the import and not just the interpreter, with the same full path as the runs below, so
  // another Python on the PATH can't answer for it.
  DT_NEEDS("/usr/bin/python3 -c 'import gpxpy'", "python3-gpxpy");
  const Saved json(written(GeoFormat::GeoJson), "finds.geojson");
  // The script stands in double quotes for the shell and so uses single quotes inside. It prints
  // c[1] before c[0] to turn GeoJSON's longitude-first pair into latitude first.
  const test::CommandResult j = test::run_command(
      "/usr/bin/python3 -c \"import json,sys\nfor f in json.load(open(sys.argv[1]))['features']:\n"
      " p=f['properties']; c=f['geometry']['coordinates']\n"
      " print('%.7f %.7f|%s|%s|%s|%s' % (c[1], c[0], p['FIND'], p['DEPTH'], p['ACCURACY'], p['NOTES']))\" " +
      test::shell_quote(json.path) + " 2>&1");
  ASSERT_EQ(j.status, 0) << j.out;
  // None is how Python shows JSON's null: for the accuracy of the last three spots and for the
  // last one's depth. The empty item of the last spot prints as nothing between the bars.
  EXPECT_EQ(j.out,
            "52.2053012 0.1218034|<img src=x onerror=alert(1)>|5|4.5|first line\nsecond </cmt> line\n"
            "-33.8567844 151.2152967|\"Penny\" & 'pin'|5|None|first line\nsecond </cmt> line\n"
            "51.5007292 -0.1246254|Gro\xc3\x9f"
            "e M\xc3\xbcnze \xe2\x80\xa8 line|5|None|first line\nsecond </cmt> line\n"
            "40.6892494 -74.0445004||None|None|first line\nsecond </cmt> line\n");
  const Saved gpx(written(GeoFormat::Gpx), "finds.gpx");
  const test::CommandResult g = test::run_command(
      "/usr/bin/python3 -c \"import gpxpy,sys\nfor w in gpxpy.parse(open(sys.argv[1])).waypoints:\n"
      " print('%.7f %.7f|%s|%s|%s' % (w.latitude, w.longitude, w.name, w.description, w.comment))\" " +
      test::shell_quote(gpx.path) + " 2>&1");
  ASSERT_EQ(g.status, 0) << g.out;
  // A find without an item is named by its number, "#4", and its empty depth is dropped from the
  // description along with its comma and unit, giving "Deus, value 12.50".
  EXPECT_EQ(g.out,
            "52.2053012 0.1218034|<img src=x onerror=alert(1)>|#1, 2024-05-01, Mill Field, Deus, 5 in, value "
            "12.50|first line\nsecond </cmt> line\n"
            "-33.8567844 151.2152967|\"Penny\" & 'pin'|#2, 2024-05-02, Mill Field, Deus, 5 in, value 12.50|first "
            "line\nsecond </cmt> line\n"
            "51.5007292 -0.1246254|Gro\xc3\x9f"
            "e M\xc3\xbcnze \xe2\x80\xa8 line|#3, 2024-05-03, Mill Field, Deus, 5 in, "
            "value 12.50|first line\nsecond </cmt> line\n"
            "40.6892494 -74.0445004|#4|#4, 2024-05-04, Mill Field, Deus, value 12.50|first line\nsecond </cmt> line\n");
}

TEST(GeoTextTest, JsonStringsAreSafeInsideAScriptBlock) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case kCases[] = {
      {"</script><b>", R"("\u003c/script\u003e\u003cb\u003e")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tline\nend\x01", R"("tab\tline\nend\u0001")"},
      {"x\xe2\x80\xa8y\xe2\x80\xa9z", R"("x\u2028y\u2029z")"},
      {"\xc3\xa9 & ok", R"("é \u0026 ok")"},
  };
  for (const Case& c : kCases) {
    std::string s;
    // The function appends to s and adds the surrounding quotes itself, so each case starts with
    // an empty string.
    cli::append_json_string(s, c.in);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace
}  // namespace dt::testing
