#include "runtime/value/shown_text.h"

#include <cstdarg>
#include <vector>

namespace dt {
namespace {

bool is_control(char32_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

}  // namespace

std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& u) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (c0 < 0x80) len = 1, u = c0;
  else if ((c0 & 0xE0) == 0xC0) len = 2, u = c0 & 0x1F;
  else if ((c0 & 0xF0) == 0xE0) len = 3, u = c0 & 0x0F;
  else if ((c0 & 0xF8) == 0xF0) len = 4, u = c0 & 0x07;
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    u = (u << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < kMin[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return len;
}

std::string code_point_text(char32_t u) {
  char b[16];
  std::snprintf(b, sizeof b, "(U+%04lX)", static_cast<unsigned long>(u));
  return b;
}

std::string shown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t u = 0;
    const std::size_t len = utf8_sequence(text, i, u);
    if (len == 0) {
      char b[16];
      std::snprintf(b, sizeof b, "(byte 0x%02X)", static_cast<unsigned char>(text[i]));
      out += b;
      ++i;
      continue;
    }
    if (is_control(u)) out += code_point_text(u);
    else out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

void print_message(std::FILE* err, std::string_view text) {
  std::string line = shown_text(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

void print_messagef(std::FILE* err, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> b(n > 0 ? static_cast<std::size_t>(n) + 1 : 1);
  std::vsnprintf(b.data(), b.size(), format, again);
  va_end(again);
  print_message(err, std::string_view(b.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace dt
