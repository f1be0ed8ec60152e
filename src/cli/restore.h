#pragma once
// `digtally restore BACKUP [--force]`: the six files of a backup directory put in place of
// those of the current directory, the current ones kept beside as *.before-restore.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/command_line.h"

namespace dt::cli {

// Restores into `dir` from `backup`. Returns 0 done, 1 refused (nothing changed), 3 a file
// that cannot be read or written (the current files put back).
int restore_files(const std::filesystem::path& backup, const std::filesystem::path& dir, bool force, std::FILE* out,
                  std::FILE* err);

int run_restore(const std::string& backup, bool force, const std::filesystem::path& dir, std::FILE* out,
                std::FILE* err);

// The command's arguments and action for the command table.
Action define_restore(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
