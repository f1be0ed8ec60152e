#pragma once
// Context help: topics read from the help file and shown in a window over the screen.
//
// The program hands show_help to its Screen (set_help_handler), which runs it on F1 and
// Shift+F1 with the current field's topic, else the screen's, else the general topic "KEYS".
// The file is named once at start-up:
//   ctx.screen->set_help_file("FIND.HLP");
// and found in the current directory first, then in ../share/digtally beside the program,
// then in the configured share directory, then in the source tree's share/ (so a run from
// the build tree has help; DIGTALLY_TEST_NO_SOURCE_HELP switches that last one off).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dt {

class Screen;

namespace help {

inline constexpr std::string_view kGeneralTopic = "KEYS";
// The keys the screens' own hints do not show; F1 in the help window turns to it.
inline constexpr std::string_view kExtraKeysTopic = "MOREKEYS";

struct Topic {
  std::string title;               // code page 437
  std::vector<std::string> lines;  // code page 437, at most kMaxWidth each
  std::string error;               // non-empty: what to show instead (missing file, topic, damage)
};

inline constexpr int kMaxWidth = 74;   // text columns inside the help window
inline constexpr int kMaxLines = 400;  // lines kept of one topic

// The path of the help file `name`, searched as above; nullopt when none exists.
std::optional<std::string> find_file(std::string_view name);
// Reads one topic (names compared without regard to case) from the file at `path`,
// reading the file line by line and keeping only that topic.
Topic read_topic(const std::string& path, std::string_view topic);
// find_file + read_topic, with the messages for a missing file.
Topic load(std::string_view file_name, std::string_view topic);

// The help window: the topic over the screen, Up/Down/PgUp/PgDn/Home/End scroll it, Esc
// (or Ctrl+Esc, Enter) closes it and restores the screen; the last key code is unchanged.
void show_help(Screen& screen, std::string_view topic);

}  // namespace help
}  // namespace dt
