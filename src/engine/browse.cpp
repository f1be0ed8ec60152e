#include "engine/browse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "engine/read_fault.h"
#include "engine/tally.h"
#include "engine/undo.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"
#include "runtime/value/decimal.h"
#include "runtime/value/format.h"
#include "runtime/value/picture.h"

namespace dt {
namespace {

bool is_char(int k) { return k >= 32 && k <= 254; }

std::string fit(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

struct PageRow {
  long recno = 0;
  Row row;
};

class Browse {
 public:
  Browse(AppContext& ctx, const BrowseDef& def)
      : ctx_(ctx), def_(def), file_(ctx.*def.file), fdef_(file_.def()), buf_(file_.buffer()) {
    key_field_ = def.key->components[0];
    memo_ = fdef_.memo_field();
    for (const BrowseColumn& c : def.columns) col_fields_.push_back(fdef_.field_index(c.field));
    for (const BrowseTotal& t : def.totals) total_fields_.push_back(t.field ? fdef_.field_index(t.field) : -1);
    totals_.assign(def.totals.size(), 0);
    int inputs = 0;
    for (const Element& e : def.screen->elements) {
      if (!e.input()) continue;
      ++inputs;
      if (e.kind == Element::PointBar) {
        table_field_ = inputs;
        top_ = e.row;
        left_ = e.col;
        width_ = e.width;
        rows_ = e.occurrences;
        step_ = e.step;
        break;
      }
    }
  }

  void run() {
    // A page shows no memo; the record a form opens on is read again by number, memo and all.
    WithoutMemo skip(file_);
    saved_action_ = ctx_.ACTION_CODE;
    w_ = ctx_.screen->open(*def_.screen);
    w_.hide_cursor();
    if (!def_.results) totals_pass();
    if (saved_action_ == Action::Lookup && !fault_) {
      target_ = file_.pointer();
      page_at_record();
    } else if (!fault_) {
      bar_ = 1;
      first_page();
    }
    if (fault_) return;  // shown; the browse closes rather than show an empty page or add
    if (def_.results) {
      ctx_.screen->present();  // the first page before the count of all the matches
      totals_pass();
      if (fault_) return;
    }
    records_exist_ = true;
    main_loop();
    page_.clear();
    ctx_.ACTION_CODE = selected_ ? std::int16_t{Action::Done} : saved_action_;
  }

 private:
  // --- totals -----------------------------------------------------------------------------

  void totals_pass() {
    if (def_.totals.empty()) return;
    std::vector<const char*> labels;
    for (const BrowseTotal& t : def_.totals)
      if (t.field) labels.push_back(t.field);
    const Totals t = file_.totals(std::span<const char* const>(labels));
    if (faulted()) return;
    file_.end_pass();
    std::size_t next = 0;
    for (std::size_t i = 0; i < def_.totals.size(); ++i)
      totals_[i] = def_.totals[i].field ? (next < t.sums.size() ? t.sums[next++] : 0) : t.count;
  }

  // Adds (sign +1) or takes away (-1) one record's values.
  void count_in(const Row& row, int sign) {
    if (def_.results) {
      recount_ = true;
      return;
    }
    for (std::size_t i = 0; i < totals_.size(); ++i)
      totals_[i] += sign * (total_fields_[i] < 0 ? 1 : row[static_cast<std::size_t>(total_fields_[i])].num);
  }

  // Reads a written record back by number and counts it in; the form's word that it wrote
  // is all we take from it.
  void count_written(long recno) {
    if (def_.results) recount_ = true;
    if (totals_.empty() || recno <= 0 || def_.results) return;
    file_.get(recno);
    if (ctx_.store.errorcode() == 0) count_in(row_from_buffer(fdef_, buf_), +1);
  }

  void show_totals() {
    for (std::size_t i = 0; i < totals_.size(); ++i) {
      const BrowseTotal& t = def_.totals[i];
      const int places = t.field ? fdef_.fields[static_cast<std::size_t>(total_fields_[i])].places : 0;
      w_.show_text(t.row, t.col, format_picture(t.pic, totals_[i], places), kKeepAttr);
    }
  }

  // --- page table and rows --------------------------------------------------------------

  int count() const { return static_cast<int>(page_.size()); }

  bool read_entry(int n) {
    if (n < 1 || n > count()) return false;
    work_ = page_[static_cast<std::size_t>(n - 1)];
    return true;
  }

  void copy_record_to_row() {
    work_.row = row_from_buffer(fdef_, buf_);
    if (memo_ >= 0) work_.row[static_cast<std::size_t>(memo_)].text.clear();
    work_.recno = file_.pointer();
  }
  void copy_row_to_record() { row_to_buffer(fdef_, work_.row, buf_); }

  int row_of(int occurrence) const { return top_ + (occurrence - 1) * step_; }

  void show_row() { show_row(work_, bar_); }
  void show_row(const PageRow& r, int occurrence) {
    for (std::size_t i = 0; i < def_.columns.size(); ++i) {
      const BrowseColumn& c = def_.columns[i];
      const auto f = static_cast<std::size_t>(col_fields_[i]);
      const FieldValue& v = r.row[f];
      const std::string shown =
          c.pic.kind == Picture::Text ? fit(v.text, c.pic.width) : format_picture(c.pic, v.num, fdef_.fields[f].places);
      w_.show_text(row_of(occurrence), c.col, shown, kKeepAttr);
    }
  }

  bool get_highlighted() {
    if (!read_entry(bar_)) return false;
    file_.get(work_.recno);
    faulted();
    return ctx_.store.errorcode() == 0;
  }

  // A read that failed (not the end of the file) shows the stop box, once per key; the key's
  // operation then puts the page back as it was (guarded()).
  bool faulted() {
    if (!read_failed(ctx_.store)) return false;
    if (!fault_) stop_on_read_fault(ctx_);
    fault_ = true;
    return true;
  }
  template <class Op>
  void guarded(Op op) {
    const std::vector<PageRow> page = page_;
    const int bar = bar_;
    fault_ = false;
    op();
    if (fault_) {
      page_ = page;
      bar_ = bar;
      target_ = 0;
      show_page();
    }
    fault_ = false;
  }

  bool next_row() {
    file_.next();
    if (ctx_.store.errorcode() != 0) {
      faulted();
      return false;
    }
    copy_record_to_row();
    if (count() == rows_) page_.erase(page_.begin());
    page_.push_back(work_);
    return true;
  }

  bool previous_row() {
    file_.previous();
    if (ctx_.store.errorcode() != 0) {
      faulted();
      return false;
    }
    copy_record_to_row();
    if (count() == rows_) page_.pop_back();
    page_.insert(page_.begin(), work_);
    return true;
  }

  // The next forward read returns the find after the last row: one seek past its key value
  // and record number, whether or not the row's own find is still there.
  void position_after_last_row() {
    read_entry(count());
    copy_row_to_record();
    file_.set_at(*def_.key, work_.recno + 1);
  }

  // The next backward read returns the find before the first row.
  void position_at_first_row() {
    read_entry(1);
    copy_row_to_record();
    const long r = work_.recno;
    if (r > 1) {
      file_.set_at(*def_.key, r - 1);
      return;
    }
    file_.set_at(*def_.key, r);
    file_.previous();  // the row's own find, or the one before it when it is gone
    if (ctx_.store.errorcode() == 0 && file_.pointer() != r) file_.set_at(*def_.key, file_.pointer() + 1);
  }

  void first_page() {
    page_.clear();
    file_.set(*def_.key);
    for (int i = 0; i < rows_; ++i)
      if (!next_row()) break;
    bar_ = 1;
    show_page();
  }

  void last_page() {
    const int bar = bar_;
    page_.clear();
    file_.set(*def_.key);
    for (int i = 0; i < rows_; ++i)
      if (!previous_row()) break;
    bar_ = bar;
    show_page();
  }

  // Builds the page around the target record (0: the first entry at or after the key value
  // in the record buffer).
  void page_at_record() {
    if (target_ > 0) {
      file_.get(target_);  // the key value to position at is the target's own
      if (faulted()) return;
      if (ctx_.store.errorcode() != 0) target_ = 0;
    }
    if (target_ <= 0) {
      page_at_key_value();
      return;
    }
    file_.set_at(*def_.key, target_);
    page_.clear();
    fill_forward();
  }

  // Builds the page around the first entry at or after the key value in the record buffer.
  void page_at_key_value() {
    file_.set_at(*def_.key);
    file_.next();
    if (faulted()) return;
    if (ctx_.store.errorcode() != 0) {  // after every entry: the last one is the nearest
      file_.set(*def_.key);
      file_.previous();
      if (faulted()) return;
      if (ctx_.store.errorcode() != 0) {
        page_.clear();
        show_page();
        return;
      }
    }
    target_ = file_.pointer();
    file_.set_at(*def_.key, target_);
    page_.clear();
    fill_forward();
  }

  void refill_from_top() {
    read_entry(1);
    copy_row_to_record();
    file_.set_at(*def_.key, work_.recno);
    page_.clear();
    fill_forward();
  }

  void fill_forward() {
    const bool was_empty = page_.empty();
    for (int i = 0; i < rows_; ++i) {
      if (next_row()) continue;
      if (was_empty) {
        last_page();
        return;
      }
      break;
    }
    show_page();
  }

  void show_page() {
    int bar = bar_;
    for (int n = 1; n <= count(); ++n) {
      const PageRow& r = page_[static_cast<std::size_t>(n - 1)];
      show_row(r, n);
      if (r.recno == target_) bar = n;
    }
    for (int n = count() + 1; n <= rows_; ++n) w_.blank(row_of(n), left_, 1, width_);
    // The bar never rests below the last row, so Enter and Del always act on a shown find.
    bar_ = std::clamp(bar, 1, std::max(1, count()));
    target_ = 0;
    file_.clear();
    sync_bar();
  }

  void sync_bar() {
    w_.set_rows(count());
    w_.set_bar(bar_);
  }

  // --- locator --------------------------------------------------------------------------

  bool has_locator() const { return def_.locator.kind != LocatorKind::None; }

  void show_locator() {
    w_.show_text(def_.locator.row, def_.locator.col, fit(loc_text_, def_.locator.width), kKeepAttr);
  }

  void locator_edit(int k) {
    if (is_char(k)) {
      if (static_cast<int>(loc_text_.size()) < def_.locator.width) loc_text_.push_back(static_cast<char>(k));
    } else if (k == key::Backspace) {
      if (!loc_text_.empty()) loc_text_.pop_back();
    } else {
      loc_text_.clear();
    }
    show_locator();
    w_.place_cursor(def_.locator.row, def_.locator.col + static_cast<int>(loc_text_.size()));
  }

  // The buffer holds the typed value in the key's first component and the lowest values
  // in the others, so the search lands on the first entry at or after the typed value
  // whatever a form left in the buffer.
  void set_locator_value() {
    clear_buffer(fdef_, buf_, ClearMode::Lowest);
    Row r = row_from_buffer(fdef_, buf_);
    FieldValue& v = r[static_cast<std::size_t>(key_field_)];
    const FieldDef& f = fdef_.fields[static_cast<std::size_t>(key_field_)];
    std::string t = loc_text_;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    switch (def_.locator.kind) {
      case LocatorKind::Text: v.text = t; break;
      case LocatorKind::Date: v.num = parse_date(t, ctx_.screen->today()).value_or(0); break;
      case LocatorKind::Number: v.num = parse_number(t, f.places, std::max(1, f.digits - f.places)).value_or(0); break;
      case LocatorKind::None: break;
    }
    row_to_buffer(fdef_, r, buf_);
  }

  // Waits up to half a second for the next key; true when it goes on editing the locator,
  // so the search waits for it.
  bool typing_on() {
    Screen& s = *ctx_.screen;
    ctx_.store.end_reads();
    const std::int32_t start = s.clock();
    while (!s.key_waiting()) {
      const std::int32_t now = s.clock();
      if (now > start + 50 || now < start) break;
      s.wait_key(start + 51 - now);
    }
    if (!s.key_waiting()) return false;
    const int next = s.peek_key();
    return is_char(next) || next == key::Backspace;
  }

  void search() {
    set_locator_value();
    page_at_key_value();
  }

  // --- the key table --------------------------------------------------------------------

  void call_form(std::int16_t action) {
    ctx_.ACTION_CODE = action;
    def_.form(ctx_);
  }
  bool written() const { return ctx_.ACTION_CODE == Action::Done; }

  void prefill() {
    if (saved_action_ == Action::Lookup && def_.prefill) def_.prefill(ctx_);
  }

  void on_insert(int) {
    file_.clear();
    prefill();
    file_.get(0L);
    call_form(Action::Add);
    if (!written()) return;
    target_ = file_.pointer();
    count_written(target_);
    page_at_record();
  }

  void on_enter(int k) {
    const bool ok = get_highlighted();
    if (fault_) return;
    if (saved_action_ == Action::Lookup && k == key::Enter) {
      if (ok) {
        selected_ = true;
        leave_ = true;
      } else {
        refill_from_top();  // gone meanwhile: never hand back a record that is not there
      }
      return;
    }
    if (!ok) return;
    const Row old = row_from_buffer(fdef_, buf_);
    call_form(Action::Change);
    if (!written()) return;
    count_in(old, -1);
    target_ = file_.pointer();
    count_written(target_);
    page_at_record();
  }

  void on_delete(int) {
    if (!get_highlighted()) return;
    const Row old = row_from_buffer(fdef_, buf_);
    call_form(Action::Delete);
    if (!written()) return;
    count_in(old, -1);
    const int bar = bar_;
    refill_from_top();
    bar_ = std::min(bar, std::max(1, count()));
    sync_bar();
  }

  void on_down(int) {
    position_after_last_row();
    const int before = count();
    if (!next_row()) return;
    if (count() == before) {
      w_.scroll(top_, left_, rows_ * step_, width_, step_);
      read_entry(count());
      bar_ = count();
      show_row();
      file_.clear();
      sync_bar();
    } else {
      bar_ = count();
      show_page();
    }
  }

  void on_up(int) {
    position_at_first_row();
    const int before = count();
    if (!previous_row()) return;
    if (count() == before) {
      w_.scroll(top_, left_, rows_ * step_, width_, -step_);
      read_entry(1);
      bar_ = 1;
      show_row();
      file_.clear();
      sync_bar();
    } else {
      bar_ = 1;
      show_page();
    }
  }

  void on_page_down(int) {
    position_after_last_row();
    fill_forward();
  }

  void on_page_up(int) {
    position_at_first_row();
    for (int i = 0; i < rows_; ++i)
      if (!previous_row()) break;
    show_page();
  }

  void on_last_page(int) {
    last_page();
    bar_ = count();
    sync_bar();
  }

  void on_first_page(int) {
    first_page();
    bar_ = 1;
    sync_bar();
  }

  struct KeyAction {
    int key;
    void (Browse::*run)(int k);
  };
  static constexpr KeyAction kKeyTable[] = {
      {key::Ins, &Browse::on_insert},          {key::Enter, &Browse::on_enter}, {key::CtrlEnter, &Browse::on_enter},
      {key::Del, &Browse::on_delete},          {key::Down, &Browse::on_down},   {key::PgDn, &Browse::on_page_down},
      {key::CtrlPgDn, &Browse::on_last_page},  {key::Up, &Browse::on_up},       {key::PgUp, &Browse::on_page_up},
      {key::CtrlPgUp, &Browse::on_first_page},
  };

  void automatic_add() {
    file_.clear();
    w_.update();
    prefill();
    file_.get(0L);
    call_form(Action::Add);
    if (written()) {
      target_ = file_.pointer();
      count_written(target_);
    }
    first_page();
    if (page_.empty()) {
      records_exist_ = false;
      w_.select(1);
    }
  }

  void table_key(int k) {
    bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
    if (page_.empty()) {
      if (def_.results) {
        leave_ = true;
        return;
      }
      automatic_add();
      return;
    }
    if (has_locator()) {
      locator_edit(k);
      // Only a key that edited the locator waits for the next one: every other key acts at
      // once, and characters typed after it start their own search.
      if (is_char(k) || k == key::Backspace) {
        if (typing_on()) return;
        if (!loc_text_.empty()) guarded([&] { search(); });
      }
    }
    for (const KeyAction& a : kKeyTable)
      if (a.key == k) {
        guarded([&] { (this->*a.run)(k); });
        return;
      }
  }

  // --- the tally: the groups as rows of the same table --------------------------------------

  // The tally columns, window columns; the bar takes the last 12 cells.
  static constexpr int kGroupCol = 2, kGroupWidth = 20, kCountCol = 22, kInchesCol = 30, kValueCol = 40,
                       kAverageCol = 55, kBarCol = 67, kBarCells = 12;

  static std::string tally_bar(int halves) {
    std::string s(static_cast<std::size_t>(halves / 2), '\xDB');
    if (halves % 2) s += '\xDD';
    return fit(s, kBarCells);
  }

  void show_tally_row(Window& w, int row, const TallyLine& l, std::int64_t largest, bool with_bar) {
    const std::int64_t inches = l.sums.empty() ? 0 : l.sums[0], value = l.sums.size() > 1 ? l.sums[1] : 0;
    w.show_text(row, kGroupCol, fit(l.group, kGroupWidth), kKeepAttr);
    w.show_text(row, kCountCol, format_grouped(l.count, 8, 8), kKeepAttr);
    w.show_text(row, kInchesCol, format_grouped(inches, 10, 9), kKeepAttr);
    w.show_text(row, kValueCol, format_money(value, 15, 9, true), kKeepAttr);
    w.show_text(row, kAverageCol, format_money(tally_average(l), 11, 6, true), kKeepAttr);
    w.show_text(row, kBarCol, with_bar ? tally_bar(tally_bar_halves(l, largest, kBarCells)) : fit({}, kBarCells),
                kKeepAttr);
  }

  static const char* order_name(TallyOrder o, const TallySpec& spec) {
    return o == TallyOrder::Group ? spec.heading : o == TallyOrder::Value ? "Total Value" : "Number of Finds";
  }

  void on_tally() {
    if (!def_.tally.spec || !def_.tally.screen) return;
    FieldValue land;
    fault_ = false;
    const bool landed = run_tally(*def_.tally.spec, std::nullopt, land);
    fault_ = false;
    if (!landed) return;
    // The browse moves to the group's first entry, as the locator would.
    guarded([&] {
      clear_buffer(fdef_, buf_, ClearMode::Lowest);
      Row r = row_from_buffer(fdef_, buf_);
      r[static_cast<std::size_t>(key_field_)] = land;
      row_to_buffer(fdef_, r, buf_);
      page_at_key_value();
    });
    loc_text_.clear();
    if (has_locator()) show_locator();
  }

  // One tally screen (a year's months open another over it); true when Enter chose a group,
  // whose first entry's key value is then in `land`.
  bool run_tally(const TallySpec& spec, std::optional<int> year, FieldValue& land) {
    TallyTable t = read_tally(ctx_.store, file_, buf_, spec, year, false);
    if (t.code != 0) {
      faulted();
      return false;
    }
    Window w = ctx_.screen->open(*def_.tally.screen);
    w.hide_cursor();
    std::string title = std::string("Tally of Treasures By ") + spec.heading;
    if (year) title += " of " + std::to_string(*year);
    w.show_text(2, 2, Screen::centre(title, 78), kKeepAttr);
    w.show_text(5, kGroupCol, fit(spec.heading, kGroupWidth), kKeepAttr);
    const std::int64_t largest = tally_largest(t.lines);
    show_tally_row(w, 23, t.whole, largest, false);
    std::vector<TallyLine>& lines = t.lines;
    std::vector<std::size_t> shown_order = tally_order(lines, TallyOrder::Group);
    auto line_at = [&](int i) -> TallyLine& { return lines[shown_order[static_cast<std::size_t>(i)]]; };
    TallyOrder order = TallyOrder::Group;
    const int size = static_cast<int>(lines.size());
    int top = 0, bar = 1;
    std::string typed;
    const BrowseLocator loc = tally_locator();
    for (;;) {
      const int shown = std::min(rows_, size - top);
      // A text group's shown text is its first find's: looked up for the rows on the page only.
      for (int n = 1; n <= shown; ++n) tally_label(ctx_.store, file_, buf_, spec, line_at(top + n - 1));
      if (faulted()) return false;
      for (int n = 1; n <= rows_; ++n) {
        if (n <= shown) show_tally_row(w, row_of(n), line_at(top + n - 1), largest, true);
        else w.blank(row_of(n), left_, 1, width_);
      }
      w.show_text(4, 50, fit(std::string("Order: ") + order_name(order, spec), 29), kKeepAttr);
      w.show_text(loc.row, loc.col, fit(typed, loc.width), kKeepAttr);
      bar = std::clamp(bar, 1, std::max(1, shown));
      w.set_rows(shown);
      w.set_bar(bar);
      w.clear_alerts();
      w.alert(key::CtrlEsc);
      w.alert(key::Tab);
      if (def_.tally.print) w.alert(key::CtrlP);
      ctx_.store.end_reads();
      if (size == 0) {  // nothing to point at: any key leaves
        ctx_.screen->read_key("TALLY");
        return false;
      }
      w.accept();
      const int k = w.keycode();
      if (k == key::CtrlEsc) return false;
      if (w.field() == 1) {
        if (k == key::Esc) return false;
        w.select(2);
        continue;
      }
      bar = std::clamp(w.bar(), 1, std::max(1, shown));
      if (k == key::CtrlP && def_.tally.print) {
        std::vector<TallyLine> printed;
        for (int i = 0; i < size; ++i) {
          tally_label(ctx_.store, file_, buf_, spec, line_at(i));
          printed.push_back(line_at(i));
        }
        if (faulted()) return false;
        def_.tally.print(ctx_, spec, printed, t.whole);
        continue;
      }
      if (is_char(k) || k == key::Backspace) {
        // The locator finds groups by their text: only in group order.
        if (order != TallyOrder::Group) {
          ctx_.screen->beep();
          continue;
        }
        if (is_char(k) && static_cast<int>(typed.size()) < loc.width) typed.push_back(static_cast<char>(k));
        if (k == key::Backspace && !typed.empty()) typed.pop_back();
        w.show_text(loc.row, loc.col, fit(typed, loc.width), kKeepAttr);
        if (typing_on() || typed.empty()) continue;
        const int at = static_cast<int>(tally_locate(lines, spec, typed));  // group order: positions agree
        // As in the browse: the found group on the top row unless the list ends first.
        top = std::max(0, std::min(at, size - rows_));
        bar = at - top + 1;
        continue;
      }
      typed.clear();
      switch (k) {
        case key::Tab:
          order = order == TallyOrder::Group   ? TallyOrder::Value
                  : order == TallyOrder::Value ? TallyOrder::Count
                                               : TallyOrder::Group;
          shown_order = tally_order(lines, order);
          top = 0;
          bar = 1;
          break;
        case key::Enter: {
          const TallyLine& l = line_at(top + bar - 1);
          if (spec.drill) {
            if (run_tally(*spec.drill, l.year, land)) return true;
            break;
          }
          land = l.first;
          return true;
        }
        case key::Down:
          if (top + rows_ < size) ++top;
          bar = shown;
          break;
        case key::Up:
          if (top > 0) --top;
          bar = 1;
          break;
        case key::PgDn: top = std::max(0, std::min(top + rows_, size - rows_)); break;
        case key::PgUp: top = std::max(0, top - rows_); break;
        case key::CtrlPgUp:
          top = 0;
          bar = 1;
          break;
        case key::CtrlPgDn:
          top = std::max(0, size - rows_);
          bar = std::min(rows_, size);
          break;
        default: break;
      }
    }
  }

  // The tally's locator field: row 4 of its screen, as wide as the group column.
  static constexpr BrowseLocator tally_locator() { return {LocatorKind::Text, 4, 11, kGroupWidth}; }

  // Ctrl+Z: the browse's file loses its latest write of this run; the page is built again
  // around the record the undo wrote, or where the removed one stood.
  void undo() {
    const auto done = undo_last_write(ctx_, file_);
    if (!done) return;
    totals_pass();
    if (done->recno > 0) {
      target_ = done->recno;
      page_at_record();
    } else {
      row_to_buffer(fdef_, done->where, buf_);
      page_at_key_value();
    }
  }

  void print(int field) {
    if (field == table_field_) get_highlighted();
    def_.print(ctx_);
    if (page_.empty()) return;
    const int bar = bar_;
    refill_from_top();
    bar_ = std::min(bar, std::max(1, count()));
    sync_bar();
  }

  // Ctrl+F: the search; a find taken there is put under the bar, else the page is read again
  // (the list may have added, changed or deleted finds), and so are the totals.
  void text_search() {
    ctx_.ACTION_CODE = Action::Lookup;
    def_.search(ctx_);
    const bool chosen = ctx_.ACTION_CODE == Action::Done;
    ctx_.ACTION_CODE = saved_action_;
    fault_ = false;
    totals_pass();
    if (fault_) return;
    guarded([&] {
      if (chosen) {
        target_ = file_.pointer();
        page_at_record();
      } else if (page_.empty()) {
        first_page();
      } else {
        const int bar = bar_;
        refill_from_top();
        bar_ = std::min(bar, std::max(1, count()));
        sync_bar();
      }
    });
  }

  void main_loop() {
    for (;;) {
      ctx_.ACTION_CODE = saved_action_;
      if (recount_) {
        recount_ = false;
        totals_pass();
        fault_ = false;
      }
      show_totals();
      w_.clear_alerts();
      w_.alert(key::CtrlEsc);
      w_.alert(key::CtrlEnter);
      if (def_.print) w_.alert(key::CtrlP);
      if (def_.tally.spec) w_.alert(key::CtrlT);
      if (def_.search) w_.alert(key::CtrlF);
      w_.alert(key::CtrlZ);
      ctx_.store.end_reads();  // no open read keeps an old view of the files while the user thinks
      w_.accept();
      const int k = w_.keycode();
      const int field = w_.field();
      if (k == key::CtrlEsc) return;
      if (def_.print && k == key::CtrlP) {
        bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
        print(field);
        continue;
      }
      if (def_.tally.spec && k == key::CtrlT) {
        bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
        on_tally();
        continue;
      }
      if (def_.search && k == key::CtrlF) {
        bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
        text_search();
        continue;
      }
      if (k == key::CtrlZ) {
        guarded([&] { undo(); });
        continue;
      }
      if (k == key::CtrlEnter && field != table_field_) {
        w_.update();
        w_.select();
        w_.edit_all();
        continue;
      }
      if (field == 1) {
        if (k == key::Esc || !records_exist_) return;
      } else if (field == 2) {
        if (k == key::Esc) {
          w_.select(1);
          loc_text_.clear();
          if (has_locator()) show_locator();
          w_.hide_cursor();
        } else {
          w_.select(table_field_);
          loc_text_.clear();
          if (has_locator()) w_.place_cursor(def_.locator.row, def_.locator.col);
        }
      } else if (field == table_field_) {
        table_key(k);
        if (leave_) return;
      }
    }
  }

  AppContext& ctx_;
  const BrowseDef& def_;
  RecordFile& file_;
  const FileDef& fdef_;
  void* buf_;
  Window w_;
  int key_field_ = 0;
  int memo_ = -1;
  std::vector<int> col_fields_;
  std::vector<int> total_fields_;  // -1: the count
  std::vector<std::int64_t> totals_;
  int table_field_ = 3;
  int top_ = 1, left_ = 1, width_ = 1, rows_ = 1, step_ = 1;

  std::vector<PageRow> page_;
  PageRow work_;
  int bar_ = 1;
  long target_ = 0;
  std::int16_t saved_action_ = Action::Done;
  bool records_exist_ = true;
  bool fault_ = false;  // a read of this key's operation failed (and was shown)
  bool selected_ = false;
  bool leave_ = false;
  bool recount_ = false;  // a results list wrote: count its matches again
  std::string loc_text_;
};

}  // namespace

void run_browse(AppContext& ctx, const BrowseDef& def) { Browse(ctx, def).run(); }

}  // namespace dt
