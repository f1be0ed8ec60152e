#pragma once
// The grids a position is written in: the British National Grid (OSGB36 on the Airy 1830
// ellipsoid, shifted to WGS84 by the seven-parameter transformation), UTM/UPS and MGRS.
#include <optional>
#include <string>

#include "runtime/geo/position.h"

namespace dt::geo {

struct GridPoint {
  double easting = 0, northing = 0;
};

// OSGB36 latitude/longitude and National Grid eastings/northings (Transverse Mercator).
GridPoint osgb36_to_grid(LatLon osgb36);
LatLon grid_to_osgb36(GridPoint g);
// The datum shift between WGS84 and OSGB36 (EPSG's OSGB36 to WGS84 (6), a Helmert shift);
// empty when PROJ cannot make it.
std::optional<LatLon> osgb36_to_wgs84(LatLon osgb36);
std::optional<LatLon> wgs84_to_osgb36(LatLon wgs84);

// A WGS84 point inside the National Grid's square and on the British side of the sea
// (Ireland, France and the Channel Islands are not).
bool in_great_britain(LatLon p);

// "TL 45123 58123" for a point in the grid's square (digits per axis 1..5), or empty.
std::optional<std::string> ngr_text(GridPoint g, int digits = 5);
// "31U DQ 48251 11932" (or a polar UPS one); empty beyond the grid's latitudes.
std::optional<std::string> mgrs_text(LatLon p);

}  // namespace dt::geo
