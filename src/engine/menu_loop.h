#pragma once
// The menus (main menu, report menu, information menu): one loop for all. The screen's input
// fields are, in order: the entry guard, the menu guard and the menu. Its variables are bound
// by the loop: a display field shows today's date (refreshed before each wait) and the
// menu's variable is a 32-character text that brings the bar back to the item last chosen.
#include <array>
#include <cstddef>
#include <span>

#include "runtime/screen/screen_def.h"

namespace dt {

struct AppContext;

// What choosing a menu item does: call a procedure, or leave the menu (a null procedure).
struct MenuAction {
  void (*procedure)(AppContext&) = nullptr;
};

// One item of a menu as one entry: where it stands, its text and what it does. A menu's
// screen takes the items and its MenuDef the actions, both made from one table:
//   constexpr MenuEntry kChoices[] = {{.item = {6, 9, "Show ..."}, .procedure = SHO_DATE}, ...};
//   constexpr auto kItems = menu_items(kChoices);
//   constexpr auto kActions = menu_actions(kChoices);
struct MenuEntry {
  MenuItem item;
  void (*procedure)(AppContext&) = nullptr;
};

template <std::size_t N>
constexpr std::array<MenuItem, N> menu_items(const MenuEntry (&entries)[N]) {
  std::array<MenuItem, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = entries[i].item;
  return out;
}

template <std::size_t N>
constexpr std::array<MenuAction, N> menu_actions(const MenuEntry (&entries)[N]) {
  std::array<MenuAction, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {entries[i].procedure};
  return out;
}

struct MenuDef {
  const ScreenDef& screen;
  std::span<const MenuAction> actions;  // one per item, in item order
  // Called once after the screen opened and before the first wait (the main menu shows the
  // welcome screen there).
  void (*on_open)(AppContext&) = nullptr;
};

void run_menu(AppContext& ctx, const MenuDef& def);

}  // namespace dt
