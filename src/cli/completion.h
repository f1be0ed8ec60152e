#pragma once
// What a shell may complete: the commands, their options and arguments as the command table
// declares them, and the bash and zsh completion scripts made from that.
#include <string>
#include <vector>

namespace dt::cli {

struct WordSpec {
  std::vector<std::string> names;    // "-o", "--output"; a positional's own name ("records")
  std::string help;                  // the one-line description
  std::string kind;                  // "FILE", "DIRECTORY", "DATE", ...: what a value is
  std::vector<std::string> choices;  // the only values it takes, when it names them
  bool takes_value = false;          // an option followed by a value
  bool repeats = false;              // a positional that takes any number of words
};

struct CommandSpec {
  std::string name, summary;
  std::vector<WordSpec> options;      // -h/--help included
  std::vector<WordSpec> positionals;  // in order
};

// The commands as the command line parses them.
std::vector<CommandSpec> command_specs();

std::string bash_completion();
std::string zsh_completion();

}  // namespace dt::cli
