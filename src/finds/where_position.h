#pragma once
// What the Where window asks of positions, in one place: the text parsed, shown back in
// decimal and grid form, and the distance to another position.
#include <optional>
#include <string>
#include <string_view>

namespace dt {

struct WherePoint {
  double lat = 0, lon = 0;  // WGS84 degrees
};

struct WhereParse {
  std::optional<WherePoint> point;
  std::string refusal;  // why not, naming the forms taken, when there is no point
  double within_m = 0;  // the text's own uncertainty: a short grid reference's square, geo:'s u=
};

// Text as typed (UTF-8).
WhereParse parse_where(std::string_view text);
std::string where_decimal(WherePoint p);
std::string where_grid(WherePoint p);
double where_distance_m(WherePoint a, WherePoint b);

}  // namespace dt
