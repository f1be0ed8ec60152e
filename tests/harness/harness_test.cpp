// The harness itself: unwinding, overrun, checks at key waits, two stations.
#include <gtest/gtest.h>

#include "harness/script_console.h"
#include "harness/turns.h"
#include "runtime/screen/program_end.h"
#include "runtime/screen/stop.h"

namespace dt {
namespace {

// Exercises the scripted console and the passing of turns between stations, with one small window
// holding a five-character field. Keys, clock advances and yields are queued on a station's
// console and used up when the code under test waits for a key. The first tests drive the stations
// directly; the later ones register a procedure per station with Turns and compare a shared log to
// prove the order in which they ran.
constexpr Element kEls[] = {guard(1, 1), entry(2, 2, pic_text(5)), guard(3, 3)};
constexpr ScreenDef kScreen = window(4, 10, 0x07, kEls).at(1, 1);

// Nothing is scripted, so each read answers Ctrl+Esc; without an alert on that key accept keeps
// reading until the 65th such read throws.
TEST(Harness, ScreenThatIgnoresCtrlEscFailsInsteadOfHanging) {
  test::Station st;
  FixedString<5> t;
  Window w = st.screen.open(kScreen, {var(t)});
  w.select(2);
  EXPECT_THROW(w.accept(), test::ScriptOverrun);
}

TEST(Harness, UnwindsWithCtrlEscAndCatchesProgramEnd) {
  test::Station st;
  FixedString<5> t;
  const int status = st.run([&] {
    Window w = st.screen.open(kScreen, {var(t)});
    w.alert(key::CtrlEsc);
    w.select(2);
    w.accept();
    // Status 0 proves this branch ran, because a normal return would give kReturned, which is -1.
    // The exception also destroys w, hence the open count of 0 below.
    if (st.screen.last_key() == key::CtrlEsc) throw ProgramEnd{0};
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(st.screen.open_count(), 0);
}

TEST(Harness, TwoStationsMeetAtKeyWaits) {
  test::Station a, b;
  FixedString<5> ta, tb;
  Window wb = b.screen.open(kScreen, {var(tb)});
  wb.select(2);
  int waits = 0;
  // At A's first wait, B types and completes its field.
  a.con.on_wait = [&](test::ScriptConsole&) {
    // The hook fires before each key A reads, so the counter limits B's turn to the first. B's
    // whole accept runs nested inside A's first read.
    if (waits++ == 0) {
      b.con.type("bee").key(key::Enter);
      wb.accept();
    }
  };
  Window wa = a.screen.open(kScreen, {var(ta)});
  wa.select(2);
  a.con.type("ay").key(key::Enter);
  wa.accept();
  EXPECT_EQ(ta.trimmed(), "ay");
  EXPECT_EQ(tb.trimmed(), "bee");
  EXPECT_EQ(a.text(2, 2, 5), "ay   ");
  EXPECT_EQ(b.text(2, 2, 5), "bee  ");
}

}  // namespace
}  // namespace dt

namespace dt {
namespace {

TEST(Turns, AStationWaitingForAHoldLetsTheOtherRunUntilItLetsGo) {
  test::Station a, b;
  bool held = false;
  std::vector<std::string> log;
  FixedString<5> ta, tb;
  // A holds the record, then its user types while B waits for the hold.
  a.con.yield_to(b.con).type("done").key(key::Enter);
  // The advance must follow the yield: with an empty script, key_waiting would report the
  // unwinding Ctrl+Esc as a waiting key when B gets its turn back.
  b.con.yield_to(a.con).advance(100);  // the wait goes on while A runs
  test::Turns turns;
  turns.add(a, [&] {
    Window w = a.screen.open(kScreen, {var(ta)});
    held = true;
    log.push_back("a holds");
    w.select(2);
    w.accept();
    held = false;
    log.push_back("a lets go");
  });
  turns.add(b, [&] {
    log.push_back("b waits");
    while (held)
      if (wait_interruptible(b.screen, 10) != 0) throw ProgramEnd{9};
    log.push_back("b reads");
  });
  turns.run();
  EXPECT_EQ(log, (std::vector<std::string>{"a holds", "b waits", "a lets go", "b reads"}));
  EXPECT_EQ(ta.trimmed(), "done");
  EXPECT_EQ(turns.status(a), test::kReturned);
  EXPECT_EQ(turns.status(b), test::kReturned);
}

TEST(Turns, CtrlCInterruptsAWaitForAHold) {
  test::Station a, b;
  std::vector<std::string> log;
  a.con.yield_to(b.con).key(key::Enter);
  // Waits of 10 eat the 500 bit by bit; the one that uses up the last 10 finds Ctrl+C next in the
  // script.
  b.con.advance(500).key(key::CtrlC);
  test::Turns turns;
  turns.add(a, [&] {
    FixedString<5> t;
    Window w = a.screen.open(kScreen, {var(t)});  // holds for good
    w.select(2);
    w.accept();
    log.push_back("a ends");
  });
  turns.add(b, [&] {
    for (;;) {
      const int k = wait_interruptible(b.screen, 10);
      if (k == key::CtrlC) break;
    }
    log.push_back("b interrupted");
  });
  turns.run();
  EXPECT_EQ(log, (std::vector<std::string>{"b interrupted", "a ends"}));
  // The console clock starts at 9 * 360000, so the difference is the time B spent waiting, in
  // hundredths.
  EXPECT_GE(b.con.clock() - 9 * 360000, 500);
}

}  // namespace
}  // namespace dt
