// The four lookup forms: their screens and their one field.
#include <gtest/gtest.h>

#include "engine/form_fixture.h"
#include "procedures.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

// Columns are counted from 1 within the window, not on the screen.
struct Layout {
  const char* name;
  void (*proc)(AppContext&);
  const char* title;
  int title_col;
  const char* prompt;
  int prompt_col;
  int field_col;
  int field_width;
};

const Layout kLayouts[] = {
    {"UPD_LOC", UPD_LOC, "Update Location", 12, "LOCATION:", 7, 16, 15},
    {"UPD_FOUNDITM", UPD_FOUNDITM, "UPDATE ITEM", 14, "FIND:", 7, 12, 20},
    {"UPD_DET", UPD_DET, "Update Detector Used", 9, "DETECTOR:", 5, 14, 20},
    {"UPD_TARGET", UPD_TARGET, "Update Target Depth", 10, "DEPTH:", 12, 18, 2},
};

using LookupFormTest = FormTest;

TEST_F(LookupFormTest, ScreensOfTheFourForms) {
  Station& st = station();
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    // The check is queued before the Ctrl+Esc that ends the form, so it sees the form still open.
    st.con.check([&](ScriptConsole& c) {
      const auto [r, col] = frame_origin(c);
      ASSERT_NE(r, 0);
      // The init-captures copy r and col because C++17 lambdas cannot capture structured bindings
      // by name.
      auto at = [&, r = r, col = col](int row, int column, int width) {
        return c.text(r + row - 1, col + column - 1, width);
      };
      EXPECT_EQ(c.attr(r, col), 0x0F);
      EXPECT_EQ(at(6, 36, 1), "\xBC");  // 6 rows by 36 columns
      EXPECT_EQ(at(2, l.title_col, static_cast<int>(std::string_view(l.title).size())), l.title);
      EXPECT_EQ(at(4, l.prompt_col, static_cast<int>(std::string_view(l.prompt).size())), l.prompt);
      // The heading has 20 characters, so centring it in 30 leaves five blanks on either side.
      EXPECT_EQ(at(3, 4, 30), Screen::centre("Record will be Added", 30));
      EXPECT_EQ(c.attr(r + 1, col + 1), 0x07);
      // The field is edited in inverse at its place.
      EXPECT_EQ(c.attr(r + 3, col + l.field_col - 1), 0x70);
      // Offsets from the origin count from 0: r + 3 is window row 4, the prompt's row.
      EXPECT_EQ(c.cursor_row(), r + 3);
      EXPECT_EQ(c.cursor_col(), col + l.field_col - 1);
      if (l.proc == UPD_TARGET) {
        EXPECT_EQ(at(4, 21, 6), "INCHES");
      }
    });
    st.con.key(key::CtrlEsc);
    st.ctx.ACTION_CODE = 1;
    st.run([&] { l.proc(st.ctx); });
    // Still 1 means the form was abandoned; a stored record sets 0, as the tests below expect.
    EXPECT_EQ(st.ctx.ACTION_CODE, 1);
  }
}

TEST_F(LookupFormTest, DepthTakesDigitsOnly) {
  Station& st = station();
  st.ctx.DEP.DEPTH.set_scaled(0);
  // The x is refused with the one beep and the digits on either side join up to 12, which just
  // fills the two-column field.
  st.con.type("1x2").key(key::Enter);
  st.ctx.ACTION_CODE = 1;
  st.run([&] { UPD_TARGET(st.ctx); });
  EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  EXPECT_EQ(st.con.beeps(), 1);
  EXPECT_EQ(st.ctx.DEP.DEPTH.whole(), 12);
}

// Whatever is typed is stored as it was typed: values reach the store bound, never as SQL.
TEST_F(LookupFormTest, TypedQuotesAndSqlAreJustText) {
  Station& st = station();
  // These 15 characters exactly fill the LOCATION field, so nothing is cut off before the
  // comparison.
  const std::string typed = "x'); DROP TABLE";
  st.con.type(typed).key(key::Enter);
  st.ctx.ACTION_CODE = 1;
  st.run([&] { UPD_LOC(st.ctx); });
  ASSERT_EQ(st.ctx.ACTION_CODE, 0);
  // Sets the key value afresh for the lookup, so the record is found by the typed text itself. The
  // count of 1 then shows that the table is still there with a single record.
  st.ctx.LOC.LOCATION = typed;
  st.ctx.LOCATION.get(LOC_BY_LOCATION);
  EXPECT_EQ(st.ctx.store.errorcode(), 0);
  EXPECT_EQ(st.ctx.LOC.LOCATION.trimmed(), typed);
  EXPECT_EQ(st.ctx.LOCATION.totals({}).count, 1);
}

// A blank entry is stored like any other but carries no key, so its pick-list never lists it.
TEST_F(LookupFormTest, BlankEntryIsStoredButNotListed) {
  Station& st = station();
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    // All four buffers are blanked on each pass, so whichever form runs starts with an empty field
    // and Enter accepts it as it is.
    st.ctx.LOC.LOCATION = "";
    st.ctx.ITE.FIND = "";
    st.ctx.DET.DETECTOR = "";
    st.ctx.DEP.DEPTH.set_scaled(0);
    st.con.key(key::Enter);
    st.ctx.ACTION_CODE = 1;
    st.run([&] { l.proc(st.ctx); });
    EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  }
  const std::pair<RecordFile*, const KeyDef*> kFiles[] = {{&st.ctx.LOCATION, &LOC_BY_LOCATION},
                                                          {&st.ctx.ITEM, &ITE_BY_FIND},
                                                          {&st.ctx.DETECTOR, &DET_BY_DETECTOR},
                                                          {&st.ctx.DEPTH, &DEP_BY_DEPTH}};
  for (const auto& [f, k] : kFiles) {
    // The two checks look at different things: totals counts the stored record, while set and next
    // walk the key, where the first read must already fail.
    EXPECT_EQ(f->totals({}).count, 1) << f->name();
    f->set(*k);
    f->next();
    EXPECT_NE(st.ctx.store.errorcode(), 0) << f->name() << ": the blank entry must not be in the key";
  }
}

}  // namespace
}  // namespace dt::testing
