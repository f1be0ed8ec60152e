#pragma once
// `digtally search WORDS... [--csv]`: the finds whose location, item, detector or notes hold
// the words (as Ctrl+F takes them), in date order, as aligned text or CSV.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace dt::cli {

// The words as the shell split them (a "-word" among them). Exit status: 0 something
// matched, 1 nothing did (or the words were refused), 3 a store error. The store works in
// the current directory, or on DIGTALLY_DATABASE, as the program does.
int run_search(const std::vector<std::string>& words, bool csv, std::FILE* out, std::FILE* err,
               const LocalStyle& style = {});

// The command's arguments and action for the command table.
Action define_search(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
