#pragma once
// Keeps the terminal's pictures in step with the ones the screen wants: what to draw after
// the cells, and which rows the cells must be written again on to erase one (kitty takes its
// images away by id instead).
#include <functional>
#include <string>
#include <vector>

#include "runtime/screen/console.h"
#include "runtime/screen/rgba_image.h"
#include "runtime/term_image/draw.h"
#include "runtime/term_image/image_mode.h"

namespace dt::term_image {

class Painter {
 public:
  void set_mode(ImageMode mode, int cell_width, int cell_height);
  ImageMode mode() const { return mode_; }

  struct Plan {
    std::vector<int> redraw_rows;  // terminal rows to write again before `after`
    std::string after;             // written once the cells are out
  };
  // `want` in screen cells; screen row r, column c is terminal row r + oy, column c + ox, and
  // only a picture wholly on terminal rows 0..lines-1 is drawn (a view of a shorter terminal
  // moves it up, or cuts it). `redrawn`: every cell was just written again.
  // `damaged(place)`: a cell under a standing picture was written again.
  Plan plan(const std::vector<ImagePlace>& want, int oy, int ox, bool redrawn,
            const std::function<bool(const ImagePlace&)>& damaged, int lines = kScreenRows);
  // Bytes that take every picture away for good (the program's end): kitty's images only;
  // the cells are the terminal's to clear.
  std::string forget();

 private:
  struct Shown {
    ImagePlace place;
    unsigned id = 0;
  };
  void take_away(const Shown& s, Plan& plan) const;
  ImageMode mode_ = ImageMode::Off;
  int cell_width_ = 10, cell_height_ = 20;
  int oy_ = -1, ox_ = 0;
  unsigned next_id_ = 1;
  std::vector<Shown> shown_;
  Drawer drawer_;
};

// Whether a cell under `p` differs between the two grids.
bool cells_changed(const CellGrid& a, const CellGrid& b, const ImagePlace& p);

}  // namespace dt::term_image
