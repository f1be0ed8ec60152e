// The harness itself: unwinding, overrun, checks at key waits, two stations.
#include <gtest/gtest.h>

#include "engine/program_end.h"
#include "harness/script_console.h"

namespace dt {
namespace {

constexpr Element kEls[] = {guard(1, 1), entry(2, 2, pic_text(5)), guard(3, 3)};
constexpr ScreenDef kScreen = window(4, 10, 0x07, kEls).at(1, 1);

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
