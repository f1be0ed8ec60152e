#pragma once
// `digtally check [--repair]`: every data file read through, its derived parts compared with
// its records, and with --repair those parts made again from the records.
#include <cstdio>
#include <filesystem>
#include <string>

#include <memory>
#include "cli/command_line.h"

#include "runtime/store/backend.h"

namespace dt::cli {

// Checks the six files of `dir` on `engine` (one line per file, each fault on a line of its
// own), repairing the derived parts first when `repair`. Returns 0 all sound, 1 faults left
// (or a repair refused), 3 a file that cannot be opened or read. A repair that adds the parts
// of this release to files of an earlier one copies them into .before-upgrade/ first, unless
// not `copy_upgrade`.
int check_files(Backend& engine, const std::filesystem::path& dir, bool repair, std::FILE* out, std::FILE* err,
                bool copy_upgrade = true);

// The photos of `dir` on `engine`, when there are any: a line, and a line for each fault;
// with `repair` the photos no find and no history row names removed first.
int check_photos(Backend& engine, const std::filesystem::path& dir, bool repair, std::FILE* out);

// The same on the files of the current directory, or the database DIGTALLY_DATABASE names.
int run_check(bool repair, const std::filesystem::path& dir, std::FILE* out, std::FILE* err);

// The command's arguments and action for the command table.
Action define_check(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
