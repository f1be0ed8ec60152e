#pragma once
// `digtally import gpx FILE...`: the waypoints (and with --tracks the track points) of GPS
// files kept in FINDS.DAT; --assign gives finds without a position a waypoint of their date.
#include <cstdio>
#include <string>
#include <vector>

#include "data/app_context.h"

namespace dt::cli {

struct GpxImportOptions {
  bool tracks = false;
  bool assign = false;
  bool dry_run = false;  // with assign: print the pairings, write nothing
};

// Every file is read before anything is written: one refused file keeps nothing (1); a store
// failure returns 3.
int import_gpx(AppContext& ctx, const std::vector<std::string>& paths, const GpxImportOptions& options, std::FILE* out,
               std::FILE* err);

}  // namespace dt::cli
