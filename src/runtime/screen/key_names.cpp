#include "runtime/screen/key_names.h"

#include <array>
#include <cctype>

#include "runtime/screen/keys.h"

namespace dt {
namespace {

constexpr std::array kNamed{
    KeyName{key::Esc, "Esc", ""},
    KeyName{key::Enter, "Enter", ""},
    KeyName{key::Backspace, "Backspace", ""},
    KeyName{key::Tab, "Tab", ""},
    KeyName{key::ShiftTab, "Shift+Tab", ""},
    KeyName{key::Home, "Home", ""},
    KeyName{key::End, "End", ""},
    KeyName{key::Up, "Up", ""},
    KeyName{key::Down, "Down", ""},
    KeyName{key::Left, "Left", ""},
    KeyName{key::Right, "Right", ""},
    KeyName{key::PgUp, "PgUp", ""},
    KeyName{key::PgDn, "PgDn", ""},
    KeyName{key::Ins, "Ins", ""},
    KeyName{key::Del, "Del", ""},
    KeyName{key::CtrlEsc, "Ctrl+Esc", "F9"},
    KeyName{key::CtrlEnter, "Ctrl+Enter", "F2, Ctrl+J"},
    KeyName{key::CtrlF, "Ctrl+F", "F4"},
    KeyName{key::CtrlHome, "Ctrl+Home", ""},
    KeyName{key::CtrlEnd, "Ctrl+End", ""},
    KeyName{key::CtrlPgUp, "Ctrl+PgUp", "Alt+PgUp"},
    KeyName{key::CtrlPgDn, "Ctrl+PgDn", "Alt+PgDn"},
    KeyName{key::CtrlLeft, "Ctrl+Left", ""},
    KeyName{key::CtrlRight, "Ctrl+Right", ""},
    KeyName{key::F1, "F1", ""},
    KeyName{key::ShiftF1, "Shift+F1", ""},
};

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::span<const KeyName> named_keys() { return kNamed; }

std::string key_name(int code) {
  for (const auto& k : kNamed)
    if (k.code == code) return std::string(k.name);
  if (code >= key::ctrl('A') && code <= key::ctrl('Z'))
    return std::string("Ctrl+") + static_cast<char>(code - 512);
  if (code == ' ') return "Space";
  if (code > ' ' && code < 127) return std::string(1, static_cast<char>(code));
  return {};
}

std::optional<int> parse_key_name(std::string_view name) {
  for (const auto& k : kNamed) {
    if (iequal(k.name, name)) return k.code;
    // The fallbacks, a comma-separated list.
    std::string_view rest = k.fallbacks;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view one = rest.substr(0, comma);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      if (iequal(one, name)) return k.code;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (iequal(name, "Space")) return ' ';
  if (name.size() == 6 && iequal(name.substr(0, 5), "Ctrl+") && std::isalpha(static_cast<unsigned char>(name[5])))
    return key::ctrl(static_cast<char>(std::toupper(static_cast<unsigned char>(name[5]))));
  if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return static_cast<unsigned char>(name[0]);
  return std::nullopt;
}

std::string key_fallback_text() {
  std::string out;
  for (const auto& k : kNamed) {
    if (k.fallbacks.empty()) continue;
    std::string line = "  " + std::string(k.name);
    line.resize(14, ' ');
    line += "also ";
    line += k.fallbacks;
    out += line + "\n";
  }
  return out;
}

}  // namespace dt
