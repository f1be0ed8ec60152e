#pragma once
// Waypoints and track points of GPS files, kept in FINDS.DAT beside the finds (table
// `waypoint`, `FINDS_waypoint` on PostgreSQL) so a find's position can be picked from those
// of its day. No find refers to one: taking one copies its position into the find.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/value/utc_time.h"

namespace dt {

struct Waypoint {
  std::int64_t id = 0;  // given by the store
  std::string name;     // UTF-8, as the file had it
  std::string time;     // UTC "YYYY-MM-DDTHH:MM:SSZ" (utc_time_text), or empty: none
  // WGS84 degrees scaled by 10^8, as FinRecord's LATITUDE and LONGITUDE hold them.
  std::int64_t lat = 0, lon = 0;
  std::optional<std::int64_t> elevation_cm;  // metres * 100
  std::string comment;
  std::string kind = "wpt";  // "wpt" a waypoint, "trk" a track point
  std::string source;        // the GPS file's name
  friend bool operator==(const Waypoint&, const Waypoint&) = default;
};

// Which waypoints a listing hands back: those whose time lies in [from, to) (UTC texts as
// utc_time_text makes them; both empty: every waypoint, those without a time last), nearest
// in time to `near` first (empty: in time order), at most `limit` (0: all).
struct WaypointQuery {
  std::string from, to;
  std::string near;
  std::size_t limit = 0;
};

// The waypoints of one day of the local calendar (day number, runtime/value/date.h) in the
// process's time zone, nearest to `near` (UTC text) first.
WaypointQuery waypoints_of_day(std::int32_t day, std::string near = {});

// What is wrong with a waypoint the store would refuse (a position off the globe, a kind
// other than "wpt" or "trk", a time not in the store's form), in words; nullopt: none.
std::optional<std::string> waypoint_problem(const Waypoint& w);

}  // namespace dt
