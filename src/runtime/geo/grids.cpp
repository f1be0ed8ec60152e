/*
 * Converts positions between WGS84, OSGB36 and the National Grid, and writes grid references.
 * GeographicLib does the projections and the letters, while the datum shift goes through the
 * calling thread's DatumShift and can come back empty. A WGS84 point must pass through
 * wgs84_to_osgb36 before osgb36_to_grid; both datums use the LatLon type, so the compiler does not
 * catch a mix-up.
 */
#include "runtime/geo/grids.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/OSGB.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>

#include "runtime/geo/datum_shift.h"

namespace dt::geo {

using GeographicLib::GeographicErr;
using GeographicLib::OSGB;

namespace {

// The National Grid's own square.
constexpr double kGridEast = 700000, kGridNorth = 1300000;

bool in_grid_square(GridPoint g) {
  return g.easting >= 0 && g.easting < kGridEast && g.northing >= 0 && g.northing < kGridNorth;
}

// Coasts across the water that the grid's square also covers, as boxes that miss Britain's
// own shores (Kintyre, the Ards-facing Galloway coast, Dungeness, Beachy Head).
bool across_the_water(LatLon p) {
  // The last clause spares Kintyre: 55.3, -5.8 is north of 55.27 and east of -5.9, so it is not
  // taken for Ireland, while 54.6, -5.9 is.
  const bool ireland = p.lat > 51.3 && p.lat < 55.45 && p.lon < -5.43 && !(p.lat > 55.27 && p.lon > -5.9);
  const bool france_south = p.lat < 50.65 && p.lon > -0.2;
  const bool france_east = p.lat < 51.1 && p.lon > 1.45;
  return ireland || france_south || france_east;
}

}  // namespace

GridPoint osgb36_to_grid(LatLon osgb36) {
  GridPoint g;
  OSGB::Forward(osgb36.lat, osgb36.lon, g.easting, g.northing);
  return g;
}

LatLon grid_to_osgb36(GridPoint g) {
  LatLon p;
  OSGB::Reverse(g.easting, g.northing, p.lat, p.lon);
  return p;
}

std::optional<LatLon> osgb36_to_wgs84(LatLon osgb36) { return DatumShift::for_this_thread().to_wgs84(osgb36); }
std::optional<LatLon> wgs84_to_osgb36(LatLon wgs84) { return DatumShift::for_this_thread().to_osgb36(wgs84); }

bool in_great_britain(LatLon p) {
  // The boxes come first, so a point far from Britain is turned down without a datum shift.
  if (p.lat < 49.7 || p.lat > 61.0 || p.lon < -9.0 || p.lon > 2.0 || across_the_water(p)) return false;
  const auto osgb = wgs84_to_osgb36(p);
  return osgb && in_grid_square(osgb36_to_grid(*osgb));
}

std::optional<std::string> ngr_text(GridPoint g, int digits) {
  if (!in_grid_square(g) || digits < 1 || digits > 5) return std::nullopt;
  std::string ref;
  try {
    OSGB::GridReference(g.easting, g.northing, digits, ref);
  } catch (const GeographicErr&) {
    return std::nullopt;
  }
  // "TL4512358123" -> "TL 45123 58123"
  return ref.substr(0, 2) + ' ' + ref.substr(2, digits) + ' ' + ref.substr(2 + digits);
}

std::optional<std::string> mgrs_text(LatLon p) {
  std::string ref;
  try {
    int zone = 0;
    bool north = false;
    double x = 0, y = 0;
    GeographicLib::UTMUPS::Forward(p.lat, p.lon, zone, north, x, y);
    GeographicLib::MGRS::Forward(zone, north, x, y, p.lat, 5, ref);
  } catch (const GeographicErr&) {
    return std::nullopt;
  }
  // "31UDQ4825111932" -> "31U DQ 48251 11932" (UPS: "ZGC 12345 12345")
  const std::size_t letters = ref.size() - 10;
  // At precision 5 the reference ends in ten digits: the 15 characters of "31UDQ4825111932" give
  // letters = 5, so the parts start at 0, 3, 5 and 10.
  return ref.substr(0, letters - 2) + ' ' + ref.substr(letters - 2, 2) + ' ' + ref.substr(letters, 5) + ' ' +
         ref.substr(letters + 5);
}

}  // namespace dt::geo
