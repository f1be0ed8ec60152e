#include "runtime/store/stored_text.h"

#include <string_view>

#include "runtime/value/cp437.h"
#include "runtime/value/utf8.h"

namespace dt {

void to_stored(const std::string& cp437, std::string& out) {
  out.clear();
  for (char ch : cp437) {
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
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    while (i < n && is_utf8_continuation(static_cast<unsigned char>(p[i]))) ++i;
    out += utf8_to_cp437(std::string_view(p + start, i - start));
  }
  out.resize(width, ' ');
}

}  // namespace dt
