#pragma once
// `digtally backup DIR [--keep N]`: a consistent copy of every data file, taken while other
// stations work, as DIR/digtally-YYYYMMDD-HHMMSS/ (SQLite files, whatever the engine).
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/command_line.h"

namespace dt::cli {

struct BackupRequest {
  std::filesystem::path data_dir = ".";  // where the data files are, when database is empty
  std::string database;                  // a libpq connection text: back up its tables instead
  std::filesystem::path target;          // DIR: made when missing
  int keep = 0;                          // 0: keep every backup
};

// Returns the exit status; says what it made on out, faults on err.
int run_backup(const BackupRequest& request, std::FILE* out, std::FILE* err);

// Whether a directory entry's name is that of a complete backup.
bool is_backup_name(const std::string& name);

Action define_backup(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
