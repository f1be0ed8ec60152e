/*
 * Brings the points of GPX files into the finds file and, when asked, copies waypoint positions
 * into finds that have none. The input is read and checked in full before the store is opened, so
 * a refused file changes nothing. New points are then stored, and the planner in gpx_assign pairs
 * waypoints with finds by index and record number. With assignment on and no dry run, both steps
 * share one run of writes, opened before the first and ended after the second. Status codes carry
 * a failure from any step to the final commit or rollback.
 */
#include "cli/gpx_import.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "cli/exit_status.h"
#include "cli/gpx_assign.h"
#include "cli/station.h"
#include "data/layouts.h"
#include "runtime/geo/gpx_reader.h"
#include "runtime/geo/position.h"
#include "runtime/store/waypoints.h"
#include "runtime/value/date.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {

namespace {

constexpr double kDegreeScale = 1e8;  // FinRecord's LATITUDE and LONGITUDE, and Waypoint's

// Degrees become whole numbers, so 51.5 is held as 5150000000 and equal positions compare exactly.
// An elevation is kept in centimetres, 12.34 as 1234; one of 1e7 or more either way, or not a
// number, is left unset.
Waypoint waypoint_of(const geo::GpxPoint& p, const std::string& source) {
  Waypoint w;
  w.name = p.name;
  w.time = p.time;
  w.lat = std::llround(p.lat * kDegreeScale);
  w.lon = std::llround(p.lon * kDegreeScale);
  if (p.elevation && std::fabs(*p.elevation) < 1e7) w.elevation_cm = std::llround(*p.elevation * 100);
  w.comment = p.comment;
  w.kind = p.track ? "trk" : "wpt";
  w.source = source;
  return w;
}

using PointKey = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::string>;
// Source, comment and elevation stay out of the key, so the same point from a renamed file still
// counts as known.
PointKey key_of(const Waypoint& w) { return {w.name, w.time, w.lat, w.lon, w.kind}; }

std::string date_text(std::int32_t day) {
  const CivilDate c = civil_from_day(day);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
  return b;
}

std::string where(const Waypoint& w) {
  return geo::decimal_text({static_cast<double>(w.lat) / kDegreeScale, static_cast<double>(w.lon) / kDegreeScale});
}

// The counts are of points read, before known ones are dropped. assign() keeps pointers into
// points, so the vectors must not change while it runs.
struct ReadFile {
  std::string source;
  std::vector<Waypoint> points;
  long waypoints = 0, track_points = 0;
};

// Every file read and checked; false (the fault told) when one is refused.
bool read_all(const std::vector<std::string>& paths, bool tracks, std::vector<ReadFile>& files, std::FILE* err) {
  for (const std::string& path : paths) {
    const auto r = geo::read_gpx_file(path, {.tracks = tracks});
    if (!r.error.empty()) {
      print_messagef(err, "digtally import: %s: %s: nothing imported", path.c_str(), r.error.c_str());
      return false;
    }
    ReadFile f{path == "-" ? "standard input" : std::filesystem::path(path).filename().string(), {}, 0, 0};
    for (const auto& p : r.points) {
      f.points.push_back(waypoint_of(p, f.source));
      ++(p.track ? f.track_points : f.waypoints);
      // The converted waypoint is checked, not the raw point, since that is what would be stored.
      if (const auto why = waypoint_problem(f.points.back())) {
        print_messagef(err, "digtally import: %s: %s: nothing imported", path.c_str(), why->c_str());
        return false;
      }
    }
    files.push_back(std::move(f));
  }
  return true;
}

// The points not kept already (the same name, time, position and kind), so a file imported
// again adds nothing.
int store_points(RecordFile& finds, std::vector<ReadFile>& files, std::FILE* out) {
  std::vector<Waypoint> kept;
  if (const StoreCode code = finds.waypoints({}, kept); code != kOk) return code;
  std::set<PointKey> known;
  for (const auto& w : kept) known.insert(key_of(w));
  std::vector<Waypoint> batch;
  for (auto& f : files) {
    long already = 0;
    for (const auto& w : f.points) {
      // insert() reports true only for a key not seen before, so a point repeated within this
      // import is also stored once.
      if (known.insert(key_of(w)).second) batch.push_back(w);
      else ++already;
    }
    // The count told includes known points: five read with two known gives "5 waypoints imported
    // from a.gpx (2 kept already)".
    std::string what = std::to_string(f.waypoints) + (f.waypoints == 1 ? " waypoint" : " waypoints");
    if (f.track_points) what += " and " + std::to_string(f.track_points) + " track points";
    what += " imported from " + f.source;
    if (already) what += " (" + std::to_string(already) + " kept already)";
    std::fprintf(out, "FINDS.DAT: %s\n", what.c_str());
  }
  return batch.empty() ? kOk : finds.add_waypoints(batch);
}

// The finds without a position, in the order they were added (record numbers).
int finds_without_position(AppContext& ctx, std::vector<AssignFind>& finds) {
  ctx.FINDS.set(FIN_BY_DATE);
  for (;;) {
    ctx.FINDS.next();
    if (ctx.store.errorcode() == kRecordNotAvailable) break;
    if (ctx.store.errorcode() != kOk) return ctx.store.errorcode();
    if (!has_position(ctx.FIN)) finds.push_back({ctx.FINDS.pointer(), ctx.FIN.DATE});
  }
  ctx.FINDS.end_pass();
  // The pass follows the FIN_BY_DATE key, while the planner needs the order of adding, which the
  // record numbers give.
  std::sort(finds.begin(), finds.end(), [](const AssignFind& a, const AssignFind& b) { return a.recno < b.recno; });
  return kOk;
}

// Each pairing written into its find, in the import's run of writes.
int write_positions(AppContext& ctx, const AssignPlan& plan, const std::vector<const Waypoint*>& wpts) {
  int code = kOk;
  for (std::size_t i = 0; code == kOk && i < plan.pairs.size(); ++i) {
    const Waypoint& w = *wpts[plan.pairs[i].waypoint];
    // The record is fetched before the position is set, so that put() writes the find's other
    // fields back with it.
    ctx.FINDS.get(plan.pairs[i].recno);
    if ((code = ctx.store.errorcode()) != kOk) break;
    ctx.FIN.LATITUDE.scaled = w.lat;
    ctx.FIN.LONGITUDE.scaled = w.lon;
    ctx.FIN.ACCURACY.scaled = 0;
    ctx.FIN.FIXED_BY = "gpx";
    ctx.FINDS.put();
    code = ctx.store.errorcode();
  }
  return code;
}

// Works from the points just read, not from those newly stored, so waypoints kept by an earlier
// import can still give positions. Pairings and leftovers are printed before anything is written,
// and a dry run stops after them.
int assign(AppContext& ctx, const std::vector<ReadFile>& files, bool dry_run, std::FILE* out, std::FILE* err) {
  std::vector<const Waypoint*> wpts;
  std::vector<AssignWaypoint> sides;
  for (const auto& f : files)
    for (const auto& w : f.points)
      if (w.kind == "wpt") {
        // Both vectors grow together, track points left out, so an index in the plan names the
        // same waypoint in either.
        wpts.push_back(&w);
        sides.push_back({w.name, w.time, local_day(w.time)});
      }
  std::vector<AssignFind> finds;
  if (const int code = finds_without_position(ctx, finds); code != kOk) {
    report_store_error(err, "import", ctx.FINDS, code);
    return kStoreFailed;
  }
  const AssignPlan plan = plan_assignments(finds, sides);
  // The plan holds record numbers only; this map gives back each find's date for the messages.
  std::map<long, std::int32_t> day_of;
  for (const auto& f : finds) day_of[f.recno] = f.day;
  for (const Pairing& p : plan.pairs) {
    const Waypoint& w = *wpts[p.waypoint];
    std::fprintf(out, "#%ld %s <- waypoint \"%s\" %s %s (%s)\n", p.recno, date_text(day_of[p.recno]).c_str(),
                 w.name.c_str(), w.time.empty() ? "(no time)" : w.time.c_str(), where(w).c_str(),
                 p.by_name ? "named by its record number" : "time order");
  }
  for (std::size_t i : plan.waypoints_left)
    std::fprintf(out, "left over: waypoint \"%s\" %s\n", wpts[i]->name.c_str(),
                 wpts[i]->time.empty() ? "(no time)" : wpts[i]->time.c_str());
  for (long recno : plan.finds_left)
    std::fprintf(out, "left over: find #%ld of %s\n", recno, date_text(day_of[recno]).c_str());
  const std::size_t n = plan.pairs.size();
  if (dry_run) {
    std::fprintf(out, "dry run: %zu %s would be given a position; nothing written\n", n, n == 1 ? "find" : "finds");
    return kDone;
  }
  if (const int code = n ? write_positions(ctx, plan, wpts) : kOk; code != kOk) {
    report_store_error(err, "import", ctx.FINDS, code);
    return kStoreFailed;
  }
  std::fprintf(out, "FINDS.DAT: %zu %s given a position\n", n, n == 1 ? "find" : "finds");
  return kDone;
}

}  // namespace

// Returns kRefused for bad input, before the store is touched, and kStoreFailed for a store fault.
// Once the file is open, all paths run down to the close at the end.
int import_gpx(AppContext& ctx, const std::vector<std::string>& paths, const GpxImportOptions& options, std::FILE* out,
               std::FILE* err) {
  std::vector<ReadFile> files;
  if (!read_all(paths, options.tracks, files, err)) return kRefused;
  if (const int code = open_shared(ctx, ctx.FINDS, true); code != kOk) {
    report_store_error(err, "import", ctx.FINDS, code);
    return kStoreFailed;
  }
  // The waypoints and the positions they give commit as one: a fault keeps neither.
  const bool one_run = options.assign && !options.dry_run;
  if (one_run) ctx.FINDS.begin_writes();
  // Without a shared run there is no begin_writes() to check, and the status starts as done.
  int status = one_run && ctx.store.errorcode() != kOk ? kStoreFailed : kDone;
  if (status != kDone) report_store_error(err, "import", ctx.FINDS, ctx.store.errorcode());
  if (status == kDone && !options.dry_run) {
    if (const int code = store_points(ctx.FINDS, files, out); code != kOk) {
      report_store_error(err, "import", ctx.FINDS, code);
      status = kStoreFailed;
    }
  }
  if (status == kDone && options.assign) status = assign(ctx, files, options.dry_run, out, err);
  if (one_run) {
    // Ends the run on failure too, with false, so the waypoints stored above go as well. The
    // store's code is looked at only after a commit, because an earlier failure has been reported
    // already.
    ctx.FINDS.end_writes(status == kDone);
    if (status == kDone && ctx.store.errorcode() != kOk) {
      report_store_error(err, "import", ctx.FINDS, ctx.store.errorcode());
      status = kStoreFailed;
    }
    if (status != kDone)
      print_message(err, "digtally import: nothing imported: no waypoint was kept and no find given a position");
  }
  ctx.FINDS.close();
  return status;
}

}  // namespace dt::cli
