// The one UTF-8 decoder and the trim helpers, at the edges where hand-written ones went wrong.
#include <gtest/gtest.h>

#include <string_view>

#include "runtime/value/trim.h"
#include "runtime/value/utf8.h"

namespace dt {
namespace {

using Kind = Utf8Char::Kind;

// Bad means no further bytes could mend the sequence; Cut means the bytes so far are a valid start
// and the text merely ended. A caller reading in chunks needs that difference. For example, e2 82
// is Cut, since ac may follow to give U+20AC, but f0 followed by a parenthesis is Bad at once.
TEST(Utf8, DecodesShortestFormsAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string_view bytes;
    Kind kind;
    char32_t code;
    // Counts the bytes the result covers, for wrong input too. A byte that breaks a sequence is
    // not included: for e2 and a parenthesis the length is 1, so the parenthesis can still be read
    // as a character. Overlong forms and surrogates with all their continuation bytes in place
    // count whole, as 3 or 4.
    std::size_t length;
  };
  const Case kCases[] = {
      {"ASCII", "A", Kind::Char, U'A', 1},
      {"NUL is a character", std::string_view("\0", 1), Kind::Char, 0, 1},
      {"smallest two bytes", "\xc2\x80", Kind::Char, 0x80, 2},
      {"largest two bytes", "\xdf\xbf", Kind::Char, 0x7ff, 2},
      {"three bytes", "\xe2\x82\xac", Kind::Char, 0x20ac, 3},
      {"largest three bytes", "\xef\xbf\xbf", Kind::Char, 0xffff, 3},
      {"largest code point", "\xf4\x8f\xbf\xbf", Kind::Char, 0x10ffff, 4},
      {"only the first character", "\xc3\xa9z", Kind::Char, 0xe9, 2},
      // c0 af would be '/', e0 80 af too: a path check on characters could be walked round.
      {"overlong two bytes", "\xc0\xaf", Kind::Bad, 0, 1},
      {"overlong c1", "\xc1\xbf", Kind::Bad, 0, 1},
      {"overlong three bytes", "\xe0\x80\xaf", Kind::Bad, 0, 3},
      {"overlong U+07FF in three", "\xe0\x9f\xbf", Kind::Bad, 0, 3},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", Kind::Bad, 0, 4},
      {"first surrogate", "\xed\xa0\x80", Kind::Bad, 0, 3},
      {"last surrogate", "\xed\xbf\xbf", Kind::Bad, 0, 3},
      {"past U+10FFFF", "\xf4\x90\x80\x80", Kind::Bad, 0, 4},
      {"f5 starts nothing", "\xf5\x80\x80\x80", Kind::Bad, 0, 1},
      {"ff starts nothing", "\xff", Kind::Bad, 0, 1},
      {"stray continuation byte", "\x80", Kind::Bad, 0, 1},
      {"second byte not a continuation", "\xe2(\xa1", Kind::Bad, 0, 1},
      {"third byte not a continuation", "\xe2\x82(", Kind::Bad, 0, 2},
      {"cut after one of three", "\xe2", Kind::Cut, 0, 1},
      {"cut after two of three", "\xe2\x82", Kind::Cut, 0, 2},
      {"cut after three of four", "\xf0\x9f\x98", Kind::Cut, 0, 3},
      {"cut, but already wrong", "\xf0(", Kind::Bad, 0, 1},
  };
  for (const Case& c : kCases) {
    const Utf8Char got = decode_utf8(c.bytes);
    EXPECT_EQ(got.kind, c.kind) << c.what;
    EXPECT_EQ(got.length, c.length) << c.what;
    // The code is 0 for Bad and Cut, but also for a real NUL, so only the kind tells whether a
    // character was read.
    EXPECT_EQ(got.code, c.code) << c.what;
  }
}

TEST(Utf8, AWholeTextTakesACutSequenceAsWrong) {
  // The euro sign occupies bytes 1 to 3, and bytes 4 and 5 begin another one that never ends. At
  // offset 4 utf8_sequence returns 0, its answer for no character, where decode_utf8 still reports
  // Cut.
  const std::string_view text = "a\xe2\x82\xac\xe2\x82";
  char32_t u = 0;
  EXPECT_EQ(utf8_sequence(text, 1, u), 3u);
  EXPECT_EQ(u, 0x20acu);
  EXPECT_EQ(utf8_sequence(text, 4, u), 0u);
  EXPECT_EQ(decode_utf8(text, 4).kind, Kind::Cut);
}

TEST(Trim, TakesOnlyTheBlanksNamedAndOnlyAtTheEnds) {
  struct Case {
    std::string_view text, blanks, both, left, right;
  };
  // The second argument is a set of characters, and nothing outside it is trimmed: with only a
  // space named, a tab at the end shields the space before it. The last row gives explicit lengths
  // because a plain literal would end at its first NUL.
  const Case kCases[] = {
      {"  a b  ", " ", "a b", "a b  ", "  a b"},
      {"    ", " ", "", "", ""},
      {"", " ", "", "", ""},
      {"\tx \t", " ", "\tx \t", "\tx \t", "\tx \t"},
      {"\tx \t", " \t", "x", "x \t", "\tx"},
      {std::string_view(" a\0 \0", 5), std::string_view(" \0", 2), "a", std::string_view("a\0 \0", 4), " a"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(trim(c.text, c.blanks), c.both) << c.text;
    EXPECT_EQ(trim_left(c.text, c.blanks), c.left) << c.text;
    EXPECT_EQ(trim_right(c.text, c.blanks), c.right) << c.text;
  }
}

}  // namespace
}  // namespace dt
