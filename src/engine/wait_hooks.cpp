/*
 * Ties the store's waits to a station's screen, and reads a record under a hold in two tries, a
 * quick one and a long one.
 */
#include "engine/wait_hooks.h"

#include "runtime/screen/stop.h"

namespace dt {
namespace {

constexpr double kHoldWaitSeconds = 120;
constexpr double kFirstTrySeconds = 0.1;  // below 1: gives up at once

}  // namespace

WaitHooks screen_wait_hooks(Screen& screen) {
  // The lambdas keep this pointer, so the screen must outlive the hooks.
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

int held_read(Store& store, RecordFile& file, long recno) {
  file.hold(kFirstTrySeconds);
  file.get(recno);
  if (store.errorcode() != kRecordHeld) return store.errorcode();
  store.set_hold_wait(kHoldWaitSeconds);
  file.hold();
  file.get(recno);
  const int c = store.errorcode();
  store.set_hold_wait(std::nullopt);
  // Puts the read's code back, whatever the reset before it left.
  store.set_error(c);
  return c;
}

}  // namespace dt
