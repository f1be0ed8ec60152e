#include "engine/browse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "engine/browse_page.h"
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

constexpr int kWatchHundredths = 20;  // how often a waiting browse looks for other stations' writes

std::string fit(std::string s, int width) {
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

class Browse {
 public:
  Browse(AppContext& ctx, const BrowseDef& def)
      : ctx_(ctx),
        def_(def),
        file_(ctx.*def.file),
        fdef_(file_.def()),
        buf_(file_.buffer()),
        faults_(ctx),
        page_(ctx, def, w_, faults_) {
    key_field_ = def.key->components[0];
    for (const BrowseTotal& t : def.totals) total_fields_.push_back(t.field ? fdef_.field_index(t.field) : -1);
    totals_.assign(def.totals.size(), 0);
  }

  void run() {
    // A page shows no memo; the record a form opens on is read again by number, memo and all.
    WithoutMemo skip(file_);
    saved_action_ = ctx_.ACTION_CODE;
    w_ = ctx_.screen->open(*def_.screen);
    w_.hide_cursor();
    if (!def_.results) totals_pass();
    if (saved_action_ == Action::Lookup && !faults_.seen()) {
      page_.set_target(file_.pointer());
      page_.page_at_record();
    } else if (!faults_.seen()) {
      page_.set_bar(1);
      page_.first_page();
    }
    if (faults_.seen()) return;  // shown; the browse closes rather than show an empty page or add
    if (def_.results) {
      ctx_.screen->present();  // the first page before the count of all the matches
      totals_pass();
      if (faults_.seen()) return;
    }
    records_exist_ = true;
    if (!def_.results) (void)file_.changed();  // from the page just read on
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
    if (faults_.check()) return;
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
      w_.show_text(t.row, t.col, format_picture(t.pic, totals_[i], places, ctx_.style), kKeepAttr);
    }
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
      case LocatorKind::Date: v.num = parse_date(t, ctx_.screen->today(), false, ctx_.style.dates).value_or(0); break;
      case LocatorKind::Number: v.num = parse_number(t, f.places, std::max(1, f.digits - f.places)).value_or(0); break;
      case LocatorKind::None: break;
    }
    row_to_buffer(fdef_, r, buf_);
  }

  void search() {
    set_locator_value();
    page_.page_at_key_value();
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
    page_.set_target(file_.pointer());
    count_written(file_.pointer());
    page_.page_at_record();
  }

  void on_enter(int k) {
    const bool ok = page_.get_highlighted();
    if (faults_.seen()) return;
    if (saved_action_ == Action::Lookup && k == key::Enter) {
      if (ok) {
        selected_ = true;
        leave_ = true;
      } else {
        page_.refill_from_top();  // gone meanwhile: never hand back a record that is not there
      }
      return;
    }
    if (!ok) return;
    const Row old = row_from_buffer(fdef_, buf_);
    call_form(Action::Change);
    if (!written()) return;
    count_in(old, -1);
    page_.set_target(file_.pointer());
    count_written(file_.pointer());
    page_.page_at_record();
  }

  void on_delete(int) {
    if (!page_.get_highlighted()) return;
    const Row old = row_from_buffer(fdef_, buf_);
    call_form(Action::Delete);
    if (!written()) return;
    count_in(old, -1);
    page_.reread();
  }

  void on_down(int) { page_.line_down(); }
  void on_up(int) { page_.line_up(); }
  void on_page_down(int) { page_.page_down(); }
  void on_page_up(int) { page_.page_up(); }
  void on_last_page(int) { page_.to_last_page(); }
  void on_first_page(int) { page_.to_first_page(); }

  void automatic_add() {
    file_.clear();
    w_.update();
    prefill();
    file_.get(0L);
    call_form(Action::Add);
    if (written()) {
      page_.set_target(file_.pointer());
      count_written(file_.pointer());
    }
    page_.first_page();
    if (page_.empty()) {
      records_exist_ = false;
      w_.select(1);
    }
  }

  // What every key on the bar goes through first: an empty page adds (or a results list
  // closes), and the locator takes its keys; false when the key is done with.
  bool table_prelude(int k) {
    page_.take_bar();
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
        if (!loc_text_.empty()) page_.guarded([&] { search(); });
      }
    }
    return true;
  }

  void table_key(int k) {
    if (!table_prelude(k)) return;
    if (const auto* a = find_key(kKeys, *this, k, false)) page_.guarded([&] { (this->*a->run)(k); });
  }

  // On the bar Ctrl+Enter changes the highlighted entry; on the locator it takes the screen.
  void on_ctrl_enter(int k) {
    if (w_.field() != page_.table_field()) {
      w_.update();
      w_.select();
      w_.edit_all();
      return;
    }
    if (table_prelude(k)) page_.guarded([&] { on_enter(k); });
  }

  // --- other stations' writes ----------------------------------------------------------

  // While the browse waits for a key, the page and the totals follow other stations' writes;
  // a form or pick-list over it, and the locator's wait for more typing, wait on their own,
  // so what was written meanwhile shows when they close. A results list stays as its search
  // found it.
  bool watching() const { return !def_.results && !page_.empty(); }

  void look_for_writes() {
    if (watching() && file_.changed()) refresh();
  }

  void refresh() {
    page_.take_bar();
    page_.guarded([&] { page_.refresh(); });
    totals_pass();  // from the kept totals: no pass over the file
    faults_.reset();
    show_totals();
    ctx_.store.end_reads();
  }

  // --- the tally -----------------------------------------------------------------------

  void on_tally(int) {
    page_.take_bar();
    FieldValue land;
    // The tally saw other stations' writes meanwhile, and said so to no one else.
    if (!run_tally_screen(ctx_, file_, buf_, def_.tally, page_.area(), land)) return refresh();
    totals_pass();
    // The browse moves to the group's first entry, as the locator would.
    page_.guarded([&] {
      clear_buffer(fdef_, buf_, ClearMode::Lowest);
      Row r = row_from_buffer(fdef_, buf_);
      r[static_cast<std::size_t>(key_field_)] = land;
      row_to_buffer(fdef_, r, buf_);
      page_.page_at_key_value();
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
      page_.set_target(done->recno);
      page_.page_at_record();
    } else {
      row_to_buffer(fdef_, done->where, buf_);
      page_.page_at_key_value();
    }
  }

  void print(int field) {
    if (field == page_.table_field()) page_.get_highlighted();
    def_.print(ctx_);
    if (page_.empty()) return;
    page_.reread();
  }

  // Ctrl+F: the search; a find taken there is put under the bar, else the page is read again
  // (the list may have added, changed or deleted finds), and so are the totals.
  void text_search() {
    ctx_.ACTION_CODE = Action::Lookup;
    def_.search(ctx_);
    const bool chosen = ctx_.ACTION_CODE == Action::Done;
    ctx_.ACTION_CODE = saved_action_;
    faults_.reset();
    totals_pass();
    if (faults_.seen()) return;
    page_.guarded([&] {
      if (chosen) {
        page_.set_target(file_.pointer());
        page_.page_at_record();
      } else if (page_.empty()) {
        page_.first_page();
      } else {
        page_.reread();
      }
    });
  }

  void on_print(int) {
    page_.take_bar();
    print(w_.field());
  }
  void on_search(int) {
    page_.take_bar();
    text_search();
  }
  void on_undo(int) {
    page_.guarded([&] { undo(); });
  }
  void on_leave(int) { leave_ = true; }
  bool can_print() const { return def_.print != nullptr; }
  bool can_tally() const { return def_.tally.spec != nullptr; }
  bool can_search() const { return def_.search != nullptr; }
  bool can_map() const { return def_.map != nullptr; }
  // F5: the map over the list; a find changed from its lists shows when the page is read again.
  void on_map(int) {
    page_.take_bar();
    if (page_.empty() || !page_.get_highlighted()) file_.clear();
    def_.map(ctx_);
    faults_.reset();
    totals_pass();
    page_.guarded([&] {
      if (page_.empty()) page_.first_page();
      else page_.reread();
    });
  }
  bool can_photos() const { return def_.photos != nullptr; }
  // F7: the highlighted find's photos; its row is read again after (nothing on it changes).
  void on_photos(int) {
    page_.take_bar();
    if (page_.empty() || !page_.get_highlighted()) return;
    def_.photos(ctx_);
    faults_.reset();
    page_.guarded([&] { page_.reread(); });
  }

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
       .hint = "tally",
       .run = &Browse::on_tally,
       .anywhere = true,
       .enabled = &Browse::can_tally},
      {.key = key::CtrlF,
       .what = "search by words (the finds, or the book's names)",
       .hint = "search",
       .run = &Browse::on_search,
       .anywhere = true,
       .enabled = &Browse::can_search},
      {.key = key::F5,
       .what = "the map of the finds with positions, on the highlighted one",
       .hint = "map",
       .run = &Browse::on_map,
       .anywhere = true,
       .enabled = &Browse::can_map},
      {.key = key::F7,
       .what = "the highlighted find's photos",
       .hint = "photos",
       .run = &Browse::on_photos,
       .anywhere = true,
       .enabled = &Browse::can_photos},
      {.key = key::CtrlZ,
       .what = "undo this run's last add, change or delete of the list (again: the one before)",
       .hint = "undo",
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
        faults_.reset();
      }
      show_totals();
      w_.clear_alerts();
      alert_keys(kKeys, *this, w_);
      ctx_.store.end_reads();  // no open read keeps an old view of the files while the user thinks
      {
        const Screen::Idle watch(
            *ctx_.screen, [this] { look_for_writes(); }, kWatchHundredths);
        w_.accept();
      }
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
        on_second_guard(k);
      } else if (field == page_.table_field()) {
        table_key(k);
        if (leave_) return;
      }
    }
  }

  // The guard before the table: Esc goes back to the first one, any other key on to the bar,
  // with the locator emptied either way.
  void on_second_guard(int k) {
    loc_text_.clear();
    if (k == key::Esc) {
      w_.select(1);
      if (has_locator()) show_locator();
      w_.hide_cursor();
    } else {
      w_.select(page_.table_field());
      if (has_locator()) w_.place_cursor(def_.locator.row, def_.locator.col);
    }
  }

  AppContext& ctx_;
  const BrowseDef& def_;
  RecordFile& file_;
  const FileDef& fdef_;
  void* buf_;
  Window w_;
  ReadFaults faults_;
  BrowsePage page_;
  int key_field_ = 0;
  std::vector<int> total_fields_;  // -1: the count
  std::vector<std::int64_t> totals_;

  std::int16_t saved_action_ = Action::Done;
  bool records_exist_ = true;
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
