#include "engine/wait_hooks.h"

#include "runtime/screen/stop.h"

namespace dt {

WaitHooks screen_wait_hooks(Screen& screen) {
  Screen* s = &screen;
  WaitHooks h;
  h.now = [s] { return screen_seconds(*s); };
  h.sleep = [s](double seconds) { return sleep_interrupted(*s, seconds); };
  h.observer = [s](bool waiting) {
    hold_wait_notice(*s, waiting);
    s->present();
  };
  h.write_observer = [s](bool waiting, const std::string& file) {
    write_wait_notice(*s, waiting, file);
    s->present();
  };
  return h;
}

}  // namespace dt
