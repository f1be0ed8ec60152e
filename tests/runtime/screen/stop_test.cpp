/*
 * Runs the message boxes and timed waits against a scripted console, with key presses, screen
 * checks and clock steps queued before the call under test. The boxes are judged by how they end:
 * the program exits with a status, control returns to the caller, or a retry flag comes back.
 * Screen checks are queued too, because a box has to be inspected while it waits for its key. The
 * waits consume the same script, so elapsed time depends on the queued steps and not on the real
 * clock.
 */
#include <gtest/gtest.h>

#include "harness/script_console.h"
#include "runtime/screen/stop.h"

namespace dt {
namespace {

// The 'x' is neither answer, so the box must still be up when the check runs; the next key then
// decides. Esc ends the run with status 1, while Enter lets stop() return, which the harness
// reports as kReturned.
TEST(StopBox, EscEndsTheProgramEnterContinues) {
  struct Case {
    int key;
    int status;
  };
  const Case kCases[] = {
      {key::Esc, 1}, {key::CtrlEsc, 1}, {key::Enter, test::kReturned}, {key::CtrlEnter, test::kReturned}};
  for (const auto& c : kCases) {
    test::Station st;
    st.screen.clear_area(1, 1, 25, 80, 0x17);
    // A last key, a visible cursor and a filled screen are set up so that their return can be
    // verified when the program continues.
    st.screen.set_last_key(key::Down);
    st.screen.place_cursor(3, 10);
    const CellGrid before = st.screen.cells();
    st.con.key('x').check([](test::ScriptConsole& con) {
      EXPECT_FALSE(con.cursor_visible()) << "a cursor left blinking over the box";
      const std::string dump = con.dump();
      EXPECT_NE(dump.find("Cannot Share FINDS.DAT"), std::string::npos);
      EXPECT_NE(dump.find("Press Esc to quit program, Enter to continue"), std::string::npos);
      EXPECT_NE(dump.find("╔"), std::string::npos);
    });
    st.con.key(c.key);
    EXPECT_EQ(st.run([&] { stop(st.screen, "Cannot Share FINDS.DAT"); }), c.status) << c.key;
    EXPECT_EQ(st.con.beeps(), 1);
    if (c.status == test::kReturned) {
      EXPECT_EQ(st.screen.cells(), before);
      EXPECT_EQ(st.screen.last_key(), key::Down);
      EXPECT_TRUE(st.screen.cursor_visible());
    }
  }
}

TEST(StopBox, LongMessageWrapsSoItsEndShows) {
  test::Station st;
  // A padded 64-character file name pushes the store's text past the width of the screen.
  const std::string msg =
      "Cannot Share " + std::string("FINDS.DAT").append(55, ' ') + " - Error: NOT A VALID DATA FILE";
  std::string dump;
  // The dump is taken while the box waits, before the Enter that closes it.
  st.con.check([&](test::ScriptConsole& con) { dump = con.dump(); }).key(key::Enter);
  st.run([&] { stop(st.screen, msg); });
  EXPECT_NE(dump.find("Cannot Share FINDS.DAT - Error: NOT A VALID DATA FILE"), std::string::npos) << dump;
}

TEST(DeviceErrorPrompt, RetryOrAbort) {
  struct Case {
    int key;
    bool retry;
  };
  const Case kCases[] = {{key::Enter, true}, {'r', true}, {key::Esc, false}, {key::CtrlEsc, false}};
  for (const auto& c : kCases) {
    test::Station st;
    st.con.check(
        [](test::ScriptConsole& con) { EXPECT_NE(con.dump().find("Printer error: Broken pipe"), std::string::npos); });
    st.con.key(c.key);
    EXPECT_EQ(device_error_prompt(st.screen, "Broken pipe"), c.retry) << c.key;
  }
}

TEST(WaitInterruptible, TimePassesOrCtrlCInterrupts) {
  test::Station st;
  st.con.set_clock(1000);
  // The first wait uses 30 of the 200 ticks and ends at 1030. The second uses the other 170,
  // passes over the 'a' and is interrupted at 1200, well before its own end at 1530.
  st.con.advance(200).key('a').key(key::CtrlC);
  EXPECT_EQ(wait_interruptible(st.screen, 30), 0);
  EXPECT_EQ(st.con.clock(), 1030);
  EXPECT_EQ(wait_interruptible(st.screen, 500), key::CtrlC);  // 'a' is dropped
  EXPECT_EQ(st.con.clock(), 1200);
}

TEST(WaitHooks, SleepAndNoticeThroughTheScreen) {
  test::Station st;
  const double before = screen_seconds(st.screen);
  hold_wait_notice(st.screen, true);
  // Thirty ticks are 0.3 seconds. The first sleep takes 0.25 of them; the second uses up the rest
  // and then meets Ctrl+C.
  st.con.advance(30)
      .check(
          [](test::ScriptConsole& c) { EXPECT_NE(c.row_text(25).find("held by another station"), std::string::npos); })
      .key(key::CtrlC);
  EXPECT_FALSE(sleep_interrupted(st.screen, 0.25));
  EXPECT_TRUE(sleep_interrupted(st.screen, 2.0));
  EXPECT_GE(screen_seconds(st.screen) - before, 0.29);
  hold_wait_notice(st.screen, false);
  st.screen.present();
  EXPECT_EQ(st.con.row_text(25), std::string(80, ' '));
  const CellGrid cells = st.screen.cells();
  EXPECT_EQ(cells[24][0].attr, 0x07);  // the notice never reached the screen's cells
}

}  // namespace
}  // namespace dt
