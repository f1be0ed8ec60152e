#pragma once
// The bytes that draw a picture in a rectangle of terminal cells, and that take it away.
#include <memory>
#include <string>

#include "runtime/screen/rgba_image.h"
#include "runtime/term_image/image_mode.h"

namespace dt::term_image {

struct CellBox {
  int y = 0, x = 0;  // the terminal's top-left cell of the box, 0-based
  int rows = 1, cols = 1;
  int cell_width = 10, cell_height = 20;  // pixels of one cell
};

// Draws pictures, keeping what libchafa prepares once (the symbol maps, the terminal's
// sequences) for every picture after.
class Drawer {
 public:
  Drawer();
  ~Drawer();
  Drawer(const Drawer&) = delete;
  Drawer& operator=(const Drawer&) = delete;

  // Drawn from the box's top-left cell, the picture fitted and centred in the box. The cursor
  // and its colours are saved before and restored after, so curses' idea of them stays true.
  // Kitty images carry `id`, by which kitty_delete takes them away.
  std::string draw(const RgbaImage& p, ImageMode mode, const CellBox& box, unsigned id);

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

// One picture with a drawer of its own.
std::string draw_bytes(const RgbaImage& p, ImageMode mode, const CellBox& box, unsigned id);

// Takes a kitty image and its data away; other modes are erased by drawing the cells again.
std::string kitty_delete(unsigned id);

}  // namespace dt::term_image
