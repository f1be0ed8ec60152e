#pragma once
// `digtally tally --by location|item|detector|depth|value|year|month [--csv]`: the tally of
// FINDS.DAT (or of the database DIGTALLY_DATABASE names) on standard output.
#include <cstdio>

#include "cli/command_line.h"
#include "engine/tally.h"

namespace dt::cli {

// Exit status: 0 printed, 3 the file could not be read or the output not written.
int run_tally(const TallySpec& by, bool csv, std::FILE* out, std::FILE* err, const LocalStyle& style = {});

// The command's arguments and action for the command table.
Action define_tally(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
