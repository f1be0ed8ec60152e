#pragma once
// File names as a user types them: `~` and `~/` for the home directory, Tab completing the
// last part of the path as far as the names that start with it agree.
#include <string>
#include <string_view>
#include <vector>

namespace dt::desktop {

// `~` or `~/...` from HOME; anything else as typed.
std::string expand_home(std::string_view typed);

struct Completion {
  std::string text;                  // as typed, carried on as far as the names agree
  std::vector<std::string> choices;  // the names that fit, sorted; directories end in '/'
};

// Hidden names only when the typed part starts with a dot. One name that fits completes
// whole (a directory with its '/').
Completion complete_path(std::string_view typed);

}  // namespace dt::desktop
