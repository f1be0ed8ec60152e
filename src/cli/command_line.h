#pragma once
// The command line: one table of subcommands (copy, export, import, ...), parsed by CLI11,
// with the same exit statuses for all (cli/exit_status.h).
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace dt::cli {

struct Streams {
  std::FILE* out;
  std::FILE* err;
  // Where the data files are: --dir, else DIGTALLY_DIR, else here. Set once the line is
  // parsed, so the actions (which copy the Streams when they are made) read it when they run.
  std::shared_ptr<std::filesystem::path> dir = std::make_shared<std::filesystem::path>(".");
  const std::filesystem::path& data_dir() const { return *dir; }
};

// What a subcommand runs once its arguments are parsed: the exit status.
using Action = std::function<int()>;

// One subcommand: its name and one-line summary, and a function that declares its arguments
// on `sub` and returns its action (which reads the values the parse stored).
struct Command {
  const char* name;
  const char* summary;
  Action (*define)(CLI::App& sub, const Streams& io);
};

std::span<const Command> commands();

// The words that name the six files on the command line: finds, names, locations, ...
std::vector<std::string> record_file_names();

// Runs the command line argv[1..] (not empty): a subcommand, --help (prints `usage`) or
// --version. Returns the exit status.
int run_command_line(int argc, char** argv, const std::string& usage, const std::string& version, const Streams& io);

// The subcommands' part of the usage text: one line each.
std::string command_summaries();

}  // namespace dt::cli
