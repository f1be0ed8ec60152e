// Outside text in messages: control characters as their codes, bytes that are not UTF-8 named,
// the rest untouched; lengths, not C strings, so a NUL shows too.
#include "runtime/value/shown_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace dt {
namespace {

TEST(ShownText, ControlCharactersShowAsTheirCodes) {
  struct Case {
    std::string raw, shown;
  };
  const Case kCases[] = {
      {"Old Mill Café ½ ╬", "Old Mill Café ½ ╬"},
      {"\x1B]0;T\x07x", "(U+001B)]0;T(U+0007)x"},
      {std::string("a\0b", 3), "a(U+0000)b"},
      {"tab\there\r\nnext", "tab(U+0009)here(U+000D)(U+000A)next"},
      {"\x7F\xC2\x9B"
       "2J",
       "(U+007F)(U+009B)2J"},
      {"caf\xE9 \xC0\xAF \xED\xA0\x80", "caf(byte 0xE9) (byte 0xC0)(byte 0xAF) (byte 0xED)(byte 0xA0)(byte 0x80)"},
      {"\xE2\x82", "(byte 0xE2)(byte 0x82)"},
  };
  for (const Case& c : kCases) EXPECT_EQ(shown_text(c.raw), c.shown);
}

TEST(ShownText, AMessageIsOneLineWhateverItHolds) {
  std::FILE* f = std::tmpfile();
  print_message(f, std::string("line 2, DATE: \x1B[2J\0x\n", 21));
  print_messagef(f, "digtally search: no words in '%s'", "\x1B]0;T\x07");
  std::rewind(f);
  char b[200] = {};
  const std::size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  EXPECT_EQ(std::string(b, n),
            "line 2, DATE: (U+001B)[2J(U+0000)x(U+000A)\n"
            "digtally search: no words in '(U+001B)]0;T(U+0007)'\n");
}

}  // namespace
}  // namespace dt
