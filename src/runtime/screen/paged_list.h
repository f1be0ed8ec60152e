#pragma once
// A list shown a page at a time over a point bar. ListArea is where the page's rows go on the
// window; PagedList is which entries of a list held whole are on the page and under the bar.
// The browse (whose page is a keyset window over a file, not held whole) draws through
// ListArea; the tally and the help window page with PagedList too, so every list on screen
// moves alike at its ends.
#include <algorithm>

namespace dt {

class Window;
struct ScreenDef;

// The bar's rows: row n (from 1) is window row top + (n - 1) * step, `width` cells from left.
struct ListArea {
  int top = 1, left = 1, width = 1, rows = 1, step = 1;

  // The screen's point bar, and its input field number (0 when the screen has none).
  static ListArea of(const ScreenDef& screen, int* field = nullptr);

  int row_of(int n) const { return top + (n - 1) * step; }
  // A bar position kept on a shown row (1 on an empty page).
  static int clamp_bar(int bar, int shown) { return std::clamp(bar, 1, std::max(1, shown)); }

  // Draws rows 1..shown with draw(n, window row), blanks the others, and puts the bar on
  // `bar` kept to a shown row; returns that row.
  template <class Draw>
  int show(Window& w, int shown, int bar, Draw draw) const {
    for (int n = 1; n <= shown; ++n) draw(n, row_of(n));
    blank_after(w, shown);
    return set_bar(w, shown, bar);
  }
  void blank_after(Window& w, int shown) const;
  int set_bar(Window& w, int shown, int bar) const;
  // Every row one place up (lines > 0: room for a new last row) or down (lines < 0).
  void scroll(Window& w, int lines) const;
};

// Which entries (from 0) of `size` are on a page of `rows`: the first one (top) and the one
// under the bar (top + bar - 1). A page is never scrolled past the list's end.
class PagedList {
 public:
  explicit PagedList(int rows, int size = 0) : rows_(std::max(1, rows)), size_(std::max(0, size)) {}

  int top() const { return top_; }
  int bar() const { return bar_; }
  int size() const { return size_; }
  int rows() const { return rows_; }
  int shown() const { return std::clamp(size_ - top_, 0, rows_); }
  int at_bar() const { return top_ + bar_ - 1; }
  int last_top() const { return std::max(0, size_ - rows_); }

  void set_bar(int bar) { bar_ = ListArea::clamp_bar(bar, shown()); }
  // Down at the bottom of the page: one entry on, the bar on the last row.
  void line_down() {
    top_ = std::min(last_top(), top_ + 1);
    bar_ = std::max(1, shown());
  }
  // Up at the top of the page: one entry back, the bar on the first row.
  void line_up() {
    top_ = std::max(0, top_ - 1);
    bar_ = 1;
  }
  void page_down() { top_ = std::min(last_top(), top_ + rows_); }
  void page_up() { top_ = std::max(0, top_ - rows_); }
  void first() {
    top_ = 0;
    bar_ = 1;
  }
  void last() {
    top_ = last_top();
    bar_ = std::max(1, shown());
  }
  // Entry `at` under the bar, on the top row unless the list ends first.
  void show_entry(int at) {
    top_ = std::clamp(at, 0, last_top());
    bar_ = at - top_ + 1;
  }

 private:
  int rows_;
  int size_;
  int top_ = 0;
  int bar_ = 1;
};

}  // namespace dt
