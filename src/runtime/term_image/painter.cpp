/*
 * Works out the least drawing that brings the terminal's pictures in line with the wanted ones.
 * plan() sorts `shown_` into pictures that can stand and pictures to take away, stores the new
 * view offset, then draws what is missing. `shown_`, `oy_` and `ox_` describe the terminal as the
 * last plan left it, so the caller must carry out each plan.
 */
#include "runtime/term_image/painter.h"

#include <algorithm>

#include "runtime/term_image/draw.h"

namespace dt::term_image {

namespace {

bool rows_meet(const ImagePlace& p, const std::vector<int>& rows, int oy) {
  return std::any_of(rows.begin(), rows.end(), [&](int y) { return y >= p.row + oy && y < p.row + oy + p.rows; });
}

}  // namespace

void Painter::set_mode(ImageMode mode, int cell_width, int cell_height) {
  mode_ = mode;
  // An unknown size, given as 0, keeps the size already held.
  if (cell_width > 0 && cell_height > 0) {
    cell_width_ = cell_width;
    cell_height_ = cell_height;
  }
}

void Painter::take_away(const Shown& s, Plan& plan) const {
  if (mode_ == ImageMode::Kitty) {
    plan.after = kitty_delete(s.id) + plan.after;
    return;
  }
  // `oy_` is still the offset the picture was drawn with, so this must run before plan() stores
  // the new one: two rows at row 3, drawn at offset 0, give rows 3 and 4 even if the view now
  // moves to -1.
  for (int r = 0; r < s.place.rows; ++r) plan.redraw_rows.push_back(oy_ + s.place.row + r);
}

Painter::Plan Painter::plan(const std::vector<ImagePlace>& want, int oy, int ox, bool redrawn,
                            const std::function<bool(const ImagePlace&)>& damaged, int lines) {
  Plan plan;
  const bool moved = oy != oy_ || ox != ox_;
  std::vector<Shown> kept;
  for (const Shown& s : shown_) {
    const bool wanted = std::find(want.begin(), want.end(), s.place) != want.end();
    if (wanted && !moved && !redrawn && !damaged(s.place)) {
      kept.push_back(s);
      continue;
    }
    // A full redraw already wrote the cells; kitty's images stand apart from them.
    if (!redrawn || mode_ == ImageMode::Kitty) take_away(s, plan);
  }
  oy_ = oy;
  ox_ = ox;
  // A row written again runs over every picture on it.
  std::vector<Shown> still;
  for (const Shown& s : kept) {
    // A picture dropped here but still wanted is drawn afresh below, under a new id.
    if (mode_ != ImageMode::Kitty && rows_meet(s.place, plan.redraw_rows, oy_)) continue;
    still.push_back(s);
  }
  shown_.clear();
  if (mode_ == ImageMode::Off) return plan;
  for (const ImagePlace& p : want) {
    const auto at = std::find_if(still.begin(), still.end(), [&](const Shown& s) { return s.place == p; });
    if (at != still.end()) {
      shown_.push_back(*at);
      continue;
    }
    // With 24 lines, 5 rows at row 20 end at 25 and are skipped, but fit at offset -1. A skipped
    // picture stays out of `shown_`, so the next plan tries it again.
    if (!p.picture || p.row + oy < 0 || p.row + oy + p.rows > lines) continue;
    Shown s{p, next_id_++};
    const CellBox box{p.row + oy, p.col + ox, p.rows, p.cols, cell_width_, cell_height_};
    plan.after += drawer_.draw(*p.picture, mode_, box, s.id);
    shown_.push_back(std::move(s));
  }
  return plan;
}

bool cells_changed(const CellGrid& a, const CellGrid& b, const ImagePlace& p) {
  for (int r = std::max(0, p.row); r < std::min(kScreenRows, p.row + p.rows); ++r)
    for (int c = std::max(0, p.col); c < std::min(kScreenCols, p.col + p.cols); ++c)
      if (!(a[r][c] == b[r][c])) return true;
  return false;
}

std::string Painter::forget() {
  std::string out;
  if (mode_ == ImageMode::Kitty)
    for (const Shown& s : shown_) out += kitty_delete(s.id);
  shown_.clear();
  return out;
}

}  // namespace dt::term_image
