#pragma once
// The one set of trim helpers: the text without the blanks at its ends, as a view into it.
// A blank is a space unless the caller names others (" \t" for typed numbers, " \0" for a
// stored memo, " \n" for a server's message).
#include <string_view>

namespace dt {

constexpr std::string_view trim_left(std::string_view s, std::string_view blanks = " ") {
  const std::size_t a = s.find_first_not_of(blanks);
  return a == std::string_view::npos ? s.substr(s.size()) : s.substr(a);
}

constexpr std::string_view trim_right(std::string_view s, std::string_view blanks = " ") {
  const std::size_t b = s.find_last_not_of(blanks);
  return s.substr(0, b == std::string_view::npos ? 0 : b + 1);
}

constexpr std::string_view trim(std::string_view s, std::string_view blanks = " ") {
  return trim_right(trim_left(s, blanks), blanks);
}

}  // namespace dt
