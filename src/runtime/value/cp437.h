#pragma once
// Code page 437 <-> Unicode. Cells and record strings hold CP437 bytes; the terminal and
// the on-disk text use Unicode.
#include <cstdint>
#include <string>
#include <string_view>

namespace dt {

char32_t cp437_to_unicode(unsigned char c);
// Unicode code point to CP437; characters with no CP437 form become '?'.
unsigned char unicode_to_cp437(char32_t u);

std::string cp437_to_utf8(std::string_view cp437);
// Invalid UTF-8 sequences become '?'.
std::string utf8_to_cp437(std::string_view utf8);
void append_utf8(std::string& out, char32_t u);
// What to type instead of a character with no CP437 form ('o' for U+00F8); 0 when nothing
// comes close.
char cp437_stand_in(char32_t u);

}  // namespace dt
