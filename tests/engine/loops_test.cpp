// The shared pause and menu loops, on small screens declared here.
#include <gtest/gtest.h>

#include "engine/menu_loop.h"
#include "engine/pause_loop.h"
#include "harness/script_console.h"

namespace dt {
namespace {

// Scripts key presses into a test console, runs the pause or menu loop on a small fixed screen,
// and checks what the loop left behind. Each round builds its own Station, so no screen, key or
// beep carries over. The keys are queued before st.run starts the loop, and the results are read
// after it ends. The menu tests also share the global g_calls counters, which the menu actions
// raise.
constexpr Element kPauseEls[] = {box(1, 1, 5, 20), text(2, 3, "Hello"), guard(4, 10), pause(3, 3), guard(3, 4)};
constexpr ScreenDef kPause = window(5, 20, 0x07, kPauseEls);

TEST(PauseLoop, KeysAndWaysOut) {
  struct Case {
    std::vector<int> keys;
    PauseEnd end;
    int beeps;
    int action_code;
  };
  const Case kCases[] = {
      {{key::Enter}, PauseEnd::Forward, 0, 0},           {{key::CtrlEnter}, PauseEnd::Forward, 0, 0},
      {{'x', 'y', key::Enter}, PauseEnd::Forward, 2, 0}, {{key::Esc}, PauseEnd::Back, 0, 9},
      {{'q', key::CtrlEsc}, PauseEnd::Back, 1, 9},
  };
  for (const auto& c : kCases) {
    test::Station st;
    // Starts at 9, a value the loop must replace, so the 0 expected after Enter proves a write and
    // the 9 expected after Esc proves none.
    st.ctx.ACTION_CODE = 9;
    for (int k : c.keys) st.con.key(k);
    PauseEnd end{};
    st.run([&] { end = run_pause_screen(st.ctx, kPause); });
    EXPECT_EQ(end, c.end) << c.keys.size();
    EXPECT_EQ(st.con.beeps(), c.beeps);
    EXPECT_EQ(st.ctx.ACTION_CODE, c.action_code);
    EXPECT_EQ(st.screen.open_count(), 0);
  }
}

int g_calls[3];
void first(AppContext&) { ++g_calls[0]; }
void second(AppContext&) { ++g_calls[1]; }

constexpr MenuItem kItems[] = {{3, 3, "First"}, {4, 3, "Second"}, {5, 3, "Quit"}};
constexpr Element kMenuEls[] = {box(1, 1, 7, 20), guard(6, 19), guard(6, 19), menu(kItems, 0x17, 0xF0)};
constexpr ScreenDef kMenu = window(7, 20, 0x17, kMenuEls);
// Pairs with kItems by position. The null action under Quit is what makes choosing that item end
// the menu.
constexpr MenuAction kActions[] = {{first}, {second}, {nullptr}};
constexpr MenuDef kMenuDef{kMenu, kActions};

TEST(MenuLoop, ChoosesCallsAndReturnsTheBarToTheLastItem) {
  g_calls[0] = g_calls[1] = 0;
  test::Station st;
  bool bar_on_second = false;
  st.con.keys({key::Down, key::Enter})
      .check([&](test::ScriptConsole& c) {
        for (int r = 1; r <= kScreenRows; ++r) {
          // find counts from 0 and attr from 1, hence the added 1: text found at index 2 is looked
          // up in column 3.
          const auto col = c.row_text(r).find("Second");
          if (col != std::string::npos) bar_on_second = c.attr(r, static_cast<int>(col) + 1) == 0xF0;
        }
      })
      .keys({key::CtrlEnter, 'F', key::Enter, key::End, key::Enter});
  const int status = st.run([&] { run_menu(st.ctx, kMenuDef); });
  EXPECT_EQ(status, test::kReturned);
  EXPECT_TRUE(bar_on_second);
  EXPECT_EQ(g_calls[1], 2);  // Enter, then Ctrl+Enter on the highlighted item
  EXPECT_EQ(g_calls[0], 1);  // first-letter jump
  EXPECT_TRUE(st.con.script_done());
}

TEST(MenuLoop, EscAndCtrlEscLeave) {
  for (int k : {key::Esc, key::CtrlEsc}) {
    g_calls[0] = g_calls[1] = 0;
    test::Station st;
    // The bar starts on First, so a menu that stayed open would take this Enter and raise
    // g_calls[0].
    st.con.key(k).key(key::Enter);
    st.run([&] { run_menu(st.ctx, kMenuDef); });
    EXPECT_EQ(g_calls[0] + g_calls[1], 0);
    EXPECT_FALSE(st.con.script_done()) << "the key after the way out must not be read";
  }
}

}  // namespace
}  // namespace dt
