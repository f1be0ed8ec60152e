#pragma once
// The one table of key names: parsing names ("Ctrl+Enter" -> 280), naming codes for the help
// text and tests, what each key does, and the other keys that send the same code on terminals
// that cannot send it. --help is written from it; a test holds README.md, the man page and
// FIND.HLP's KEYS topic to it.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dt {

struct KeyName {
  int code;
  std::string_view name;         // "Ctrl+Enter"
  std::string_view fallbacks;    // "F2, Ctrl+J": other keys that give the same code, or empty
  std::string_view description;  // "accept the whole screen"
  int same_as = 0;               // a key whose work this one does too (Shift+F1: F1), 0 none
};

// The named keys (not the printable characters or the Ctrl+letters).
std::span<const KeyName> named_keys();
// "Ctrl+Enter", "Ctrl+P", "A", "Space"; empty for a code without a name.
std::string key_name(int code);
// Case-insensitive; accepts the fallbacks too ("F9" -> Ctrl+Esc) and one printable character.
std::optional<int> parse_key_name(std::string_view name);
// The other keys that do what `key` does: its fallbacks, then the keys that are the same as it.
std::vector<std::string_view> key_also(const KeyName& key);
// Lines "  Ctrl+Enter  also F2, Ctrl+J" for every named key with another key that does its work.
std::string key_fallback_text();
// The same lines with what each key does after them: the keys part of --help.
std::string key_help_text();

}  // namespace dt
