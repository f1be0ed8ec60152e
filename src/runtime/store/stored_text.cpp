/*
 * Converts text between code page 437 and UTF-8, in both directions into a string the caller
 * supplies and can reuse. ASCII is copied in runs, and only the remaining characters go through
 * the conversion tables.
 */
#include "runtime/store/stored_text.h"

#include <algorithm>
#include <string_view>

#include "runtime/value/cp437.h"
#include "runtime/value/utf8.h"

namespace dt {

void to_stored(const std::string& cp437, std::string& out) {
  out.clear();
  std::size_t plain = 0;
  while (plain < cp437.size() && cp437[plain] != 0 && static_cast<unsigned char>(cp437[plain]) < 0x80) ++plain;
  out.append(cp437, 0, plain);
  for (char ch : std::string_view(cp437).substr(plain)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) out += ' ';
    else if (c < 0x80) out += ch;
    else append_utf8(out, cp437_to_unicode(c));
  }
}

void from_stored(const char* p, std::size_t n, std::size_t width, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < n && out.size() < width) {
    // Plain ASCII, nearly all of a user's text, goes across a run at a time.
    const std::size_t stop = std::min(n, i + (width - out.size()));
    std::size_t run = i;
    while (run < stop && static_cast<unsigned char>(p[run]) < 0x80) ++run;
    if (run > i) {
      out.append(p + i, run - i);
      i = run;
      continue;
    }
    // One character is its lead byte and the continuation bytes after it, so é, two bytes in
    // UTF-8, comes back as one.
    const std::size_t start = i++;
    while (i < n && is_utf8_continuation(static_cast<unsigned char>(p[i]))) ++i;
    out += utf8_to_cp437(std::string_view(p + start, i - start));
  }
  // Short text is filled with spaces: "abc" at width 5 gets two. The result has `width` bytes even
  // for empty input.
  out.resize(width, ' ');
}

}  // namespace dt
