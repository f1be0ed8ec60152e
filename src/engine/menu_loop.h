#pragma once
// The menus (main menu, report menu, information menu): one loop for all. The screen's input
// fields are, in order: the entry guard, the menu guard and the menu. Its variables are bound
// by the loop: a display field shows today's date (refreshed before each wait) and the
// menu's variable is a 32-character text that brings the bar back to the item last chosen.
#include <span>

#include "runtime/screen/screen_def.h"

namespace dt {

struct AppContext;

// What choosing a menu item does: call a procedure, or leave the menu (a null procedure).
struct MenuAction {
  void (*procedure)(AppContext&) = nullptr;
};

struct MenuDef {
  const ScreenDef& screen;
  std::span<const MenuAction> actions;  // one per item, in item order
  // Called once after the screen opened and before the first wait (the main menu shows the
  // welcome screen there).
  void (*on_open)(AppContext&) = nullptr;
};

void run_menu(AppContext& ctx, const MenuDef& def);

}  // namespace dt
