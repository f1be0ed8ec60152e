/*
 * Writes a WGS84 position as decimal degrees or as a grid reference, where a step that fails in
 * the National Grid falls through to MGRS and then to an empty string, and measures and coarsens
 * positions with GeographicLib.
 */
#include "runtime/geo/position.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <cstdio>

#include "runtime/geo/grids.h"

namespace dt::geo {

std::string decimal_text(LatLon p) {
  // No "-0.000000": a value that rounds to zero shows as zero.
  const auto tidy = [](double v) { return std::fabs(v) < 5e-7 ? 0.0 : v; };
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f, %.6f", tidy(p.lat), tidy(p.lon));
  return buf;
}

std::string grid_text(LatLon p) {
  if (in_great_britain(p))
    if (const auto osgb = wgs84_to_osgb36(p))
      if (auto ngr = ngr_text(osgb36_to_grid(*osgb))) return *ngr;
  return mgrs_text(p).value_or("");
}

double distance_m(LatLon a, LatLon b) {
  double s12 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s12);
  return s12;
}

LatLon round_to_grid(LatLon p, double metres) {
  // Written as a negation so that a NaN size also leaves the point as it is.
  if (!(metres > 0)) return p;
  try {
    int zone = 0;
    bool north = false;
    double x = 0, y = 0;
    GeographicLib::UTMUPS::Forward(p.lat, p.lon, zone, north, x, y);
    // With metres = 1000 an easting of 303250 gives floor 303, then 303.5 * 1000 = 303500.
    x = (std::floor(x / metres) + 0.5) * metres;
    y = (std::floor(y / metres) + 0.5) * metres;
    LatLon out;
    GeographicLib::UTMUPS::Reverse(zone, north, x, y, out.lat, out.lon);
    return out;
  } catch (const GeographicLib::GeographicErr&) {
    return p;
  }
}

}  // namespace dt::geo
