/*
 * Plans which waypoint of a GPX file gives its position to which find, and works out the local day
 * of a waypoint's time. plan_assignments pairs by name first and by order within a day second;
 * both passes share the done flags, so no find or waypoint is used twice. What is left over is
 * listed in the plan, and carrying the plan out is up to the caller.
 */
#include "cli/gpx_assign.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include "runtime/value/date.h"

namespace dt::cli {

namespace {

// "17" or "#17" (spaces around allowed): the record number a waypoint names.
std::optional<long> named_recno(const std::string& name) {
  std::size_t i = name.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  if (name[i] == '#') ++i;
  const std::size_t end = name.find_last_not_of(' ') + 1;
  // A lone "#" leaves no digits and is refused. Nine digits at most keep the number within a
  // 32-bit long.
  if (i >= end || end - i > 9) return std::nullopt;
  long n = 0;
  for (std::size_t k = i; k < end; ++k) {
    if (name[k] < '0' || name[k] > '9') return std::nullopt;
    n = n * 10 + (name[k] - '0');
  }
  return n > 0 ? std::optional<long>(n) : std::nullopt;
}

}  // namespace

namespace {

struct Planner {
  std::span<const AssignFind> finds;
  std::span<const AssignWaypoint> waypoints;
  std::vector<bool> find_done, wpt_done;
  AssignPlan plan;
  // Per date: its unused waypoints and its finds still without a position.
  std::map<std::int32_t, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> by_day;

  void pair(std::size_t f, std::size_t w, bool by_name) {
    find_done[f] = wpt_done[w] = true;
    plan.pairs.push_back({finds[f].recno, w, by_name});
  }

  // The find's own waypoint, on its date when the waypoint has a time.
  void by_name() {
    std::map<long, std::size_t> find_of;
    // emplace keeps the first entry should a record number come twice.
    for (std::size_t i = 0; i < finds.size(); ++i) find_of.emplace(finds[i].recno, i);
    for (std::size_t w = 0; w < waypoints.size(); ++w) {
      const auto n = named_recno(waypoints[w].name);
      const auto f = n ? find_of.find(*n) : find_of.end();
      // When two waypoints name the same find, the first one paired keeps it and the other is left
      // for by_order.
      if (f == find_of.end() || find_done[f->second]) continue;
      if (waypoints[w].day == 0 || waypoints[w].day == finds[f->second].day) pair(f->second, w, true);
    }
  }

  // A date whose unused waypoints and finds without a position come out even.
  void by_order() {
    // Waypoints without a day cannot be matched by order and end among those left.
    for (std::size_t w = 0; w < waypoints.size(); ++w)
      if (!wpt_done[w] && waypoints[w].day != 0) by_day[waypoints[w].day].first.push_back(w);
    // The count() test keeps [] from adding days that have no unused waypoint; plan_assignments
    // relies on that for finds_left.
    for (std::size_t f = 0; f < finds.size(); ++f)
      if (!find_done[f] && by_day.count(finds[f].day)) by_day[finds[f].day].second.push_back(f);
    for (auto& [day, sides] : by_day) {
      auto& [wpts, fs] = sides;
      // With 3 waypoints and 2 finds nothing tells which waypoint is the extra one, so all five
      // stay unpaired.
      if (wpts.size() != fs.size()) continue;
      // Only the waypoints are sorted; the finds keep the order they were passed in, and the
      // earliest waypoint goes to the first of them.
      std::stable_sort(wpts.begin(), wpts.end(),
                       [&](std::size_t a, std::size_t b) { return waypoints[a].time < waypoints[b].time; });
      for (std::size_t k = 0; k < wpts.size(); ++k) pair(fs[k], wpts[k], false);
    }
  }
};

}  // namespace

AssignPlan plan_assignments(std::span<const AssignFind> finds, std::span<const AssignWaypoint> waypoints) {
  Planner p{finds, waypoints, std::vector<bool>(finds.size()), std::vector<bool>(waypoints.size()), {}, {}};
  p.by_name();
  p.by_order();
  for (std::size_t w = 0; w < waypoints.size(); ++w)
    if (!p.wpt_done[w]) p.plan.waypoints_left.push_back(w);
  for (std::size_t f = 0; f < finds.size(); ++f)
    if (!p.find_done[f] && p.by_day.count(finds[f].day)) p.plan.finds_left.push_back(finds[f].recno);
  return std::move(p.plan);
}

// Gives 0 unless the text has the form 2024-05-01T23:30:00Z; a fraction of a second is refused
// too, as the Z must follow the seconds. One hour ahead of UTC, that example falls on 2 May.
std::int32_t local_day(const std::string& utc) {
  std::tm t{};
  char z = 0;
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec, &z) != 7 ||
      z != 'Z')
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would take them as local time and shift the day.
  const std::time_t secs = timegm(&t);
  std::tm local{};
  if (!localtime_r(&secs, &local)) return 0;
  return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace dt::cli
