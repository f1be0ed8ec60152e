/*
 * Keeps one window open in an accept loop, testing the alerted keys before the completed field,
 * until a pass returns Forward or Back.
 */
#include "engine/pause_loop.h"

#include "data/app_context.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"

namespace dt {

PauseEnd run_pause_screen(AppContext& ctx, const ScreenDef& def) {
  Window w = ctx.screen->open(def);
  w.hide_cursor();
  w.display();
  w.clear_alerts();
  w.alert(key::CtrlEnter);
  w.alert(key::CtrlEsc);
  for (;;) {
    w.accept();
    const int k = w.keycode();
    if (k == key::CtrlEsc) return PauseEnd::Back;
    if (k == key::CtrlEnter) {
      // The pass completes the pause and the field after it, so Ctrl+Enter acts as Enter.
      w.update();
      w.select();
      w.edit_all();
      continue;
    }
    switch (w.field()) {
      case 1:
        if (k == key::Esc) return PauseEnd::Back;
        break;
      case 2:
        // Key code 0 is a completion without a keystroke, as in the edit-all pass; refusing it
        // would make Ctrl+Enter beep and stay here.
        if (k != key::Enter && k != key::CtrlEnter && k != 0) {
          ctx.screen->beep();
          w.select(2);
        }
        break;
      case 3: ctx.ACTION_CODE = Action::Done; return PauseEnd::Forward;
      default: break;
    }
  }
}

}  // namespace dt
