#pragma once
// `digtally tally --by location|item|detector|depth|value|year|month [--csv]`: the tally of
// FINDS.DAT (or of the database DIGTALLY_DATABASE names) on standard output, in UTF-8.
#include <cstdio>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/find_filter.h"
#include "engine/tally.h"

namespace dt::cli {

struct TallyRequest {
  const TallySpec* by = nullptr;
  bool csv = false;   // RFC 4180 with CRLF, as export writes
  FindFilter filter;  // some of the finds: their groups counted in one pass
  std::filesystem::path dir = ".";
  LocalStyle style{};      // the money sign of the aligned text and the value bands
  bool positions = false;  // --by location: each location's centre and spread
};

// Exit status: 0 printed, 1 no finds to tally, 3 the file could not be read.
int run_tally(const TallyRequest& request, std::FILE* out, std::FILE* err);

// The command's arguments and action for the command table.
Action define_tally(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
