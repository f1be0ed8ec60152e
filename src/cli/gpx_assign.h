#pragma once
// import gpx --assign: which waypoint gives which find without a position its position.
// A waypoint named by the find's record number ("17", "#17") first; then, on a date with
// as many unused waypoints as finds still without a position, the waypoints in time order
// against the finds in the order they were added.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dt::cli {

struct AssignFind {
  long recno = 0;
  std::int32_t day = 0;  // the find's date (day number)
};

struct AssignWaypoint {
  std::string name;
  std::string time;      // UTC text, in time order within a day; empty: none
  std::int32_t day = 0;  // the local date of time; 0 when it has none
};

struct Pairing {
  long recno = 0;
  std::size_t waypoint = 0;  // index into the waypoints
  bool by_name = false;      // named by the record number, else by time order
};

struct AssignPlan {
  std::vector<Pairing> pairs;
  std::vector<std::size_t> waypoints_left;  // not given to any find
  std::vector<long> finds_left;             // without a position on a date some waypoint has
};

// finds: those without a position, in the order they were added.
AssignPlan plan_assignments(std::span<const AssignFind> finds, std::span<const AssignWaypoint> waypoints);

// The local date (day number) of a UTC text "YYYY-MM-DDTHH:MM:SSZ" in the process's time
// zone; 0 when the text is empty or not one.
std::int32_t local_day(const std::string& utc);

}  // namespace dt::cli
