/*
 * Checks how memo_type puts one typed character into a memo kept as a single string of fixed-width
 * lines, here three lines of ten. The helper builds both the input and the expected text, so a
 * position is an offset into the whole string: 15 is column 5 of the second line, counted from 0.
 * The first test compares text and cursor after one key, and the second expects an empty result
 * when the words no longer fit.
 */
#include "runtime/screen/memo_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dt {
namespace {

// Three lines of ten; each line given without its padding.
std::string memo(const std::vector<std::string>& lines) {
  std::string out;
  for (std::string l : lines) {
    // Pads a short line and cuts a long one, so that every line starts at a multiple of ten.
    l.resize(10, ' ');
    out += l;
  }
  out.resize(30, ' ');
  return out;
}

TEST(MemoWrap, WordsWrapAtTheLastBlankThatFitsAndTheCursorFollowsTheTyping) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    int pos;
    char typed;
    bool overwrite;
    std::vector<std::string> after;
    int cursor;
  };
  const Case kCases[] = {
      {"a word typed over the line's end moves down whole", {"hello worl"}, 10, 'd', false, {"hello", "world"}, 15},
      {"the last word of a full line moves down", {"Xaaaa bbbb", "cc"}, 1, 'Y', false, {"XYaaaa", "bbbb cc"}, 2},
      {"what moves down pushes the next line on",
       {"aaaaa bbbb", "ccccc dddd"},
       0,
       'Z',
       false,
       {"Zaaaaa", "bbbb ccccc", "dddd"},
       1},
      {"a word longer than a line is broken", {"abcdefghij"}, 10, 'k', false, {"abcdefghij", "k"}, 11},
      {"typing fills the last cell, the cursor goes down", {"aaaa bbbb"}, 9, 'X', false, {"aaaa bbbbX"}, 10},
      {"and the word then joins its part above", {"aaaa bbbbX"}, 10, 'Y', false, {"aaaa", "bbbbXY"}, 16},
      {"overwrite replaces in place", {"abc def"}, 4, 'x', true, {"abc xef"}, 5},
      {"a blank ends a word and wraps nothing", {"hello"}, 5, ' ', false, {"hello"}, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto got = memo_type(memo(c.before), 10, c.pos, c.typed, c.overwrite);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, memo(c.after));
    EXPECT_EQ(got->pos, c.cursor);
  }
}

TEST(MemoWrap, NoRoomLeavesTheMemoAsItWas) {
  EXPECT_FALSE(memo_type(memo({"aaaaa bbbb", "cccc ddddd", "eeeee fffff"}), 10, 0, 'x', false));
}

}  // namespace
}  // namespace dt
