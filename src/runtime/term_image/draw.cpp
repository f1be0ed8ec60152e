#include "runtime/term_image/draw.h"

#include <chafa.h>

#include <algorithm>
#include <memory>

namespace dt::term_image {

namespace {

template <class T, void (*Free)(T*)>
struct Unref {
  void operator()(T* p) const { Free(p); }
};
using Config = std::unique_ptr<ChafaCanvasConfig, Unref<ChafaCanvasConfig, chafa_canvas_config_unref>>;
using Canvas = std::unique_ptr<ChafaCanvas, Unref<ChafaCanvas, chafa_canvas_unref>>;
using Symbols = std::unique_ptr<ChafaSymbolMap, Unref<ChafaSymbolMap, chafa_symbol_map_unref>>;
using TermInfo = std::unique_ptr<ChafaTermInfo, Unref<ChafaTermInfo, chafa_term_info_unref>>;

void free_gstring(GString* s) { g_string_free(s, TRUE); }
using Text = std::unique_ptr<GString, Unref<GString, free_gstring>>;

ChafaPixelMode pixel_mode(ImageMode m) {
  switch (m) {
    case ImageMode::Kitty: return CHAFA_PIXEL_MODE_KITTY;
    case ImageMode::Sixel: return CHAFA_PIXEL_MODE_SIXELS;
    case ImageMode::Iterm: return CHAFA_PIXEL_MODE_ITERM2;
    default: return CHAFA_PIXEL_MODE_SYMBOLS;
  }
}

// Sixel on the fixed 240 colours: a palette made for each picture takes twice as long.
ChafaCanvasMode canvas_mode(ImageMode m) {
  switch (m) {
    case ImageMode::Colours256:
    case ImageMode::Sixel: return CHAFA_CANVAS_MODE_INDEXED_240;
    case ImageMode::Shades16: return CHAFA_CANVAS_MODE_INDEXED_16;
    default: return CHAFA_CANVAS_MODE_TRUECOLOR;
  }
}

// Code page 437 has the shades and the half blocks; the other block symbols need Unicode.
ChafaSymbolTags symbol_tags(ImageMode m) {
  const int cp437 = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF;
  if (m == ImageMode::Shades16) return static_cast<ChafaSymbolTags>(cp437 | CHAFA_SYMBOL_TAG_STIPPLE);
  return static_cast<ChafaSymbolTags>(cp437 | CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_QUAD);
}

std::string move_to(int y, int x) { return "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H"; }

// Each row of symbols from the box's left edge.
std::string place_rows(std::string_view text, int y, int x) {
  std::string out;
  int row = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    out += move_to(y + row++, x);
    out += text.substr(0, nl);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out + "\x1b[0m";
}

}  // namespace

struct Drawer::Kept {
  TermInfo info{chafa_term_db_get_fallback_info(chafa_term_db_get_default())};
  Symbols blocks, shades;  // made when first needed
  ChafaSymbolMap* symbols_for(ImageMode m) {
    Symbols& s = m == ImageMode::Shades16 ? shades : blocks;
    if (!s) {
      s.reset(chafa_symbol_map_new());
      chafa_symbol_map_add_by_tags(s.get(), symbol_tags(m));
    }
    return s.get();
  }
};

// Made at the first picture: the library is loaded then (chafa_loader.cpp), not at start.
Drawer::Drawer() = default;
Drawer::~Drawer() = default;

std::string draw_bytes(const RgbaImage& p, ImageMode mode, const CellBox& box, unsigned id) {
  return Drawer().draw(p, mode, box, id);
}

std::string Drawer::draw(const RgbaImage& p, ImageMode mode, const CellBox& box, unsigned id) {
  if (mode == ImageMode::Off || p.width <= 0 || p.height <= 0 || box.rows <= 0 || box.cols <= 0) return {};
  if (!kept_) {
    // Thumbnails are small: the library's threads cost more than they share out (ten times, measured).
    chafa_set_n_threads(1);
    kept_ = std::make_unique<Kept>();
  }
  const bool pixels = pixel_mode(mode) != CHAFA_PIXEL_MODE_SYMBOLS;
  // Symbols are drawn at two pixels a cell down for the half blocks' sake.
  const int cw = std::max(1, box.cell_width), ch = std::max(1, box.cell_height);
  int cols = box.cols, rows = box.rows;
  chafa_calc_canvas_geometry(p.width, p.height, &cols, &rows, static_cast<float>(cw) / static_cast<float>(ch), TRUE,
                             FALSE);
  cols = std::clamp(cols, 1, box.cols);
  rows = std::clamp(rows, 1, box.rows);

  Config config(chafa_canvas_config_new());
  chafa_canvas_config_set_pixel_mode(config.get(), pixel_mode(mode));
  chafa_canvas_config_set_canvas_mode(config.get(), canvas_mode(mode));
  chafa_canvas_config_set_geometry(config.get(), cols, rows);
  chafa_canvas_config_set_cell_geometry(config.get(), cw, ch);
  chafa_canvas_config_set_symbol_map(config.get(), kept_->symbols_for(mode));
  Canvas canvas(chafa_canvas_new(config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, p.rgba.data(), p.width, p.height,
                               p.width * 4);
  Text text(chafa_canvas_print(canvas.get(), kept_->info.get()));
  if (!text) return {};  // the library could not be loaded
  std::string_view drawn(text->str, text->len);

  const int y = box.y + (box.rows - rows) / 2, x = box.x + (box.cols - cols) / 2;
  std::string out =
      "\x1b"
      "7";
  if (!pixels) {
    out += place_rows(drawn, y, x);
  } else {
    out += move_to(y, x);
    std::string image(drawn);
    // Our id, quietly (no replies to read among the keys), on the first chunk.
    if (mode == ImageMode::Kitty && image.rfind("\x1b_G", 0) == 0)
      image.insert(3, "i=" + std::to_string(id) + ",q=2,C=1,");
    out += image;
  }
  return out +
         "\x1b"
         "8";
}

std::string kitty_delete(unsigned id) { return "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(id) + "\x1b\\"; }

}  // namespace dt::term_image
