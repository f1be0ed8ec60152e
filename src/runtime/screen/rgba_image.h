#pragma once
// A decoded picture as a window shows it: RGBA pixels, 8 bits a channel, rows top down.
#include <cstdint>
#include <memory>
#include <vector>

namespace dt {

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// A picture in a rectangle of screen cells (0-based), fitted inside it keeping its shape.
struct ImagePlace {
  int row = 0, col = 0, rows = 0, cols = 0;
  std::shared_ptr<const RgbaImage> picture;
  friend bool operator==(const ImagePlace& a, const ImagePlace& b) {
    return a.row == b.row && a.col == b.col && a.rows == b.rows && a.cols == b.cols && a.picture == b.picture;
  }
};

}  // namespace dt
