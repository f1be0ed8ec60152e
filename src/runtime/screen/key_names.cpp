/*
 * Finds the name of a key code and the code of a key name, and writes the key part of the help,
 * all by walking one constant table. Both lookups try the table first and fall back to rules for
 * Ctrl+letters, the space and single printable characters. The help texts go through the table in
 * its order and print a line for a key only when key_also finds another key that does its work.
 * Nothing here changes state, so the functions can be called in any order.
 */
#include "runtime/screen/key_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "runtime/screen/keys.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

// The order counts: lookups take the first row that matches, and the help lines come out in this
// order. Shift+F1 has its own code, so it is tied to F1 through same_as and not through a
// fallback.
constexpr std::array kNamed{
    KeyName{key::Esc, "Esc", "", "back one field, leave the screen"},
    KeyName{key::Enter, "Enter", "", "choose, finish a field, change the highlighted entry"},
    KeyName{key::Backspace, "Backspace", "", "delete before the cursor"},
    KeyName{key::Tab, "Tab", "", "next field or item"},
    KeyName{key::ShiftTab, "Shift+Tab", "", "previous field or item"},
    KeyName{key::Home, "Home", "", "first item; start of a field"},
    KeyName{key::End, "End", "", "last item; end of a field"},
    KeyName{key::Up, "Up", "", "move the bar up, previous field"},
    KeyName{key::Down, "Down", "", "move the bar down, next field"},
    KeyName{key::Left, "Left", "", "cursor left"},
    KeyName{key::Right, "Right", "", "cursor right"},
    KeyName{key::PgUp, "PgUp", "", "previous page of a list"},
    KeyName{key::PgDn, "PgDn", "", "next page of a list"},
    KeyName{key::Ins, "Ins", "", "add an entry to a list; insert or overwrite"},
    KeyName{key::Del, "Del", "", "delete an entry of a list, or at the cursor"},
    KeyName{key::CtrlEsc, "Ctrl+Esc", "F9", "leave the screen at once, storing nothing"},
    KeyName{key::CtrlEnter, "Ctrl+Enter", "F2, Ctrl+J", "accept the whole screen"},
    KeyName{key::CtrlF, "Ctrl+F", "F4", "search the words of the finds or the names"},
    KeyName{key::CtrlHome, "Ctrl+Home", "", "start of a text box"},
    KeyName{key::CtrlEnd, "Ctrl+End", "", "end of a text box"},
    KeyName{key::CtrlPgUp, "Ctrl+PgUp", "Alt+PgUp", "first page of a list"},
    KeyName{key::CtrlPgDn, "Ctrl+PgDn", "Alt+PgDn", "last page of a list"},
    KeyName{key::CtrlLeft, "Ctrl+Left", "", "word left"},
    KeyName{key::CtrlRight, "Ctrl+Right", "", "word right"},
    KeyName{key::CtrlT, "Ctrl+T", "F3", "tally of a finds browse: the log grouped by its order"},
    KeyName{key::F5, "F5", "", "map of the finds with positions, from a finds browse"},
    KeyName{key::CtrlG, "Ctrl+G", "F6", "the Where window of the finds form: the find's position"},
    KeyName{key::F7, "F7", "", "photos of a find, from the finds form (change) or a finds browse"},
    KeyName{key::F1, "F1", "", "help"},
    KeyName{key::ShiftF1, "Shift+F1", "", "help", key::F1},
};

// The casts keep a byte above 127 from reaching tolower as a negative number, which is undefined.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::span<const KeyName> named_keys() { return kNamed; }

std::string key_name(int code) {
  for (const auto& k : kNamed)
    if (k.code == code) return std::string(k.name);
  // Ctrl+P is 592, and 592 - 512 is 80, the letter P. Ctrl+F, Ctrl+G and Ctrl+T are found in the
  // table before this.
  if (code >= key::ctrl('A') && code <= key::ctrl('Z')) return std::string("Ctrl+") + static_cast<char>(code - 512);
  if (code == ' ') return "Space";
  if (code > ' ' && code < 127) return std::string(1, static_cast<char>(code));
  return {};
}

// A fallback gives the code of its row, so "Ctrl+J" is 280 like Ctrl+Enter, not the 586 that the
// letter rule below would make of it.
std::optional<int> parse_key_name(std::string_view name) {
  for (const auto& k : kNamed) {
    if (iequal(k.name, name)) return k.code;
    // The fallbacks, a comma-separated list.
    std::string_view rest = k.fallbacks;
    // For "F2, Ctrl+J" the first pass tests "F2"; the second has " Ctrl+J" left and trims its
    // blank.
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view one = trim_left(rest.substr(0, comma));
      if (iequal(one, name)) return k.code;
      // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would
      // not end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (iequal(name, "Space")) return ' ';
  // Six characters are "Ctrl+" and one letter. The letter is made a capital because key::ctrl adds
  // its character code as it is: "ctrl+p" gives 592.
  if (name.size() == 6 && iequal(name.substr(0, 5), "Ctrl+") && std::isalpha(static_cast<unsigned char>(name[5])))
    return key::ctrl(static_cast<char>(std::toupper(static_cast<unsigned char>(name[5]))));
  if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return static_cast<unsigned char>(name[0]);
  return std::nullopt;
}

// The views point into the text behind the names and fallbacks, not into copies. F1 has no
// fallbacks but gets "Shift+F1" from the second loop.
std::vector<std::string_view> key_also(const KeyName& key) {
  std::vector<std::string_view> also;
  std::string_view rest = key.fallbacks;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view one = trim_left(rest.substr(0, comma));
    also.push_back(one);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const auto& k : kNamed)
    if (k.same_as == key.code) also.push_back(k.name);
  return also;
}

namespace {

std::string also_line(const KeyName& k, bool described) {
  const std::vector<std::string_view> also = key_also(k);
  if (also.empty()) return {};
  std::string line = "  " + std::string(k.name);
  // Pads to column 14, where "also" starts. A name over 12 characters would be cut here; the
  // longest now has 10.
  line.resize(14, ' ');
  line += "also ";
  for (size_t i = 0; i < also.size(); ++i) {
    if (i > 0) line += ", ";
    line += also[i];
  }
  if (described) {
    // Descriptions line up at column 34, or start two blanks after a longer list of keys.
    line.resize(std::max<size_t>(line.size() + 2, 34), ' ');
    line += k.description;
  }
  return line + "\n";
}

}  // namespace

std::string key_fallback_text() {
  std::string out;
  for (const auto& k : kNamed) out += also_line(k, false);
  return out;
}

std::string key_help_text() {
  std::string out;
  for (const auto& k : kNamed) out += also_line(k, true);
  return out;
}

}  // namespace dt
