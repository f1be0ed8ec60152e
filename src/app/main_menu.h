#pragma once
// The main menu as data: its screen, and the procedure each of its ten items calls
// (a null procedure for "Quit", which leaves the menu and so ends the program).
#include "engine/menu_loop.h"

namespace dt {

const MenuDef& main_menu();

}  // namespace dt
