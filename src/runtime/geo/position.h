#pragma once
// Positions on the WGS84 datum: read from every way people write one, shown back in decimal
// degrees and as a grid reference, measured and coarsened for sharing.
#include <optional>
#include <string>
#include <string_view>

namespace dt::geo {

struct LatLon {
  double lat = 0, lon = 0;  // WGS84 degrees, north and east positive
};

// What a text said: the position and, when the text names an area rather than a point
// (a short grid reference, a geo: URI's u=), the size of that area in metres.
struct ParsedPosition {
  LatLon pos;
  double area_m = 0;      // 0: a point
  std::string_view form;  // "decimal", "dms", "ngr", "utm", "mgrs", "geo", "link"
};

struct PositionResult {
  std::optional<ParsedPosition> value;
  std::string error;  // why not, naming the forms taken, when value is empty
};

// Every form the Where window takes; see README.md for the list.
PositionResult parse_position(std::string_view text);

// The texts of a refusal: what the forms are, in one line.
extern const char* const kPositionForms;

// "52.205310, 0.121820": six places, about 10 cm.
std::string decimal_text(LatLon p);
// The British National Grid reference to 1 m ("TL 45123 58123") inside Great Britain, else
// MGRS to 1 m ("31U DQ 48251 11932").
std::string grid_text(LatLon p);
// The geodesic distance on the WGS84 ellipsoid.
double distance_m(LatLon a, LatLon b);
// The centre of the square of the given size (UTM/UPS grid of the point's zone) the point
// lies in: points in one square give the same position. metres <= 0 leaves p as it is.
LatLon round_to_grid(LatLon p, double metres);

}  // namespace dt::geo
