#include "app/run_program.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "data/app_context.h"
#include "data/procedures.h"
#include "engine/program_end.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"

namespace dt {

namespace {
constexpr std::int32_t kDay = 24 * 360000;  // hundredths
}

void wire_context(AppContext& ctx, Screen& screen) {
  ctx.screen = &screen;
  ctx.console = &screen.console();

  // The console clock is the time of day; a wait that runs past midnight must not see time
  // go backwards, so the hook counts the days it has seen pass.
  struct Clock {
    std::int32_t last = -1;
    std::int64_t days = 0;
  };
  auto clock = std::make_shared<Clock>();
  Screen* s = &screen;
  WaitHooks hooks;
  hooks.now = [s, clock] {
    const std::int32_t t = s->clock();
    if (clock->last >= 0 && t < clock->last) ++clock->days;
    clock->last = t;
    return (static_cast<double>(clock->days) * kDay + t) / 100.0;
  };
  hooks.sleep = [s](double seconds) {
    const int hundredths = std::max(1, static_cast<int>(std::lround(seconds * 100)));
    return wait_interruptible(*s, hundredths) != 0;
  };
  ctx.store.set_wait_hooks(std::move(hooks));
}

int run_program(Console& console) {
  Screen screen(console);
  AppContext ctx;
  wire_context(ctx, screen);
  try {
    FINDS(ctx);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return 0;
}

}  // namespace dt
