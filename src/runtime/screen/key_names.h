#pragma once
// The one table of key names: parsing names ("Ctrl+Enter" -> 280), naming codes for the help
// text and tests, and the other keys that send the same code on terminals that cannot send it.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dt {

struct KeyName {
  int code;
  std::string_view name;       // "Ctrl+Enter"
  std::string_view fallbacks;  // "F2, Ctrl+J": other keys that give the same code, or empty
};

// The named keys (not the printable characters or the Ctrl+letters).
std::span<const KeyName> named_keys();
// "Ctrl+Enter", "Ctrl+P", "A", "Space"; empty for a code without a name.
std::string key_name(int code);
// Case-insensitive; accepts the fallbacks too ("F9" -> Ctrl+Esc) and one printable character.
std::optional<int> parse_key_name(std::string_view name);
// Lines "  Ctrl+Enter   (also F2, Ctrl+J)" for every named key with a fallback, for help texts.
std::string key_fallback_text();

}  // namespace dt
