#pragma once
// `digtally search WORDS... [--csv]`: the finds whose location, item, detector or notes hold
// the words (as Ctrl+F takes them), in date order, as aligned text or CSV.
#include <cstdio>
#include <string>
#include <vector>

namespace dt {

// The arguments after "search". Exit status: 0 something matched, 1 nothing did (or the
// words were refused), 2 a wrong command line, 3 a store error. The store works in the
// current directory, or on DIGTALLY_DATABASE, as the program does.
int search_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dt
