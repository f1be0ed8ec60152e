/*
 * Runs any menu from its MenuDef until an item without a procedure, Esc or Ctrl+Esc ends it. Each
 * step refreshes the date, waits in the window's accept, and then decides by the key and the field
 * where the wait ended. Keys with a handler in kKeys are looked up first; the rest are left to the
 * two guard fields and the menu, so their entries only supply words for the help pages.
 */
#include "engine/menu_loop.h"

#include <cstdint>

#include "data/app_context.h"
#include "engine/key_table.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/value/fixed_string.h"

namespace dt {
namespace {

class MenuRun {
 public:
  MenuRun(AppContext& ctx, const MenuDef& def) : ctx_(ctx), def_(def) {}

  void run() {
    today_ = ctx_.screen->today();
    // A menu screen's only display field is the date, and it stands before the menu.
    bool shows_date = false;
    // The variables are bound in the order of the screen's fields, so today_ may be passed only
    // when the screen has a date to take it.
    for (const Element& e : def_.screen.elements) shows_date = shows_date || e.kind == Element::Display;
    w_ = shows_date ? ctx_.screen->open(def_.screen, {var(today_), var(choice_)})
                    : ctx_.screen->open(def_.screen, {var(choice_)});
    w_.hide_cursor();
    if (def_.on_open) def_.on_open(ctx_);
    while (!leave_) step();
  }

 private:
  void step() {
    today_ = ctx_.screen->today();
    w_.show(today_);
    // Alerts are set anew for each wait, so the old ones go first.
    w_.clear_alerts();
    alert_keys(kKeys, *this, w_);
    w_.accept();
    const int k = w_.keycode();
    if (const auto* a = find_key(kKeys, *this, k, true)) return (this->*a->run)(k);
    switch (w_.field()) {
      // Esc at the entry guard leaves the menu. At the menu guard it goes back to the entry guard,
      // while another key goes on to the menu.
      case 1:
        if (k == key::Esc) leave_ = true;
        break;
      case 2:
        if (k == key::Esc) w_.select_previous();
        else w_.select_next();
        break;
      case 3: {
        const int item = w_.choice();
        // Choices count from 1, so choice 3 runs actions[2]. A choice of 0 or one beyond the
        // actions does nothing, and the menu waits again.
        if (item < 1 || item > static_cast<int>(def_.actions.size())) break;
        const MenuAction& a = def_.actions[static_cast<std::size_t>(item - 1)];
        if (!a.procedure) {
          leave_ = true;
          break;
        }
        // The menu stays open meanwhile, and the loop goes on when the procedure returns.
        a.procedure(ctx_);
        break;
      }
      default: break;
    }
  }

  // The pass makes the menu take its highlighted item: Ctrl+Enter acts as Enter.
  void on_take(int) {
    w_.update();
    w_.select();
    w_.edit_all();
  }
  void on_leave(int) { leave_ = true; }

 public:
  static constexpr RoomKey<MenuRun> kKeys[] = {
      {.key = key::Up, .what = "move the bar up"},
      {.key = key::Down, .what = "move the bar down"},
      {.key = key::Home, .what = "first item"},
      {.key = key::End, .what = "last item"},
      {.key = key::Tab, .what = "next item"},
      {.key = key::ShiftTab, .what = "previous item"},
      {.key = key::Enter, .what = "run the highlighted item"},
      {.key = key::CtrlEnter, .what = "run the highlighted item", .run = &MenuRun::on_take, .anywhere = true},
      {.key = key::Esc, .what = "leave the menu"},
      {.key = key::CtrlEsc, .what = "leave the menu at once", .run = &MenuRun::on_leave, .anywhere = true},
  };

 private:
  AppContext& ctx_;
  const MenuDef& def_;
  std::int32_t today_ = 0;
  FixedString<32> choice_;  // blank: the bar starts on the first item
  Window w_;
  bool leave_ = false;
};

constexpr auto kMenuDocs = key_docs(MenuRun::kKeys);

}  // namespace

std::span<const KeyDoc> menu_keys() { return kMenuDocs; }

void run_menu(AppContext& ctx, const MenuDef& def) { MenuRun(ctx, def).run(); }

}  // namespace dt
