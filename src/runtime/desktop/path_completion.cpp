/*
 * Completes a partly typed path from the names in its directory. complete_path splits the text at
 * the last slash, lists the directory with the home sign expanded, and carries the last part on to
 * the longest start its matches share. A directory that can't be read gives no choices and leaves
 * the text as typed.
 */
#include "runtime/desktop/path_completion.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace dt::desktop {

namespace fs = std::filesystem;

std::string expand_home(std::string_view typed) {
  // Forms such as "~name" stay as typed.
  if (typed.empty() || typed[0] != '~' || (typed.size() > 1 && typed[1] != '/')) return std::string(typed);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) return std::string(typed);
  return std::string(home) + std::string(typed.substr(1));
}

Completion complete_path(std::string_view typed) {
  Completion out{std::string(typed), {}};
  const std::size_t slash = typed.rfind('/');
  const std::string dir_typed(slash == std::string_view::npos ? std::string_view() : typed.substr(0, slash + 1));
  const std::string part(slash == std::string_view::npos ? typed : typed.substr(slash + 1));
  // "~" alone is the home directory: nothing of a name typed yet.
  const std::string dir = dir_typed.empty() ? (typed == "~" ? expand_home("~/") : ".") : expand_home(dir_typed);
  if (typed == "~") {
    out.text = "~/";
    return out;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(part, 0) != 0 || (name[0] == '.' && (part.empty() || part[0] != '.'))) continue;
    // An error code of its own, so that a failed type check doesn't end the listing.
    std::error_code dir_ec;
    out.choices.push_back(name + (it->is_directory(dir_ec) ? "/" : ""));
  }
  std::sort(out.choices.begin(), out.choices.end());
  if (out.choices.empty()) return out;
  // The longest start the names share.
  std::string common = out.choices.front();
  // "photo1.jpg" and "photo2.jpg" leave "photo".
  for (const std::string& c : out.choices) {
    std::size_t n = 0;
    while (n < common.size() && n < c.size() && common[n] == c[n]) ++n;
    common.resize(n);
  }
  // Joined to the directory as typed, so a "~/" stays in the text.
  out.text = dir_typed + common;
  return out;
}

}  // namespace dt::desktop
