// The name form: its screen and the refusal of a name without last and first name.
#include <gtest/gtest.h>

#include "engine/form_fixture.h"
#include "procedures.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

using UpdNamesTest = FormTest;

TEST_F(UpdNamesTest, ScreenShowsTheRecord) {
  Station& st = station();
  st.ctx.NAM.LNAME = "Smith";
  st.ctx.NAM.PHONE.set_scaled(5551234);
  st.ctx.NAME.add();
  st.con.check([](ScriptConsole& c) {
    const auto [r, col] = frame_origin(c);
    ASSERT_NE(r, 0);
    auto at = [&, r = r, col = col](int row, int column, int width) {
      return c.text(r + row - 1, col + column - 1, width);
    };
    EXPECT_EQ(at(22, 55, 1), "\xBC");
    EXPECT_EQ(at(2, 14, 30), "Update Name & Address Database");
    EXPECT_EQ(at(3, 14, 30), Screen::centre("Record will be Changed", 30));
    EXPECT_EQ(at(4, 4, 11), "Last Name :");
    EXPECT_EQ(at(8, 20, 9), "Zip Code ");
    EXPECT_EQ(at(9, 13, 12), "000-555-1234");
    EXPECT_EQ(at(21, 19, 20), "CNTL ENTER to Accept");
  });
  st.con.key(key::CtrlEsc);
  st.ctx.ACTION_CODE = 2;
  st.run([&] { UPD_NAMES(st.ctx); });
  EXPECT_EQ(st.ctx.ACTION_CODE, 2);
}

// A name with neither last nor first name would drop out of the name key and never be
// listed again, so the form refuses it.
TEST_F(UpdNamesTest, NamelessRecordIsRefused) {
  Station& st = station();
  st.ctx.NAME.clear();
  st.ctx.NAM.CITY = "Dover";
  st.con.key(key::CtrlEnter).check([&](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "Enter a last or first name"));
    EXPECT_EQ(c.beeps(), 1);
    const auto [r, col] = frame_origin(c);
    EXPECT_EQ(c.cursor_row(), r + 3);  // on the last name
    EXPECT_EQ(c.cursor_col(), col + 14);
    EXPECT_EQ(st.ctx.NAME.totals({}).count, 0);
  });
  st.con.key(key::Down).type("Ann").key(key::CtrlEnter);
  st.ctx.ACTION_CODE = 1;
  ASSERT_EQ(st.run([&] { UPD_NAMES(st.ctx); }), test::kReturned);
  EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  st.ctx.NAME.get(st.ctx.NAME.pointer());
  EXPECT_EQ(st.ctx.NAM.FNAME.trimmed(), "Ann");
  EXPECT_EQ(st.ctx.NAM.CITY.trimmed(), "Dover");
}

}  // namespace
}  // namespace dt::testing
