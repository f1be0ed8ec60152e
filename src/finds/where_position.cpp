#include "finds/where_position.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dt {

// Until the position library is in: plain decimal degrees only.
WhereParse parse_where(std::string_view text) {
  std::string s(text);
  double lat = 0, lon = 0;
  char rest = 0;
  if (std::sscanf(s.c_str(), " %lf , %lf %c", &lat, &lon, &rest) == 2 && std::fabs(lat) <= 90 && std::fabs(lon) <= 180)
    return {WherePoint{lat, lon}, {}, 0};
  return {std::nullopt, "Not a position: decimal degrees 52.20531, 0.12182", 0};
}

std::string where_decimal(WherePoint p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f, %.6f", p.lat, p.lon);
  return buf;
}

std::string where_grid(WherePoint) { return {}; }

double where_distance_m(WherePoint a, WherePoint b) {
  constexpr double kR = 6371008.8, kRad = M_PI / 180;
  const double dlat = (b.lat - a.lat) * kRad, dlon = (b.lon - a.lon) * kRad;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(a.lat * kRad) * std::cos(b.lat * kRad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kR * std::asin(std::sqrt(h));
}

}  // namespace dt
