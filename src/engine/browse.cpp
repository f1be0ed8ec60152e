#include "engine/browse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "engine/key_table.h"
#include "engine/read_fault.h"
#include "engine/tally.h"
#include "engine/tally_screen.h"
#include "engine/type_ahead.h"
#include "engine/undo.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/store/record_file.h"
#include "runtime/value/decimal.h"
#include "runtime/value/format.h"
#include "runtime/value/picture.h"
#include "runtime/value/trim.h"

namespace dt {
namespace {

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
    if (is_typed_char(k)) {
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
    const std::string t(trim_right(loc_text_));
    switch (def_.locator.kind) {
      case LocatorKind::Text: v.text = t; break;
      case LocatorKind::Date: v.num = parse_date(t, ctx_.screen->today()).value_or(0); break;
      case LocatorKind::Number: v.num = parse_number(t, f.places, std::max(1, f.digits - f.places)).value_or(0); break;
      case LocatorKind::None: break;
    }
    row_to_buffer(fdef_, r, buf_);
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

  // What every key on the bar goes through first: an empty page adds (or a results list
  // closes), and the locator takes its keys; false when the key is done with.
  bool table_prelude(int k) {
    bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
    if (page_.empty()) {
      if (def_.results) {
        leave_ = true;
        return false;
      }
      automatic_add();
      return false;
    }
    if (has_locator()) {
      locator_edit(k);
      // Only a key that edited the locator waits for the next one: every other key acts at
      // once, and characters typed after it start their own search.
      if (is_typed_char(k) || k == key::Backspace) {
        if (typing_goes_on(ctx_)) return false;
        if (!loc_text_.empty()) guarded([&] { search(); });
      }
    }
    return true;
  }

  void table_key(int k) {
    if (!table_prelude(k)) return;
    if (const auto* a = find_key(kKeys, *this, k, false)) guarded([&] { (this->*a->run)(k); });
  }

  // On the bar Ctrl+Enter changes the highlighted entry; on the locator it takes the screen.
  void on_ctrl_enter(int k) {
    if (w_.field() != table_field_) {
      w_.update();
      w_.select();
      w_.edit_all();
      return;
    }
    if (table_prelude(k)) guarded([&] { on_enter(k); });
  }

  // --- the tally -----------------------------------------------------------------------

  void on_tally(int) {
    bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
    FieldValue land;
    const TallyRows rows{.top = top_, .left = left_, .width = width_, .rows = rows_, .step = step_};
    if (!run_tally_screen(ctx_, file_, buf_, def_.tally, rows, land)) return;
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

  void on_print(int) {
    bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
    print(w_.field());
  }
  void on_search(int) {
    bar_ = std::clamp(w_.bar(), 1, std::max(1, count()));
    text_search();
  }
  void on_undo(int) {
    guarded([&] { undo(); });
  }
  void on_leave(int) { leave_ = true; }
  bool can_print() const { return def_.print != nullptr; }
  bool can_tally() const { return def_.tally.spec != nullptr; }
  bool can_search() const { return def_.search != nullptr; }

 public:
  static constexpr RoomKey<Browse> kKeys[] = {
      {.key = key::Up, .what = "move the bar up", .run = &Browse::on_up},
      {.key = key::Down, .what = "move the bar down", .run = &Browse::on_down},
      {.key = key::PgUp, .what = "previous page", .run = &Browse::on_page_up},
      {.key = key::PgDn, .what = "next page", .run = &Browse::on_page_down},
      {.key = key::CtrlPgUp, .what = "first page", .run = &Browse::on_first_page},
      {.key = key::CtrlPgDn, .what = "last page", .run = &Browse::on_last_page},
      {.key = kTypingKey, .what = "look up the first entry at or after what you type"},
      {.key = key::Ins, .what = "add an entry", .run = &Browse::on_insert},
      {.key = key::Enter, .what = "change the highlighted entry (a pick-list: choose it)", .run = &Browse::on_enter},
      {.key = key::CtrlEnter, .what = "change the highlighted entry", .run = &Browse::on_ctrl_enter, .anywhere = true},
      {.key = key::Del, .what = "delete the highlighted entry", .run = &Browse::on_delete},
      {.key = key::CtrlP,
       .what = "print the list (the name book)",
       .run = &Browse::on_print,
       .anywhere = true,
       .enabled = &Browse::can_print},
      {.key = key::CtrlT,
       .what = "the tally of the finds by the list's order",
       .run = &Browse::on_tally,
       .anywhere = true,
       .enabled = &Browse::can_tally},
      {.key = key::CtrlF,
       .what = "search by words (the finds, or the book's names)",
       .run = &Browse::on_search,
       .anywhere = true,
       .enabled = &Browse::can_search},
      {.key = key::CtrlZ,
       .what = "undo this run's last add, change or delete of the list (again: the one before)",
       .run = &Browse::on_undo,
       .anywhere = true},
      {.key = key::Esc, .what = "leave the list"},
      {.key = key::CtrlEsc, .what = "leave the list at once", .run = &Browse::on_leave, .anywhere = true},
  };

 private:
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
      alert_keys(kKeys, *this, w_);
      ctx_.store.end_reads();  // no open read keeps an old view of the files while the user thinks
      w_.accept();
      const int k = w_.keycode();
      const int field = w_.field();
      if (const auto* a = find_key(kKeys, *this, k, true)) {
        (this->*a->run)(k);
        if (leave_) return;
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

constexpr auto kBrowseDocs = key_docs(Browse::kKeys);

}  // namespace

std::span<const KeyDoc> browse_keys() { return kBrowseDocs; }

void run_browse(AppContext& ctx, const BrowseDef& def) { Browse(ctx, def).run(); }

}  // namespace dt
