#pragma once
// The command-line commands work as one more station: the files of the current directory,
// or the database DIGTALLY_DATABASE names, opened shared like the program opens them.
#include <cstdio>
#include <string>

#include "data/app_context.h"

namespace dt::cli {

// The station's record file of a layout and the buffer it reads into.
struct BoundFile {
  RecordFile& file;
  void* buffer;
};
BoundFile bound_file(AppContext& ctx, const FileDef& def);

// Opens a file for shared use as start-up does: keys rebuilt when they must be, a missing
// file created when `create_missing`. Returns the store's code.
int open_shared(AppContext& ctx, RecordFile& file, bool create_missing);

// "FINDS.DAT: FILE NOT FOUND" on err, for the command named.
void report_store_error(std::FILE* err, const char* command, const RecordFile& file, int code);

}  // namespace dt::cli
