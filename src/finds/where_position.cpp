/*
 * Converts between WherePoint and the geo library's LatLon, so callers parse, format and measure
 * positions without seeing the library's types; a text that fails to parse yields the parser's
 * error and no point.
 */
#include "finds/where_position.h"

#include "runtime/geo/position.h"

namespace dt {

namespace {

geo::LatLon latlon(WherePoint p) { return {p.lat, p.lon}; }

}  // namespace

WhereParse parse_where(std::string_view text) {
  const geo::PositionResult r = geo::parse_position(text);
  if (!r.value) return {std::nullopt, r.error, 0};
  return {WherePoint{r.value->pos.lat, r.value->pos.lon}, {}, r.value->area_m};
}

std::string where_decimal(WherePoint p) { return geo::decimal_text(latlon(p)); }
std::string where_grid(WherePoint p) { return geo::grid_text(latlon(p)); }
double where_distance_m(WherePoint a, WherePoint b) { return geo::distance_m(latlon(a), latlon(b)); }

}  // namespace dt
