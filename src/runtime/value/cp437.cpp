#include "runtime/value/cp437.h"

#include <array>
#include <unordered_map>

#include "runtime/value/utf8.h"

namespace dt {
namespace {

constexpr std::array<char32_t, 256> kToUnicode = {
#include "runtime/value/cp437_table.inc"
};

const std::unordered_map<char32_t, unsigned char>& reverse_table() {
  // Built once, on the first call, and never freed, so it can still be used while other static
  // objects are being destroyed.
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, unsigned char>();
    // Counting down lets the lowest byte win should two bytes share a code point, because later
    // assignments overwrite earlier ones.
    for (int i = 255; i >= 0; --i) (*m)[kToUnicode[static_cast<std::size_t>(i)]] = static_cast<unsigned char>(i);
    // Plain ASCII control characters map to themselves as well.
    for (int i = 0; i < 32; ++i) (*m)[static_cast<char32_t>(i)] = static_cast<unsigned char>(i);
    return m;
  }();
  return *map;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char c) { return kToUnicode[c]; }

unsigned char unicode_to_cp437(char32_t u) {
  if (u < 0x80) return static_cast<unsigned char>(u);
  const auto& m = reverse_table();
  auto it = m.find(u);
  return it == m.end() ? static_cast<unsigned char>('?') : it->second;
}

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // U+2500 takes this branch and becomes E2 94 80.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string cp437_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Text keeps its ASCII control bytes; only the screen shows them as glyphs.
    if (c < 0x80) out += static_cast<char>(c);
    else append_utf8(out, kToUnicode[c]);
  }
  return out;
}

std::string utf8_to_cp437(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8(s, i);
    if (ch.kind != Utf8Char::Kind::Char) {
      out += '?';
      ++i;
      continue;
    }
    out += static_cast<char>(unicode_to_cp437(ch.code));
    i += ch.length;
  }
  return out;
}

char cp437_stand_in(char32_t u) {
  // Latin-1 letters by their base letter; the ones CP437 holds never get here.
  static constexpr char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  if (u >= 0xC0 && u <= 0xFF) {
    const char c = kLatin1[u - 0xC0];
    return c == 'x' || c == '/' ? 0 : c;
  }
  // Latin Extended-A comes in pairs of capital and small letter.
  static constexpr char kExtA[] =
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUu"
      "UuUuWwYyYZzZzZzs";
  if (u >= 0x100 && u <= 0x17F) return kExtA[u - 0x100];
  switch (u) {
    case 0x2018:
    case 0x2019:
    case 0x2032: return '\'';  // the prime of minutes of arc
    case 0x201C:
    case 0x201D:
    case 0x2033: return '"';  // and the double prime of seconds
    case 0x2013:
    case 0x2014: return '-';
    default: return 0;
  }
}

}  // namespace dt
