/*
 * Rewrites text for a message line: whole characters pass through, while control characters and
 * undecodable bytes turn into visible ASCII. The print functions put that step between the
 * caller's text and the stream, then add the line end and flush.
 */
#include "runtime/value/shown_text.h"

#include <cstdarg>
#include <vector>

namespace dt {
namespace {

bool is_control(char32_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

}  // namespace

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
    // A sequence cut off by the end also gives 0. One byte is taken and decoding resumes at the
    // next, so a final E2 82 shows as "(byte 0xE2)(byte 0x82)".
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
  // The measuring pass uses up args, so the pass that writes needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // n leaves out the closing NUL. A negative n, a format error, prints an empty line.
  std::vector<char> b(n > 0 ? static_cast<std::size_t>(n) + 1 : 1);
  std::vsnprintf(b.data(), b.size(), format, again);
  va_end(again);
  print_message(err, std::string_view(b.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace dt
