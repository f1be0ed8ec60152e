/*
 * Shows how many finds lie in each cell of a zoomable map and lists the records of the cell under
 * the cursor. MapRoom settles a starting point, then repeats step: draw reads the counts for the
 * visible cells, a key is awaited, and its entry in kKeys runs a handler. The movement and zoom
 * handlers change only the cursor, the zoom and the origin, which the next draw turns into a
 * picture. draw also leaves the cursor cell's count in here_, which on_enter relies on. A read
 * fault while drawing ends the loop through leave_.
 */
#include "engine/map_screen.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "engine/browse.h"
#include "engine/read_fault.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"

namespace dt {
namespace {

// The map's cells: window rows 2-21, columns 2-79; the scale and the cell's count on row 23,
// the cursor's position on row 24.
constexpr int kTop = 2, kLeft = 2, kRows = 20, kCols = 78;
constexpr int kInfoRow = 23, kWhereRow = 24;
constexpr int kScaleCol = 2, kScaleWidth = 22, kNorthCol = 26, kCountCol = 31, kCountWidth = 24;
constexpr int kOpenZoom = 22;  // a field or two across
constexpr int kBusiestZoom = kMapMinZoom;
// Half a second, in hundredths.
constexpr int kWatchHundredths = 50;
constexpr int kCursorAttr = 0x70;

constexpr Element kMapEls[] = {
    box(1, 1, 22, 80),
    text(1, 33, " Map of Finds "),
    text(kInfoRow, kNorthCol, "\x18N", 0x1E),
    text(kInfoRow, 57, "+ -", 0x1E),
    text(kInfoRow, 60, " Zoom", 0x1B),
    text(kInfoRow, 66, "ENTER").for_key(key::Enter),
    text(kInfoRow, 71, " List", 0x1B).for_key(key::Enter),
    text(kWhereRow, 66, "ESC").for_key(key::Esc),
    text(kWhereRow, 69, " Go Back", 0x1B).for_key(key::Esc),
};
constexpr ScreenDef kMapScreen = window(24, 80, 0x1F, kMapEls).at(1, 1).with_help("MAP");

// Pads with blanks or cuts to exactly `width`, so that a shorter text wipes out the longer one
// shown before it. A negative width gives an empty text.
std::string fit(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

class MapRoom {
 public:
  MapRoom(AppContext& ctx, const MapDef& def, std::optional<MapPoint> centre)
      : ctx_(ctx), def_(def), file_(ctx.*def.file), start_(centre), faults_(ctx) {}

  void run() {
    // The search comes before the window is opened, so a read fault here ends the run with no map
    // shown. An empty result without a fault means that there is nothing to open on.
    if (!start_) start_ = busiest();
    if (faults_.seen()) return;
    w_ = ctx_.screen->open(kMapScreen);
    w_.hide_cursor();
    if (!start_) {
      w_.show_text(kTop + kRows / 2, kLeft, Screen::centre("No find has a position yet", kCols), kKeepAttr);
      ctx_.screen->read_key("MAP");
      return;
    }
    go_to(*start_);
    while (!leave_) step();
  }

 private:
  // The centre of the busiest cell of the coarsest map, where a record without a position opens it.
  std::optional<MapPoint> busiest() {
    // The grid at zoom z is 2^z columns wide and half as many rows high, hence side - 1 for the
    // last column and side / 2 - 1 for the last row.
    const std::int64_t side = std::int64_t{1} << kBusiestZoom;
    const std::vector<MapCount> cells = file_.map_counts({kBusiestZoom, 0, 0, side - 1, side / 2 - 1});
    if (faults_.check() || cells.empty()) return std::nullopt;
    // Of several cells with the same highest count, the first one returned wins.
    const auto most = std::max_element(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.n < b.n; });
    return map_cell_centre({most->x, most->y}, kBusiestZoom);
  }

  void go_to(MapPoint p) {
    cursor_ = map_cell(p, zoom_);
    centre_view();
  }
  // Puts the cursor 39 columns and 10 rows into the window. The origin is not held to the grid, so
  // near an edge it can be negative; only the cursor is kept in range.
  void centre_view() { origin_ = {cursor_.x - kCols / 2, cursor_.y - kRows / 2}; }

  void draw() {
    MapCounts counts{origin_, kCols, kRows, std::vector<std::int64_t>(kCols * kRows)};
    // Both corners belong to the rectangle, so the last column is the origin's plus 77, not plus
    // 78.
    const std::vector<MapCount> cells =
        file_.map_counts({zoom_, origin_.x, origin_.y, origin_.x + kCols - 1, origin_.y + kRows - 1});
    if (faults_.check()) {
      leave_ = true;
      return;
    }
    // A cell outside the window is dropped, because its offset would not be a valid place in the
    // 78 by 20 counts.
    for (const MapCount& c : cells)
      if (c.x >= origin_.x && c.x < origin_.x + kCols && c.y >= origin_.y && c.y < origin_.y + kRows)
        counts.at(static_cast<int>(c.x - origin_.x), static_cast<int>(c.y - origin_.y)) = c.n;
    const std::vector<std::string> rows = map_rows(counts);
    for (int r = 0; r < kRows; ++r) w_.show_text(kTop + r, kLeft, rows[static_cast<std::size_t>(r)], kKeepAttr);
    const int cc = static_cast<int>(cursor_.x - origin_.x), cr = static_cast<int>(cursor_.y - origin_.y);
    // The cursor's cell is written a second time, one character in the bar's colours, over the row
    // just shown.
    w_.show_text(kTop + cr, kLeft + cc, rows[static_cast<std::size_t>(cr)].substr(static_cast<std::size_t>(cc), 1),
                 kCursorAttr);
    here_ = counts.at(cc, cr);
    const MapPoint at = map_cell_centre(cursor_, zoom_);
    // A column's width in metres depends on the latitude, so the scale is worked out anew for the
    // cursor's position at each drawing. The bar is given 16 columns of the 22 that are padded.
    w_.show_text(kInfoRow, kScaleCol,
                 fit(map_scale_bar(map_column_metres(at.lat, zoom_), kScaleWidth - 6), kScaleWidth), kKeepAttr);
    const std::string count = here_ == 0   ? "No finds here"
                              : here_ == 1 ? "1 find here"
                                           : std::to_string(here_) + " finds here";
    w_.show_text(kInfoRow, kCountCol, fit(count, kCountWidth), kKeepAttr);
    std::string where = map_decimal_text(at);
    if (def_.grid_text) where += "   " + def_.grid_text(at);
    w_.show_text(kWhereRow, 2, fit(where, 62), kKeepAttr);
    w_.place_cursor(kTop + cr, kLeft + cc);
    // The reads for this drawing are finished before the wait for a key, which can last any length
    // of time.
    ctx_.store.end_reads();
  }

  void step() {
    draw();
    if (leave_) return;
    int k = 0;
    {
      // The watch lives only in this block: while the key is awaited it redraws when the file has
      // changed, and it is gone before a handler runs.
      const Screen::Idle watch(
          *ctx_.screen,
          [this] {
            if (file_.changed()) draw();
          },
          kWatchHundredths);
      k = ctx_.screen->read_key("MAP");
    }
    // The first entry with this key and a handler ends the step. The two unshifted forms below
    // have no entries of their own; the words for + and - mention them.
    for (const RoomKey<MapRoom>& e : kKeys)
      if (e.key == k && e.run) return (this->*e.run)(k);
    if (k == '=') on_zoom_in(k);  // + without Shift
    else if (k == '_') on_zoom_out(k);
  }

  void move(int dx, int dy) {
    cursor_.x += dx;
    // North and south stop at the edge rows: at zoom 22 the row stays within 0 to 2097151.
    cursor_.y = std::clamp<std::int64_t>(cursor_.y + dy, 0, (std::int64_t{1} << (zoom_ - 1)) - 1);
    // The width is added first because % of a negative number stays negative. At zoom 22, a step
    // west from column 0 gives -1 + 4194304, so the cursor lands on column 4194303.
    cursor_.x = (cursor_.x + (std::int64_t{1} << zoom_)) % (std::int64_t{1} << zoom_);  // round the world
    const std::int64_t cx = cursor_.x - origin_.x, cy = cursor_.y - origin_.y;
    // The view stays put while the cursor is inside it and is centred again once the cursor
    // leaves, which also covers the jump round the world.
    if (cx < 0 || cx >= kCols || cy < 0 || cy >= kRows) centre_view();
  }
  void on_left(int) { move(-1, 0); }
  void on_right(int) { move(1, 0); }
  void on_up(int) { move(0, -1); }
  void on_down(int) { move(0, 1); }
  void zoom_to(int z) {
    if (z < kMapMinZoom || z > kMapMaxZoom) return ctx_.screen->beep();
    // The position must be taken while zoom_ still has the old value, since cell numbers mean
    // something else at another zoom. The new view is then centred on that position.
    const MapPoint at = map_cell_centre(cursor_, zoom_);
    zoom_ = z;
    go_to(at);
  }
  void on_zoom_in(int) { zoom_to(zoom_ + 1); }
  void on_zoom_out(int) { zoom_to(zoom_ - 1); }
  void on_home(int) {
    if (start_) go_to(*start_);
  }
  void on_leave(int) { leave_ = true; }

  void on_enter(int) {
    // here_ is the count from the latest drawing, so an empty cell is refused without reading the
    // file.
    if (here_ == 0) return ctx_.screen->beep();
    std::vector<std::int64_t> recnos = file_.map_records({zoom_, cursor_.x, cursor_.y, cursor_.x, cursor_.y});
    if (faults_.check() || recnos.empty()) return;
    // The file is narrowed to these records through a pointer to the local list, so the pick is
    // taken off again below, before the list goes away.
    file_.pick(&recnos);
    if (faults_.check()) return;
    // The list opens at its first entry: no record current, the lowest key value.
    file_.clear(ClearMode::Lowest);
    file_.get(0L);
    // Its Enter opens the find, whatever list the map came from.
    const std::int16_t saved = std::exchange(ctx_.ACTION_CODE, Action::Done);
    run_browse(ctx_, *def_.list);
    ctx_.ACTION_CODE = saved;
    file_.pick(nullptr);
    faults_.reset();
  }

 public:
  static constexpr RoomKey<MapRoom> kKeys[] = {
      {.key = key::Up, .what = "move the cursor north", .run = &MapRoom::on_up},
      {.key = key::Down, .what = "move the cursor south", .run = &MapRoom::on_down},
      {.key = key::Left, .what = "move the cursor west", .run = &MapRoom::on_left},
      {.key = key::Right, .what = "move the cursor east", .run = &MapRoom::on_right},
      {.key = '+', .what = "zoom in (= does too), down to a few metres across", .run = &MapRoom::on_zoom_in},
      {.key = '-', .what = "zoom out (_ does too), up to a county across", .run = &MapRoom::on_zoom_out},
      {.key = key::Home, .what = "back to the find the map opened on", .run = &MapRoom::on_home},
      {.key = key::Enter,
       .what = "list the finds of the cursor's cell (Enter there opens one)",
       .run = &MapRoom::on_enter},
      {.key = key::Esc, .what = "back to the list", .run = &MapRoom::on_leave},
      {.key = key::CtrlEsc, .what = "back to the list at once", .run = &MapRoom::on_leave},
  };

 private:
  AppContext& ctx_;
  const MapDef& def_;
  RecordFile& file_;
  // Given by the caller or found by busiest(); Home returns here.
  std::optional<MapPoint> start_;
  ReadFaults faults_;
  Window w_;
  int zoom_ = kOpenZoom;
  // Both are cells at the current zoom_: the cursor's own and the window's top left one.
  MapCellAt cursor_, origin_;
  std::int64_t here_ = 0;
  bool leave_ = false;
};

constexpr auto kMapDocs = key_docs(MapRoom::kKeys);

}  // namespace

std::span<const KeyDoc> map_keys() { return kMapDocs; }

void run_map(AppContext& ctx, const MapDef& def, std::optional<MapPoint> centre) { MapRoom(ctx, def, centre).run(); }

}  // namespace dt
