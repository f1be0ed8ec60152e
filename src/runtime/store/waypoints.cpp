/*
 * Turns a local calendar day into the UTC range a listing asks for, and words the first thing
 * wrong with a waypoint.
 */
#include "runtime/store/waypoints.h"

#include <ctime>

#include "runtime/value/date.h"

namespace dt {

WaypointQuery waypoints_of_day(std::int32_t day, std::string near) {
  auto local_midnight = [](std::int32_t n) {
    const CivilDate c = civil_from_day(n);
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_isdst = -1;  // the zone's own rule for that day
    return static_cast<std::int64_t>(std::mktime(&t));
  };
  WaypointQuery q;
  // Each midnight is converted on its own, not by adding 86400 seconds, so a day on which the
  // clocks change keeps its real length, such as 23 or 25 hours.
  q.from = utc_text(local_midnight(day));
  q.to = utc_text(local_midnight(day + 1));
  q.near = std::move(near);
  return q;
}

std::optional<std::string> waypoint_problem(const Waypoint& w) {
  constexpr std::int64_t kDegree = 100000000;
  if (w.lat < -90 * kDegree || w.lat > 90 * kDegree) return "latitude outside -90 to 90 degrees";
  if (w.lon < -180 * kDegree || w.lon > 180 * kDegree) return "longitude outside -180 to 180 degrees";
  if (w.kind != "wpt" && w.kind != "trk") return "kind is neither wpt nor trk";
  // A time passes only if utc_time_text gives it back unchanged.
  if (!w.time.empty() && utc_time_text(w.time) != w.time) return "time not as YYYY-MM-DDTHH:MM:SSZ";
  return std::nullopt;
}

}  // namespace dt
