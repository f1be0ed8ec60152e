#pragma once
// The waypoints of a find's date, as the Where window offers them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finds/where_position.h"

namespace dt {

struct AppContext;

struct DayWaypoint {
  std::string name;
  std::string time;  // local "HH:MM", empty when the waypoint has none
  WherePoint at;
  std::string comment;
};

// Those of the local date `day`, nearest to `minute` of that day first; `error` says why
// they could not be read.
std::vector<DayWaypoint> day_waypoints(AppContext& ctx, std::int32_t day, int minute, std::string& error);

struct WaypointPick {
  std::optional<DayWaypoint> picked;
  std::string note;  // why nothing was picked, when it was not the user's Esc
};

// The pick-list of the day's waypoints, nearest in time first: to now on a find of today,
// to midday on an older one.
WaypointPick pick_waypoint(AppContext& ctx, std::int32_t day);

}  // namespace dt
