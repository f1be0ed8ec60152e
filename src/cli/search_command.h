#pragma once
// `digtally search WORDS... [--csv]`: the finds whose location, item, detector or notes hold
// the words (as Ctrl+F takes them), in date order, as aligned text or CSV.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/find_filter.h"

namespace dt::cli {

// The words as the shell split them (a "-word" among them). Exit status: 0 something
// matched, 1 nothing did (or the words were refused), 3 a store error. The store works in
// the directory given, or on DIGTALLY_DATABASE, as the program does.
struct SearchRequest {
  std::vector<std::string> words;
  bool csv = false;   // as export writes the finds
  FindFilter filter;  // --since, --until, --location
  std::filesystem::path dir = ".";
};
int run_search(const SearchRequest& request, std::FILE* out, std::FILE* err);

// The command's arguments and action for the command table.
Action define_search(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
