#pragma once
// Where a command writes its output with -o: standard output, or a named target.
#include <cstdio>
#include <functional>
#include <string>

namespace dt::cli {

// Runs write on the output named by path ("" or "-": `out`) and returns its status (an exit
// status). A regular file (also one reached through symbolic links, which stay) is written
// beside its final name and moved over it only when write returned 0, so a failed run leaves
// the old file whole; it keeps the mode of the file it replaces. A pipe, a device or anything
// else that is not a regular file is written through, as a shell's > would. A target that
// cannot be written is named on `err` for `command` and is exit status 3.
int to_output(const std::string& path, const char* command, std::FILE* out, std::FILE* err,
              const std::function<int(std::FILE*)>& write);

}  // namespace dt::cli
