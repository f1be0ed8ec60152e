#pragma once
// The pause screens (welcome, the four text screens, the printer check): a fixed window that
// stays until Enter (forwards) or Esc / Ctrl+Esc (backwards); every other key beeps.
// The screen's input fields are, in order: a zero-width entry, the pause field, a zero-width
// entry.
#include "runtime/screen/screen_def.h"

namespace dt {

struct AppContext;

enum class PauseEnd { Forward, Back };

// Runs the pause screen; Enter leaves it forwards and sets ACTION_CODE to 0.
PauseEnd run_pause_screen(AppContext& ctx, const ScreenDef& def);

}  // namespace dt
