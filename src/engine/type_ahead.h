#pragma once
// The locators' half-second wait: typing goes on while the next key follows within it.
#include "data/app_context.h"

namespace dt {

bool is_typed_char(int k);
// Waits up to half a second for the next key; true when it goes on editing the locator
// (a character or Backspace), so the search waits for it.
bool typing_goes_on(AppContext& ctx);

}  // namespace dt
