#pragma once
// The one UTF-8 decoder. Strict: shortest forms only, no surrogates, nothing past U+10FFFF,
// since a byte string taken for a character it does not spell could slip past a check made
// on the characters. One character at a time, telling a sequence cut off by the end of the
// input (the rest may still come, as on a terminal) from one that is wrong.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace dt {

constexpr bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

struct Utf8Char {
  enum class Kind : unsigned char { Char, Bad, Cut };
  Kind kind;
  char32_t code;       // Char: the code point
  std::size_t length;  // Char: its bytes; Bad: the bytes that make up the wrong sequence (1 or
                       // more); Cut: the bytes of it the input holds
};

// The character at s[i] (i < s.size()).
constexpr Utf8Char decode_utf8(std::string_view s, std::size_t i = 0) {
  using Kind = Utf8Char::Kind;
  const auto c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) return {Kind::Char, c0, 1};
  // c0, c1 and f5..ff begin no shortest form of any code point.
  const std::size_t n = c0 >= 0xF5 ? 0 : c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC2 ? 2 : 0;
  if (n == 0) return {Kind::Bad, 0, 1};
  const std::size_t have = std::min(n, s.size() - i);
  char32_t u = c0 & (0x7Fu >> n);
  for (std::size_t k = 1; k < have; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (!is_utf8_continuation(c)) return {Kind::Bad, 0, k};
    u = (u << 6) | (c & 0x3Fu);
  }
  if (have < n) return {Kind::Cut, 0, have};
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < kShortest[n] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return {Kind::Bad, 0, n};
  return {Kind::Char, u, n};
}

// For a whole text, where a cut sequence is as wrong as any: the length of the character at
// s[i], its code point in u; 0 when the bytes there spell none.
constexpr std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& u) {
  const Utf8Char c = decode_utf8(s, i);
  if (c.kind != Utf8Char::Kind::Char) return 0;
  u = c.code;
  return c.length;
}

}  // namespace dt
