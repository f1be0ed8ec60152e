/*
 * Lists one day's stored waypoints in a window and returns the one chosen. pick_waypoint settles
 * the minute to measure from, then day_waypoints turns day and minute into the store's UTC text,
 * queries through the FINDS file and converts the rows to local times and degrees. The whole list
 * is read before the window opens, so a missing date, a failed read or an empty day comes back as
 * a note instead, while Esc returns neither pick nor note.
 */
#include "finds/where_waypoints.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "data/app_context.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/paged_list.h"
#include "runtime/screen/screen.h"
#include "runtime/store/errors.h"
#include "runtime/store/waypoints.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

constexpr int kRows = 10;
constexpr int kBar = 0x70;

constexpr Element kListEls[] = {
    box(1, 1, 14, 62, Line::Single),
    text(1, 22, " Waypoints of the day "),
    text(2, 3, "Time   Name                 Position"),
    text(13, 3, "Enter takes it   Esc back", 0x3F),
};
constexpr ScreenDef kListScreen = window(14, 62, 0x3F, kListEls).at(8, 10).with_help("WHERE");

// Pads with blanks as well as cutting, so the columns line up: 7 + 21 + 30 makes the 58 characters
// of a row.
std::string fit(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string row_text(const DayWaypoint& w) {
  return fit(w.time, 7) + fit(w.name, 21) + fit(where_decimal(w.at) + "  " + w.comment, 30);
}

}  // namespace

WaypointPick pick_waypoint(AppContext& ctx, std::int32_t day) {
  if (day == 0) return {std::nullopt, "The find has no date yet: its waypoints are those of its date"};
  Screen& s = *ctx.screen;
  // The clock counts hundredths of a second, 6000 to the minute: 4530000 gives 755, which is
  // 12:35.
  const int minute = day == s.today() ? s.clock() / 6000 : 12 * 60;
  std::string error;
  const std::vector<DayWaypoint> all = day_waypoints(ctx, day, minute, error);
  // Tested before the empty list, because a failed read returns an empty list too and would pass
  // for a day without waypoints.
  if (!error.empty()) return {std::nullopt, error};
  if (all.empty())
    return {std::nullopt, "No waypoints of " + std::string(trim(format_date(day, s.style().dates))) +
                              ": digtally import gpx FILE brings them in"};
  Window w = s.open(kListScreen);
  w.hide_cursor();
  PagedList list(kRows, static_cast<int>(all.size()));
  for (;;) {
    for (int n = 1; n <= kRows; ++n) {
      const int i = list.top() + n - 1;
      // Rows past the list's end are still written, as blanks.
      const std::string line = i < list.size() ? row_text(all[static_cast<std::size_t>(i)]) : std::string();
      w.show_text(2 + n, 3, utf8_to_cp437(fit(line, 58)), n == list.bar() ? kBar : kWindowAttr);
    }
    const int k = s.read_key("WHERE");
    switch (k) {
      // The bar always has a waypoint under it here, since an empty list returned before the
      // window opened.
      case key::Enter: return {all[static_cast<std::size_t>(list.at_bar())], {}};
      case key::Esc:
      case key::CtrlEsc: return {};
      case key::Up:
        if (list.bar() > 1) list.set_bar(list.bar() - 1);
        else list.line_up();
        break;
      case key::Down:
        if (list.bar() < list.shown()) list.set_bar(list.bar() + 1);
        else list.line_down();
        break;
      case key::PgUp: list.page_up(); break;
      case key::PgDn: list.page_down(); break;
      case key::Home: list.first(); break;
      case key::End: list.last(); break;
      default: break;
    }
  }
}

namespace {

// The local time `minute` of day `day` as the store's UTC text.
std::string local_utc_text(std::int32_t day, int minute) {
  const CivilDate c = civil_from_day(day);
  std::tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = minute / 60;
  t.tm_min = minute % 60;
  // Lets mktime work out whether summer time applies on that day; the zero left by the initialiser
  // would declare standard time and shift summer days by an hour.
  t.tm_isdst = -1;
  return utc_text(static_cast<std::int64_t>(std::mktime(&t)));
}

// A store time as the local "HH:MM" it shows.
std::string local_clock_text(const std::string& utc) {
  if (utc.empty()) return {};
  const auto seconds = static_cast<std::time_t>(utc_seconds(utc));
  std::tm t{};
  localtime_r(&seconds, &t);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour % 24, t.tm_min % 60);
  return buf;
}

}  // namespace

std::vector<DayWaypoint> day_waypoints(AppContext& ctx, std::int32_t day, int minute, std::string& error) {
  std::vector<Waypoint> found;
  const StoreCode c = ctx.FINDS.waypoints(waypoints_of_day(day, local_utc_text(day, minute)), found);
  if (c != kOk) {
    error = "The waypoints could not be read: " + store_error_text(c);
    return {};
  }
  std::vector<DayWaypoint> out;
  out.reserve(found.size());
  // Stored coordinates are whole numbers of 1e-8 degree: 5220500000 becomes 52.205.
  for (const Waypoint& w : found)
    out.push_back({w.name, local_clock_text(w.time),
                   WherePoint{static_cast<double>(w.lat) / 1e8, static_cast<double>(w.lon) / 1e8}, w.comment});
  return out;
}

}  // namespace dt
