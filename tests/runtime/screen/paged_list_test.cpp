// The page arithmetic every list held whole shares: its ends, short lists, a jump near the end.
#include <gtest/gtest.h>

#include <string>

#include "runtime/screen/paged_list.h"

namespace dt {
namespace {

// Moves: d line down, u line up, n page down, p page up, f first, l last, b3 bar to 3,
// e7 entry 7 under the bar.
PagedList moved(int rows, int size, const std::string& moves) {
  PagedList l(rows, size);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    switch (moves[i]) {
      case 'd': l.line_down(); break;
      case 'u': l.line_up(); break;
      case 'n': l.page_down(); break;
      case 'p': l.page_up(); break;
      case 'f': l.first(); break;
      case 'l': l.last(); break;
      case 'b': l.set_bar(moves[++i] - '0'); break;
      case 'e': l.show_entry(moves[++i] - '0'); break;
      default: ADD_FAILURE() << "move " << moves[i];
    }
  }
  return l;
}

TEST(PagedList, MovesStopAtTheListsEnds) {
  struct Case {
    int rows, size;
    std::string moves;
    int top, bar, shown;
  } cases[] = {
      {4, 0, "dnl", 0, 1, 0},    // empty: nothing moves, the bar stays on row 1
      {4, 3, "d", 0, 3, 3},      // shorter than a page: never scrolls, the bar on its last
      {4, 3, "nb9", 0, 3, 3},    // a bar below the last row comes back to it
      {4, 4, "dd", 0, 4, 4},     // exactly a page
      {4, 9, "dd", 2, 4, 4},     // down at the bottom: one on each time
      {4, 9, "nnn", 5, 1, 4},    // pages stop at the last full page
      {4, 9, "lpp", 0, 4, 4},    // and back to the first
      {4, 9, "lu", 4, 1, 4},     // up at the top of the last page
      {4, 9, "luf", 0, 1, 4},    // first
      {4, 9, "e7", 5, 3, 4},     // near the end: the last page, not a short one
      {4, 9, "e2", 2, 1, 4},     // else on the top row
      {4, 9, "e2uuu", 0, 1, 4},  // up stops at the first entry
  };
  for (const Case& c : cases) {
    const PagedList l = moved(c.rows, c.size, c.moves);
    EXPECT_EQ(l.top(), c.top) << c.size << " " << c.moves;
    EXPECT_EQ(l.bar(), c.bar) << c.size << " " << c.moves;
    EXPECT_EQ(l.shown(), c.shown) << c.size << " " << c.moves;
    if (c.size > 0) {
      EXPECT_GE(l.at_bar(), 0);
      EXPECT_LT(l.at_bar(), c.size) << c.moves;
    }
  }
}

}  // namespace
}  // namespace dt
