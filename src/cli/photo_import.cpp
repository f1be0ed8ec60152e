/*
 * Stores a directory's photos with the finds recorded on the day each was taken. import_photos
 * reads the directory into a map keyed by day number before it opens the station, then import_day
 * takes the days in ascending order: it loads the day's finds, lets pair_day choose a find for
 * each photo, offers a photo's position to a find without one, and attaches the files. The paired
 * and left-out counts pass by reference through these steps into the closing line. pair_day relies
 * on photos sorted by time and finds sorted by record number, which read_days and finds_of
 * provide.
 */
#include "cli/photo_import.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "cli/exit_status.h"
#include "cli/photo_command.h"
#include "data/layouts.h"
#include "runtime/geo/position.h"
#include "runtime/value/date.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

// The clock time starts at offset 11 of "YYYY-MM-DD HH:MM:SS": 10:05:30 gives 36330. Text that is
// too short or does not parse counts as midnight, 0.
int seconds_of_day(const std::string& taken) {
  int h = 0, m = 0, s = 0;
  if (taken.size() < 19 || std::sscanf(taken.c_str() + 11, "%2d:%2d:%2d", &h, &m, &s) != 3) return 0;
  return h * 3600 + m * 60 + s;
}

// The caller must have checked that p has both coordinates. Finds without a position are passed
// over, -1 means that none had one, and at equal distance the earlier find stays.
int nearest_find(const DayPhoto& p, const std::vector<DayFind>& finds) {
  int best = -1;
  double best_m = 0;
  for (std::size_t i = 0; i < finds.size(); ++i) {
    if (!finds[i].latitude || !finds[i].longitude) continue;
    const double m = geo::distance_m({*p.latitude, *p.longitude}, {*finds[i].latitude, *finds[i].longitude});
    if (best < 0 || m < best_m) {
      best = static_cast<int>(i);
      best_m = m;
    }
  }
  return best;
}

}  // namespace

std::vector<int> pair_day(const std::vector<DayPhoto>& photos, const std::vector<DayFind>& finds, int gap_minutes) {
  std::vector<int> out(photos.size(), -1);
  if (finds.empty()) return out;
  if (finds.size() == 1) {
    std::fill(out.begin(), out.end(), 0);
    return out;
  }
  int group = -1, last = 0;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const DayPhoto& p = photos[i];
    // A photo placed by position leaves group and last alone, so it neither opens nor bridges a
    // gap among the others. When no find has a position, it falls through to the time rule.
    if (p.latitude && p.longitude)
      if (const int f = nearest_find(p, finds); f >= 0) {
        out[i] = f;
        continue;
      }
    const int at = seconds_of_day(p.taken);
    // With a gap of 3, shots at 10:00, 10:02 and 10:06 are 120 and 240 seconds apart; only 240
    // exceeds 180, so they fall in groups 0, 0 and 1. Groups past the last find keep the -1 set at
    // the start.
    if (group < 0 || at - last > gap_minutes * 60) ++group;
    last = at;
    if (group < static_cast<int>(finds.size())) out[i] = group;
  }
  return out;
}

void define_photo_import(CLI::App& sub, PhotoImportArgs& a) {
  sub.add_option("--gap", a.gap, "photos: minutes between shots that start the next find's photos (default: 3)")
      ->check(CLI::Range(0, 24 * 60))
      ->type_name("MINUTES");
}

// a.gap holds its default of 3 when the option is absent, so the caller has to say whether it was
// given.
void check_photo_import(const PhotoImportArgs& /*a*/, const std::string& what, bool gap_given) {
  if (what == "photos") return;
  if (gap_given) throw CLI::ValidationError("--gap", "is for photos (import photos DIR)");
}

namespace {

struct Taken {
  PhotoFile file;
  std::string name;
};

// The finds of one day in the order they were added (record numbers ascending).
std::vector<DayFind> finds_of(AppContext& c, std::int32_t day) {
  std::vector<DayFind> out;
  c.FINDS.clear(ClearMode::Lowest);
  c.FIN.DATE = day;
  c.FINDS.set_at(FIN_BY_DATE);
  for (;;) {
    c.FINDS.next();
    // The key runs by date, so the first record of another day ends the pass.
    if (c.store.errorcode() != kOk || c.FIN.DATE != day) break;
    DayFind f{c.FINDS.pointer(), std::nullopt, std::nullopt};
    if (has_position(c.FIN)) {
      f.latitude = c.FIN.LATITUDE.as_double();
      f.longitude = c.FIN.LONGITUDE.as_double();
    }
    out.push_back(f);
  }
  c.FINDS.end_pass();
  std::sort(out.begin(), out.end(), [](const DayFind& a, const DayFind& b) { return a.recno < b.recno; });
  return out;
}

// 0 stands for no usable date, and read_days leaves such a photo out.
std::int32_t day_of(const std::string& taken) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(taken.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || !valid_civil(y, m, d)) return 0;
  return day_number(y, m, d);
}

// The first position among a find's photos, for a find that has none: taken as fixed by
// the photo, unless another station is changing the find.
void offer_position(PhotoStation& s, const DayFind& find, const std::vector<Taken*>& photos, bool dry_run,
                    std::FILE* out) {
  if (find.latitude) return;
  for (const Taken* t : photos) {
    const PhotoInfo& p = t->file.info;
    if (!p.latitude || !p.longitude) continue;
    const auto at = static_cast<long long>(find.recno);
    if (dry_run) {
      print_messagef(out, "find %lld would take the position %.6f, %.6f of %s", at, *p.latitude, *p.longitude,
                     t->name.c_str());
      return;
    }
    AppContext& c = *s.ctx;
    c.FINDS.hold(1.0);
    c.FINDS.get(static_cast<long>(find.recno));
    // Read again under the hold, since the find may have gained a position after finds_of read it.
    if (c.store.errorcode() == kOk && !has_position(c.FIN)) {
      // Degrees are stored as whole units of 1e-8: 51.5 becomes 5150000000.
      c.FIN.LATITUDE.set_scaled(std::llround(*p.latitude * 1e8));
      c.FIN.LONGITUDE.set_scaled(std::llround(*p.longitude * 1e8));
      c.FIN.ACCURACY.set_scaled(0);
      c.FIN.FIXED_BY = "photo";
      c.FINDS.put();
    }
    const int code = c.store.errorcode();
    c.FINDS.release();
    if (code == kOk)
      print_messagef(out, "find %lld: position %.6f, %.6f from %s", at, *p.latitude, *p.longitude, t->name.c_str());
    else print_messagef(out, "find %lld: position of %s not taken: %s", at, t->name.c_str(), c.store.error().c_str());
    return;
  }
}

}  // namespace

namespace {

using Days = std::map<std::int32_t, std::vector<Taken>>;

// Every photo of the directory by the day it was taken; what cannot be read or has no date
// named and counted as left out. False when the directory cannot be read.
bool read_days(const std::string& dir, const Streams& io, Days& days, int& left_out) {
  const char* command = "import photos";
  std::error_code ec;
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) paths.push_back(e.path().string());
  if (ec) {
    print_messagef(io.err, "digtally %s: %s: %s", command, dir.c_str(), ec.message().c_str());
    return false;
  }
  // Directory order is not defined; sorting by path first lets the stable sort below keep shots of
  // the same second in name order.
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    Taken t;
    t.name = std::filesystem::path(p).filename().string();
    if (!read_photo_file(p, command, t.file, io.err)) {
      ++left_out;
    } else if (const std::int32_t day = day_of(t.file.info.taken); day == 0) {
      print_messagef(io.out, "%s: no EXIF date, left out", t.name.c_str());
      ++left_out;
    } else {
      days[day].push_back(std::move(t));
    }
  }
  // Fixed-width date and time text sorts as time does, and pair_day measures its gaps in that
  // order.
  for (auto& [day, taken] : days)
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Taken& x, const Taken& y) { return x.file.info.taken < y.file.info.taken; });
  return true;
}

// One day's photos paired with its finds, printed, and (unless a dry run) stored.
int import_day(PhotoStation& s, std::int32_t day, std::vector<Taken>& taken, const PhotoImportArgs& a,
               const Streams& io, int& paired, int& left_out) {
  const std::vector<DayFind> finds = finds_of(*s.ctx, day);
  std::vector<DayPhoto> photos;
  for (const Taken& t : taken) photos.push_back({t.file.info.taken, t.file.info.latitude, t.file.info.longitude});
  const std::vector<int> to = pair_day(photos, finds, a.gap);
  std::map<std::size_t, std::vector<Taken*>> shots;  // by find
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const char* name = taken[i].name.c_str();
    const char* when = taken[i].file.info.taken.c_str();
    if (to[i] < 0) {
      print_messagef(io.out, "%s (%s): no find of that day to take it, left out", name, when);
      ++left_out;
      continue;
    }
    const auto f = static_cast<std::size_t>(to[i]);
    print_messagef(io.out, "%s (%s) -> find %lld", name, when, static_cast<long long>(finds[f].recno));
    shots[f].push_back(&taken[i]);
    ++paired;
  }
  int status = kDone;
  for (const auto& [f, list] : shots) {
    // Runs before the files are moved out below, as it reads their info.
    offer_position(s, finds[f], list, a.dry_run, io.out);
    if (a.dry_run) continue;
    std::vector<PhotoFile> files;
    for (Taken* t : list) files.push_back(std::move(t->file));
    std::size_t added = 0;  // the pairings above name them; a photo the find has already is said
    const int st = attach_photos(s, finds[f].recno, files, "", "import photos", io.out, io.err, &added);
    status = std::max(status, st);
    // Each pairing was counted above, so what was not stored comes off again: 5 paired and 3 added
    // takes off 2, and a failed attach takes off the whole list.
    paired -= static_cast<int>(list.size() - (st == kDone ? added : 0));
  }
  return status;
}

}  // namespace

int import_photos(const Streams& io, const std::string& dir, const PhotoImportArgs& a) {
  Days days;
  int left_out = 0, paired = 0;
  if (!read_days(dir, io, days, left_out)) return kRefused;
  PhotoStation s;
  if (const int st = open_photo_station(io, "import photos", s); st != kDone) return st;
  int status = kDone;
  // A day that fails does not stop the days after it; the highest status is returned.
  for (auto& [day, taken] : days) status = std::max(status, import_day(s, day, taken, a, io, paired, left_out));
  print_messagef(io.out, "%d %s %s, %d left out%s", paired, paired == 1 ? "photo" : "photos",
                 a.dry_run ? "would be added" : "added", left_out, a.dry_run ? " (dry run: nothing stored)" : "");
  return status;
}

}  // namespace dt::cli
