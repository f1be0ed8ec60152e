#include "engine/menu_loop.h"

#include <cstdint>

#include "data/app_context.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/value/fixed_string.h"

namespace dt {

void run_menu(AppContext& ctx, const MenuDef& def) {
  std::int32_t today = ctx.screen->today();
  FixedString<32> choice;  // blank: the bar starts on the first item

  // A menu screen's only display field is the date, and it stands before the menu.
  bool shows_date = false;
  for (const Element& e : def.screen.elements) shows_date = shows_date || e.kind == Element::Display;
  Window w = shows_date ? ctx.screen->open(def.screen, {var(today), var(choice)})
                        : ctx.screen->open(def.screen, {var(choice)});
  w.hide_cursor();
  if (def.on_open) def.on_open(ctx);

  for (;;) {
    today = ctx.screen->today();
    w.show(today);
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    const int k = w.keycode();
    if (k == key::CtrlEsc) return;
    if (k == key::CtrlEnter) {
      // The pass makes the menu take its highlighted item: Ctrl+Enter acts as Enter.
      w.update();
      w.select();
      w.edit_all();
      continue;
    }
    switch (w.field()) {
      case 1:
        if (k == key::Esc) return;
        break;
      case 2:
        if (k == key::Esc) w.select_previous();
        else w.select_next();
        break;
      case 3: {
        const int item = w.choice();
        if (item < 1 || item > static_cast<int>(def.actions.size())) break;
        const MenuAction& a = def.actions[static_cast<std::size_t>(item - 1)];
        if (!a.procedure) return;
        a.procedure(ctx);
        break;
      }
      default: break;
    }
  }
}

}  // namespace dt
