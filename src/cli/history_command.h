#pragma once
// `digtally history [finds|names|locations|items|detectors|depths ...] [--since DATE]
// [--station NAME] [--csv]`: the files' history, newest first, as aligned text or CSV, one
// line per write: time (UTC), station, operation, file, record and the fields it changed
// with their old and new values.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace dt::cli {

struct HistoryOptions {
  std::vector<std::string> files;  // empty: all six
  std::string since;               // a date: 2026-12-01 or 12/01/26; empty: all
  std::string station;             // "name" (every run) or "name/run"; empty: all
  bool csv = false;
  long limit = 0;                   // 0: no limit
  std::filesystem::path dir = ".";  // where the SQLite files are
  LocalStyle style{};               // `since` and the aligned listing's dates and money (CSV keeps the defaults)
};

// Runs on the files of the current directory (or the DIGTALLY_DATABASE database). Exit
// status: 0, 2 for a bad argument, 3 when a file could not be read.
int run_history(const HistoryOptions& options, std::FILE* out, std::FILE* err);

// The command's arguments and action for the command table.
Action define_history(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
