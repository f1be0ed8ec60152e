// A value a field refuses stays marked as selected; Ctrl+U empties a field.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harness/script_console.h"
#include "runtime/screen/screen.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

using test::Station;

constexpr Element kDateFormEls[] = {
    guard(1, 40),
    entry(2, 10, pic_date(), 0x4F),
    guard(3, 40),
};
constexpr ScreenDef kDateForm = window(4, 40, 0x4F, kDateFormEls).at(1, 1);

// After a refused value the first typed key replaces it and a cursor key keeps it; Ctrl+U
// empties the field whatever it holds; a refused key leaves the text as it was.
TEST(RefusedValue, IsSelectedAndCtrlUEmpties) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // after "2/30/26" Enter (refused)
    const char* shown;      // the field's cells then
    bool marked;
  };
  const Case kCases[] = {
      {"typing replaces", {'3'}, "3       ", false},
      {"an arrow keeps", {key::Left, '1'}, "2/30/216", false},
      {"Home then typing inserts", {key::Home, '1'}, "12/30/26", false},
      {"a refused key keeps the mark", {'x'}, "2/30/26 ", true},
      {"Ctrl+U empties", {key::CtrlU}, "        ", false},
      {"Ctrl+U then typing", {key::CtrlU, '4'}, "4       ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Station st;
    st.con.set_today(day_number(2026, 12, 23));
    std::int32_t date = 0;
    Window w = st.screen.open(kDateForm, {var(date)});
    w.alert(key::CtrlEsc);
    w.select(2);
    st.con.type("2/30/26").key(key::Enter);
    for (int k : c.keys) st.con.key(k);
    st.con.check([&](test::ScriptConsole& con) {
      EXPECT_EQ(con.text(2, 10, 8), c.shown);
      EXPECT_EQ(con.attr(2, 10) == kSelectedAttr, c.marked);
    });
    w.accept();
  }
}

}  // namespace
}  // namespace dt
