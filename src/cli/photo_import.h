#pragma once
// `digtally import photos DIR [--gap MINUTES] [--dry-run]`: a day's photos to the finds of the
// day they were taken.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace dt::cli {

// One photo of a day, in the order taken.
struct DayPhoto {
  std::string taken;  // "YYYY-MM-DD HH:MM:SS"
  std::optional<double> latitude, longitude;
};
// One find of the day, in the order added.
struct DayFind {
  std::int64_t recno = 0;
  std::optional<double> latitude, longitude;
};

// Which find (index into finds) each photo goes to, -1 for none: with one find, all to it;
// a photo with a position to the nearest find with one; the rest in time order, a new group
// after each gap longer than gap_minutes, group by group to the finds in the order added.
std::vector<int> pair_day(const std::vector<DayPhoto>& photos, const std::vector<DayFind>& finds, int gap_minutes);

struct PhotoImportArgs {
  int gap = 3;
  bool dry_run = false;  // import's --dry-run, which import gpx --assign shares
};
void define_photo_import(CLI::App& sub, PhotoImportArgs& a);
// --gap on import; run from import's callback: the options that belong to photos alone.
void check_photo_import(const PhotoImportArgs& a, const std::string& what, bool gap_given);

int import_photos(const Streams& io, const std::string& dir, const PhotoImportArgs& a);

}  // namespace dt::cli
