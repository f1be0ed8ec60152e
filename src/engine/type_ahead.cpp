/*
 * Tells whether typing continues by only peeking at the next key, so that key stays queued for the
 * caller.
 */
#include "engine/type_ahead.h"

#include <cstdint>

#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"

namespace dt {

bool is_typed_char(int k) { return k >= 32 && k <= 254; }

bool typing_goes_on(AppContext& ctx) {
  Screen& s = *ctx.screen;
  ctx.store.end_reads();
  const std::int32_t start = s.clock();
  while (!s.key_waiting()) {
    const std::int32_t now = s.clock();
    if (now > start + 50 || now < start) break;
    // At 20 ticks in this waits 31, just past the limit.
    s.wait_key(start + 51 - now);
  }
  if (!s.key_waiting()) return false;
  const int next = s.peek_key();
  return is_typed_char(next) || next == key::Backspace;
}

}  // namespace dt
