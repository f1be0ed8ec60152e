#include "engine/tally_screen.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "engine/key_table.h"
#include "engine/read_fault.h"
#include "engine/type_ahead.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/paged_list.h"
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"
#include "runtime/value/format.h"

namespace dt {
namespace {

std::string fit(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

// The tally columns, window columns; the bar takes the last 12 cells.
constexpr int kGroupCol = 2, kGroupWidth = 20, kCountCol = 22, kInchesCol = 30, kValueCol = 40, kAverageCol = 55,
              kBarCol = 67, kBarCells = 12;
// The locator field: row 4 of the screen, as wide as the group column.
constexpr int kLocatorRow = 4, kLocatorCol = 11;
constexpr int kWatchHundredths = 20;  // how often the tally looks for other stations' writes

std::string tally_bar(int halves) {
  std::string s(static_cast<std::size_t>(halves / 2), '\xDB');
  if (halves % 2) s += '\xDD';
  return fit(s, kBarCells);
}

void show_tally_row(Window& w, int row, const TallyLine& l, std::int64_t largest, bool with_bar) {
  const std::int64_t inches = l.sums.empty() ? 0 : l.sums[0], value = l.sums.size() > 1 ? l.sums[1] : 0;
  w.show_text(row, kGroupCol, fit(l.group, kGroupWidth), kKeepAttr);
  w.show_text(row, kCountCol, format_grouped(l.count, 8, 8), kKeepAttr);
  w.show_text(row, kInchesCol, format_grouped(inches, 10, 9), kKeepAttr);
  const char sign = w.screen().style().money_sign;
  w.show_text(row, kValueCol, format_money(value, 15, 9, true, sign), kKeepAttr);
  w.show_text(row, kAverageCol, format_money(tally_average(l), 11, 6, true, sign), kKeepAttr);
  w.show_text(row, kBarCol, with_bar ? tally_bar(tally_bar_halves(l, largest, kBarCells)) : fit({}, kBarCells),
              kKeepAttr);
}

// A year's months added up; Enter on it lands on the year's first find.
TallyLine year_total(const std::vector<TallyLine>& months, int year) {
  TallyLine t;
  t.group = "Total of " + std::to_string(year);
  t.year = year;
  t.number = 13;  // a typed month past December finds it
  t.first = months.front().first;
  for (const TallyLine& m : months) tally_add(t, m);
  return t;
}

const char* order_name(TallyOrder o, const TallySpec& spec) {
  return o == TallyOrder::Group ? spec.heading : o == TallyOrder::Value ? "Total Value" : "Number of Finds";
}

// What the screens of one Ctrl+T share: a read fault shows its stop box once for all of them.
struct TallyRun {
  AppContext& ctx;
  RecordFile& file;
  void* buffer;
  const BrowseTally& tally;
  const ListArea& area;
  ReadFaults faults;
};

// One tally screen: the groups of one spec (and year).
class TallyPage {
 public:
  TallyPage(TallyRun& run, const TallySpec& spec, std::optional<int> year, FieldValue& land)
      : run_(run), spec_(spec), year_(year), land_(land) {}

  bool run() {
    t_ = read_tally(run_.ctx.store, run_.file, run_.buffer, spec_, year_, false);
    band_signs(t_, spec_, run_.ctx.style.money_sign);
    if (t_.code != 0) {
      run_.faults.check();
      return false;
    }
    const bool drills = spec_.drill != nullptr && run_.tally.drill_screen != nullptr;
    w_ = run_.ctx.screen->open(drills ? *run_.tally.drill_screen : *run_.tally.screen);
    w_.hide_cursor();
    std::string title = std::string("Tally of Treasures By ") + spec_.heading;
    if (year_) title += " of " + std::to_string(*year_);
    w_.show_text(2, 2, Screen::centre(title, 78), kKeepAttr);
    w_.show_text(5, kGroupCol, fit(spec_.heading, kGroupWidth), kKeepAttr);
    largest_ = tally_largest(t_.lines);
    show_tally_row(w_, 23, t_.whole, largest_, false);
    shown_order_ = tally_order(t_.lines, TallyOrder::Group);
    if (year_ && !t_.lines.empty()) subtotal_ = year_total(t_.lines, *year_);
    list_ = PagedList(run_.area.rows, static_cast<int>(t_.lines.size()) + (subtotal_ ? 1 : 0));
    (void)run_.file.changed();  // from the groups just read on
    while (end_ == End::None) step();
    return end_ == End::Chosen;
  }

 private:
  enum class End { None, Left, Chosen };

  // The months of a year end with the year's own row, whatever their order.
  TallyLine& line_at(int i) {
    const auto at = static_cast<std::size_t>(i);
    return at < shown_order_.size() ? t_.lines[shown_order_[at]] : *subtotal_;
  }
  bool is_subtotal(int i) const { return static_cast<std::size_t>(i) >= shown_order_.size(); }
  bool can_print() const { return run_.tally.print != nullptr; }

  // The page as it stands; false when a read of it failed (and was shown).
  bool draw() {
    const int shown = list_.shown(), top = list_.top();
    // A text group's shown text is its first find's: looked up for the rows on the page only.
    for (int n = 1; n <= shown; ++n) tally_label(run_.ctx.store, run_.file, run_.buffer, spec_, line_at(top + n - 1));
    if (run_.faults.check()) return false;
    list_.set_bar(run_.area.show(w_, shown, list_.bar(), [&](int n, int row) {
      show_tally_row(w_, row, line_at(top + n - 1), largest_, !is_subtotal(top + n - 1));
    }));
    w_.show_text(4, 50, fit(std::string("Order: ") + order_name(order_, spec_), 29), kKeepAttr);
    show_typed();
    run_.ctx.store.end_reads();
    return true;
  }

  // Another station's write: the groups read again from the kept tables (no pass over the
  // finds), the bar on the row it was on, on its group while that group is there.
  void look_for_writes() {
    if (typed_.empty() && run_.file.changed()) reload();
  }
  void reload() {
    TallyTable t = read_tally(run_.ctx.store, run_.file, run_.buffer, spec_, year_, false);
    if (t.code != 0) return;
    const std::optional<FieldValue> at = list_.size() > 0 ? std::optional(line_at(list_.at_bar()).first) : std::nullopt;
    const int bar = list_.bar();
    t_ = std::move(t);
    largest_ = tally_largest(t_.lines);
    show_tally_row(w_, 23, t_.whole, largest_, false);
    shown_order_ = tally_order(t_.lines, order_);
    subtotal_.reset();
    if (year_ && !t_.lines.empty()) subtotal_ = year_total(t_.lines, *year_);
    list_ = PagedList(run_.area.rows, static_cast<int>(t_.lines.size()) + (subtotal_ ? 1 : 0));
    int i = 0;
    while (at && i < list_.size() && !(line_at(i).first == *at)) ++i;
    if (at && i < list_.size()) {
      list_.show_entry(i - bar + 1);
      list_.set_bar(i - list_.top() + 1);
    }
    draw();
  }

  // Draws the page, waits for one key and does what it asks.
  void step() {
    if (!draw()) return leave();
    w_.clear_alerts();
    alert_keys(kKeys, *this, w_);
    if (list_.size() == 0) {  // nothing to point at: any key leaves
      run_.ctx.screen->read_key("TALLY");
      return leave();
    }
    {
      const Screen::Idle watch(
          *run_.ctx.screen, [this] { look_for_writes(); }, kWatchHundredths);
      w_.accept();
    }
    const int k = w_.keycode();
    if (w_.field() == 1 && k != key::CtrlEsc) {
      if (k == key::Esc) return leave();
      w_.select(2);
      return;
    }
    list_.set_bar(w_.bar());
    if (const auto* a = find_key(kKeys, *this, k, true)) return (this->*a->run)(k);
    if (is_typed_char(k) || k == key::Backspace) return on_typing(k);
    typed_.clear();
    if (const auto* a = find_key(kKeys, *this, k, false)) (this->*a->run)(k);
  }

  void leave() { end_ = End::Left; }
  void on_leave(int) { leave(); }
  void show_typed() { w_.show_text(kLocatorRow, kLocatorCol, fit(typed_, kGroupWidth), kKeepAttr); }

  void on_print(int) {
    std::vector<TallyLine> printed;
    for (int i = 0; i < list_.size(); ++i) {
      tally_label(run_.ctx.store, run_.file, run_.buffer, spec_, line_at(i));
      printed.push_back(line_at(i));
    }
    if (run_.faults.check()) return leave();
    run_.tally.print(run_.ctx, spec_, printed, t_.whole);
  }

  void on_typing(int k) {
    // The locator finds groups by their text: only in group order.
    if (order_ != TallyOrder::Group) {
      run_.ctx.screen->beep();
      return;
    }
    if (is_typed_char(k) && static_cast<int>(typed_.size()) < kGroupWidth) typed_.push_back(static_cast<char>(k));
    if (k == key::Backspace && !typed_.empty()) typed_.pop_back();
    show_typed();
    if (typing_goes_on(run_.ctx) || typed_.empty()) return;
    const int at = static_cast<int>(tally_locate(t_.lines, spec_, typed_));  // group order: positions agree
    // As in the browse: the found group on the top row unless the list ends first.
    list_.show_entry(at);
  }

  void on_order(int) {
    typed_.clear();
    order_ = order_ == TallyOrder::Group   ? TallyOrder::Value
             : order_ == TallyOrder::Value ? TallyOrder::Count
                                           : TallyOrder::Group;
    shown_order_ = tally_order(t_.lines, order_);
    list_.first();
  }

  void on_enter(int) {
    const TallyLine& l = line_at(list_.at_bar());
    if (spec_.drill) {
      if (TallyPage(run_, *spec_.drill, l.year, land_).run()) end_ = End::Chosen;
      else reload();  // the months saw the writes meanwhile, and said so to no one else
      return;
    }
    land_ = l.first;
    end_ = End::Chosen;
  }

  void on_down(int) { list_.line_down(); }
  void on_up(int) { list_.line_up(); }
  void on_page_down(int) { list_.page_down(); }
  void on_page_up(int) { list_.page_up(); }
  void on_first_page(int) { list_.first(); }
  void on_last_page(int) { list_.last(); }

 public:
  static constexpr RoomKey<TallyPage> kKeys[] = {
      {.key = key::Up, .what = "move the bar up", .run = &TallyPage::on_up},
      {.key = key::Down, .what = "move the bar down", .run = &TallyPage::on_down},
      {.key = key::PgUp, .what = "previous page", .run = &TallyPage::on_page_up},
      {.key = key::PgDn, .what = "next page", .run = &TallyPage::on_page_down},
      {.key = key::CtrlPgUp, .what = "first page", .run = &TallyPage::on_first_page},
      {.key = key::CtrlPgDn, .what = "last page", .run = &TallyPage::on_last_page},
      {.key = key::Tab,
       .what = "order by group, by total value or by number of finds",
       .run = &TallyPage::on_order,
       .anywhere = true},
      {.key = kTypingKey, .what = "jump to the first group at or after what you type (in group order)"},
      {.key = key::Enter,
       .what = "back to the list on the group's first find (a year: its months)",
       .run = &TallyPage::on_enter},
      {.key = key::CtrlP,
       .what = "print the tally as shown",
       .run = &TallyPage::on_print,
       .anywhere = true,
       .enabled = &TallyPage::can_print},
      {.key = key::Esc, .what = "back to the list"},
      {.key = key::CtrlEsc, .what = "back to the list at once", .run = &TallyPage::on_leave, .anywhere = true},
  };

 private:
  TallyRun& run_;
  const TallySpec& spec_;
  const std::optional<int> year_;
  FieldValue& land_;
  TallyTable t_;
  Window w_;
  std::int64_t largest_ = 0;
  std::vector<std::size_t> shown_order_;
  std::optional<TallyLine> subtotal_;
  TallyOrder order_ = TallyOrder::Group;
  PagedList list_{1};
  std::string typed_;
  End end_ = End::None;
};

constexpr auto kTallyDocs = key_docs(TallyPage::kKeys);

}  // namespace

std::span<const KeyDoc> tally_keys() { return kTallyDocs; }

bool run_tally_screen(AppContext& ctx, RecordFile& file, void* buffer, const BrowseTally& tally, const ListArea& area,
                      FieldValue& land) {
  if (!tally.spec || !tally.screen) return false;
  TallyRun run{ctx, file, buffer, tally, area, ReadFaults(ctx)};
  return TallyPage(run, *tally.spec, std::nullopt, land).run();
}

}  // namespace dt
