#include "runtime/geo/position.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <string>

#include "runtime/geo/grids.h"

namespace dt::geo {
namespace {

constexpr double dms(double d, double m, double s) { return d + m / 60 + s / 3600; }

// One row per form: the text, then where it must land (within tol metres) or what the
// refusal says. same_as names another text that must land on the same spot.
struct Case {
  const char* text;
  double lat = NAN, lon = NAN, tol_m = 0.01;
  const char* form = "";
  const char* refusal = nullptr;
  const char* same_as = nullptr;
};

const Case kCases[] = {
    {"52.20531, 0.12182", 52.20531, 0.12182, 0.01, "decimal"},
    {"-33.8688 151.2093", -33.8688, 151.2093, 0.01, "decimal"},
    {"52.20531 N 0.12182 W", 52.20531, -0.12182, 0.01, "decimal"},
    {"0.12182E, 52.20531N", 52.20531, 0.12182, 0.01, "decimal"},
    {"52°12'19.1\"N 0°07'18.6\"E", dms(52, 12, 19.1), dms(0, 7, 18.6), 0.01, "dms"},
    {"52d12'19.1\"S 0d07'18.6\"W", -dms(52, 12, 19.1), -dms(0, 7, 18.6), 0.01, "dms"},
    {"52°12′19.1″N, 0°07′18.6″E", dms(52, 12, 19.1), dms(0, 7, 18.6), 0.01, "dms"},
    {"52 12 19.1 N 0 07 18.6 E", dms(52, 12, 19.1), dms(0, 7, 18.6), 0.01, "dms"},
    {"-52 12 19.1 -0 07 18.6", -dms(52, 12, 19.1), -dms(0, 7, 18.6), 0.01, "dms"},
    {"N 52° 12.318 E 000° 07.309", dms(52, 12.318, 0), dms(0, 7.309, 0), 0.01, "ddm"},
    {"geo:52.2053,0.1218,12;u=35", 52.2053, 0.1218, 0.01, "geo"},
    {"https://www.openstreetmap.org/#map=17/52.2053/0.1218", 52.2053, 0.1218, 0.01, "link"},
    {"https://www.google.com/maps/@52.2053,0.1218,17z", 52.2053, 0.1218, 0.01, "link"},
    {"@52.2053,0.1218,17z", 52.2053, 0.1218, 0.01, "link"},  // a long link's part, pasted alone
    {"maps/@52.2053,0.1218,17z", 52.2053, 0.1218, 0.01, "link"},
    // The Ordnance Survey's station BLAC (OSTN02 test set): 331534.552 431920.792 on the
    // grid, 53.7791102569 -3.0404549069 in ETRS89; the Helmert shift is good to a few metres.
    {"SD 31534 31920", 53.7791102569, -3.0404549069, 7, "ngr"},
    {"sd3153431920", NAN, NAN, 0, "ngr", nullptr, "SD 31534 31920"},
    {"TL4558", NAN, NAN, 1, "ngr", nullptr, "TL 45500 58500"},  // the 1 m square's centre is 0.7 m on
    // PROJ's EPSG:32631 (UTM 31N) puts 303000 5786000 at 52.1892199 0.1179270.
    {"31U 303000 5786000", 52.1892199, 0.1179270, 0.01, "utm"},
    {"31U CT 03000 86000", NAN, NAN, 0.71, "mgrs", nullptr, "31U 303000 5786000"},
    {.text = "", .refusal = "no position"},
    {.text = "the big field", .refusal = "not a position: give decimal degrees"},
    {.text = "95, 10", .refusal = "latitude 95 is beyond 90"},
    {.text = "52, 190", .refusal = "longitude 190 is beyond 180"},
    {.text = "52°61'0\"N 0°1'0\"E", .refusal = "below 60"},
    {.text = "52.2 N 0.1 N", .refusal = "the other east or west"},
    {.text = "-52.2 S 0.1 E", .refusal = "a sign or a letter"},
    {.text = "52.5 12 N 0 E", .refusal = "only the last"},
    {.text = "TL 451 58", .refusal = "as many digits"},
    {.text = "TL451", .refusal = "an even number of digits"},
    {.text = "61U 303000 5786000", .refusal = "zone is 1 to 60"},
    {.text = "31U 303000 1786000", .refusal = "not in latitude band U"},
    {.text = "geo:52.2", .refusal = "geo:LATITUDE,LONGITUDE"},
    {.text = "https://example.com/fields", .refusal = "the link holds no position"},
};

TEST(PositionTest, EveryFormIsReadOrRefusedWithItsReason) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_position(c.text);
    if (c.refusal) {
      EXPECT_FALSE(r.value);
      EXPECT_NE(r.error.find(c.refusal), std::string::npos) << r.error;
      continue;
    }
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(r.value->form, c.form);
    LatLon want{c.lat, c.lon};
    if (c.same_as) {
      const auto other = parse_position(c.same_as);
      ASSERT_TRUE(other.value) << other.error;
      want = other.value->pos;
    }
    EXPECT_LE(distance_m(r.value->pos, want), c.tol_m + 1e-6) << decimal_text(r.value->pos);
  }
}

TEST(PositionTest, ShortReferencesAndUrisCarryTheirAccuracy) {
  EXPECT_NEAR(parse_position("TL4558").value->area_m, 707.1, 0.1);
  EXPECT_EQ(parse_position("TL 45123 58123").value->area_m, 0);
  EXPECT_EQ(parse_position("geo:52.2053,0.1218;u=35").value->area_m, 35);
}

// The worked example of the Ordnance Survey's guide to coordinate systems (projection on
// the Airy 1830 ellipsoid): 52°39'27.2531"N 1°43'4.5177"E is 651409.903 E, 313177.270 N.
TEST(PositionTest, GridMatchesTheOsWorkedExampleToAMillimetre) {
  const LatLon osgb36{dms(52, 39, 27.2531), dms(1, 43, 4.5177)};
  const GridPoint g = osgb36_to_grid(osgb36);
  EXPECT_NEAR(g.easting, 651409.903, 0.001);
  EXPECT_NEAR(g.northing, 313177.270, 0.001);
  const LatLon back = grid_to_osgb36({651409.903, 313177.270});
  EXPECT_NEAR(back.lat, osgb36.lat, 1e-8);
  EXPECT_NEAR(back.lon, osgb36.lon, 1e-8);
}

// The OS's Helmert example: ETRS89 X 3909833.018 Y -147097.138 Z 5020322.478 is OSGB36
// X 3909460.068 Y -146987.302 Z 5019888.070. Compared on the ground (height aside: the
// shift keeps heights, which moves a point sideways by well under a millimetre here).
TEST(PositionTest, DatumShiftMatchesTheOsHelmertExample) {
  const auto& wgs = GeographicLib::Geocentric::WGS84();
  const GeographicLib::Geocentric airy(6377563.396, (6377563.396 - 6356256.909) / 6377563.396);
  LatLon etrs, want;
  double h = 0;
  wgs.Reverse(3909833.018, -147097.138, 5020322.478, etrs.lat, etrs.lon, h);
  airy.Reverse(3909460.068, -146987.302, 5019888.070, want.lat, want.lon, h);
  const auto got = wgs84_to_osgb36(etrs);
  ASSERT_TRUE(got);
  // Both on one ellipsoid for the distance: the difference is what matters.
  EXPECT_LE(distance_m(*got, want), 0.1);
  const auto there_and_back = osgb36_to_wgs84(*got);
  ASSERT_TRUE(there_and_back);
  EXPECT_LE(distance_m(*there_and_back, etrs), 0.01);
}

// Stations of the OS's OSTN02 test set: ETRS89 positions (WGS84 to a metre) and their
// published grid coordinates. The seven-parameter shift must land within 7 m both ways.
TEST(PositionTest, NationalGridAgreesWithPublishedStationsToSevenMetres) {
  struct Station {
    const char* name;
    double lat, lon, e, n;
  };
  const Station kStations[] = {
      {"BLAC", 53.7791102569444, -3.04045490694444, 331534.552, 431920.792},
      {"BRIS", 51.4275474336111, -2.54407618611111, 362269.979, 169978.688},
      {"CARL", 54.8954234052778, -2.93827741472222, 339921.133, 556034.759},
      {"CARM", 51.8589089675, -4.30852476611111, 241124.573, 220332.638},
      {"COLC", 51.8943663752778, 0.897243275, 599445.578, 225722.824},
      {"DARE", 53.3448028066667, -2.64049320722222, 357455.831, 383290.434},
      {"DROI", 52.2552938163889, -2.15458614944444, 389544.178, 261912.151},
  };
  for (const auto& s : kStations) {
    SCOPED_TRACE(s.name);
    const auto osgb = wgs84_to_osgb36({s.lat, s.lon});
    ASSERT_TRUE(osgb);
    const GridPoint g = osgb36_to_grid(*osgb);
    EXPECT_LE(std::hypot(g.easting - s.e, g.northing - s.n), 7);
    const auto wgs = osgb36_to_wgs84(grid_to_osgb36({s.e, s.n}));
    ASSERT_TRUE(wgs);
    EXPECT_LE(distance_m(*wgs, {s.lat, s.lon}), 7);
  }
}

TEST(PositionTest, ShownAsDecimalAndAsTheGridOfThePlace) {
  EXPECT_EQ(decimal_text({52.2053, -0.0000001}), "52.205300, 0.000000");
  // A 10-digit reference read and shown again is the same reference (truncated, not rounded).
  for (const char* ref : {"SD 31534 31920", "TL 45123 58123", "HU 39999 10000", "SV 90000 10000"})
    EXPECT_EQ(grid_text(parse_position(ref).value->pos), ref);
  struct Abroad {
    LatLon p;
    const char* zone;
  };
  // Dublin, Calais, Dieppe, St Helier, Amsterdam: inside or near the grid's square, not Britain.
  for (const auto& a : {Abroad{{53.3498, -6.2603}, "29U "}, Abroad{{50.95, 1.85}, "31U "},
                        Abroad{{49.93, 1.08}, "31U "}, Abroad{{49.187, -2.107}, "30U "}, Abroad{{52.37, 4.89}, "31U "}})
    EXPECT_EQ(grid_text(a.p).substr(0, 4), a.zone) << decimal_text(a.p);
  EXPECT_EQ(grid_text({-89.9, 10}).substr(0, 2), "B ");
}

TEST(PositionTest, DistancesAndTheSharingGrid) {
  // The WGS84 meridian arc from the equator to 1°N.
  EXPECT_NEAR(distance_m({0, 0}, {1, 0}), 110574.389, 0.01);
  const LatLon a{52.20531, 0.12182};
  const LatLon r = round_to_grid(a, 100);
  EXPECT_LE(distance_m(a, r), 71);
  const LatLon r2 = round_to_grid(r, 100);
  EXPECT_LE(distance_m(r, r2), 0.001);  // a square's centre stays put
  EXPECT_EQ(round_to_grid(a, 0).lat, a.lat);
}

}  // namespace
}  // namespace dt::geo
