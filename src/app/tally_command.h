#pragma once
// `digtally tally --by location|item|detector|depth|value|year|month [--csv]`: the tally of
// FINDS.DAT (or of the database DIGTALLY_DATABASE names) on standard output.
#include <cstdio>
#include <string>
#include <vector>

namespace dt {

// args: the words after "tally". Returns the exit status.
int tally_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dt
