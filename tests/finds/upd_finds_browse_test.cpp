// Finds written from the six browses through the real entry form: the totals follow every
// add, change and delete, and the page is rebuilt around the written find.
#include <gtest/gtest.h>

#include "engine/form_fixture.h"
#include "procedures.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

struct BrowseCase {
  const char* name;
  void (*proc)(AppContext&);
};
const BrowseCase kBrowses[] = {
    {"SHO_DATE", SHO_DATE},         {"SHO_LOCATION", SHO_LOCATION}, {"SHO_FIND", SHO_FIND},
    {"SHO_DETECTOR", SHO_DETECTOR}, {"SHO_DEPTH", SHO_DEPTH},       {"SHOW_VALUE", SHOW_VALUE},
};

class FindsFromBrowseTest : public FormTest {
 protected:
  static void seed(AppContext& c, int month, const char* loc, int depth, std::int64_t cents) {
    c.FIN.DATE = day_number(1992, month, 1);
    c.FIN.LOCATION = loc;
    c.FIN.FIND = "Coin";
    c.FIN.DETECTOR = "Garrett";
    c.FIN.DEPTH.set_scaled(depth);
    c.FIN.VALUE.set_scaled(cents);
    c.FIN.NOTES = "";
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0);
  }
};

// The bar is on the row that shows `text` when that row's colour differs from the row of
// `other`, a find off the bar.
void expect_bar_on(const ScriptConsole& con, const char* text, const char* other) {
  const auto [r, c] = find_text(con, text);
  const auto [r2, c2] = find_text(con, other);
  ASSERT_NE(r, 0) << text << "\n" << con.dump();
  ASSERT_NE(r2, 0) << other << "\n" << con.dump();
  EXPECT_NE(con.attr(r, c), con.attr(r2, c2)) << con.dump();
}

TEST_F(FindsFromBrowseTest, AddChangeAndDeleteKeepTheTotals) {
  for (const BrowseCase& b : kBrowses) {
    SCOPED_TRACE(b.name);
    Station& st = station();
    add_lookups(st.ctx, {"Park", "Zoo"}, {"Coin"}, {"Garrett"}, {5, 6, 7});
    seed(st.ctx, 2, "Park", 5, 100000);
    seed(st.ctx, 3, "Zoo", 7, 200000);
    st.con.advance(60).check([](ScriptConsole& con) { EXPECT_TRUE(shows(con, "$3,000.00")) << con.dump(); });
    // Ins: a new find typed field by field.
    st.con.key(key::Ins).advance(60).check(
        [](ScriptConsole& con) { EXPECT_TRUE(shows(con, "Record will be Added")) << con.dump(); });
    st.con.type("1/15/92").key(key::Enter).type("Park").key(key::Enter).type("Coin").key(key::Enter);
    st.con.type("Garrett").key(key::Enter).type("6").key(key::Enter).type("111.11").key(key::CtrlEnter);
    st.con.advance(60).check([](ScriptConsole& con) {
      EXPECT_FALSE(shows(con, "Update Treasure Database"));
      EXPECT_TRUE(shows(con, "$3,111.11"));
      expect_bar_on(con, "$111.11", "$1000.00");
    });
    // Enter: change its value, which moves it last in value order.
    st.con.key(key::Enter).advance(60).check([](ScriptConsole& con) {
      EXPECT_TRUE(shows(con, "Record will be Changed"));
    });
    for (int i = 0; i < 5; ++i) st.con.key(key::Enter);
    st.con.type("3333.33").key(key::CtrlEnter).advance(60).check([](ScriptConsole& con) {
      EXPECT_TRUE(shows(con, "$6,333.33"));
      expect_bar_on(con, "$3333.33", "$1000.00");
    });
    // Del: confirmed with Enter.
    st.con.key(key::Del).advance(60).check(
        [](ScriptConsole& con) { EXPECT_TRUE(shows(con, "Press Enter to Delete")); });
    st.con.key(key::Enter).advance(60).check([](ScriptConsole& con) {
      EXPECT_TRUE(shows(con, "$3,000.00"));
      EXPECT_FALSE(shows(con, "$3333.33"));
    });
    st.con.key(key::Esc);
    ASSERT_EQ(st.run([&] { b.proc(st.ctx); }), test::kReturned);
    EXPECT_EQ(st.ctx.FINDS.totals({}).count, 2);
    EXPECT_TRUE(st.con.script_done());
    stations_.clear();
    faults_.clear();
    TearDown();
    SetUp();
  }
}

// Changing the date of a find in the browse by date puts it at its new place, under the bar.
TEST_F(FindsFromBrowseTest, ChangedKeyRebuildsThePageAtTheNewPlace) {
  Station& st = station();
  add_lookups(st.ctx, {"Park"}, {"Coin"}, {"Garrett"}, {5});
  for (int m = 1; m <= 12; ++m) seed(st.ctx, m, "Park", 5, 1000 * m);
  st.con.advance(60).check([](ScriptConsole& con) { expect_bar_on(con, "$10.00", "$20.00"); });
  st.con.key(key::Enter).advance(60).type("12/31/93").key(key::CtrlEnter).advance(60).check([](ScriptConsole& con) {
    expect_bar_on(con, "12/31/93", " 2/01/92");
    expect_bar_on(con, "$10.00", "$20.00");
  });
  st.con.key(key::Esc);
  ASSERT_EQ(st.run([&] { SHO_DATE(st.ctx); }), test::kReturned);
}

// The road of one find: Ins in the browse by date, a location not yet known added in its
// pick-list and picked, the find written and shown under the bar with the totals updated.
TEST_F(FindsFromBrowseTest, RoadOfOneFindThroughANewLocation) {
  Station& st = station();
  add_lookups(st.ctx, {"Park"}, {"Coin"}, {"Garrett"}, {6});
  seed(st.ctx, 2, "Park", 6, 100000);
  st.con.advance(60).key(key::Ins).advance(60);
  st.con.type("4/5/92").key(key::Enter).type("Harbor").key(key::Enter).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "ENTER to Accept"));  // the location pick-list
  });
  st.con.key(key::Ins).advance(60).type("Harbor").key(key::Enter).advance(60).key(key::Enter);
  st.con.type("Coin").key(key::Enter).type("Garrett").key(key::Enter).type("6").key(key::Enter);
  st.con.type("25").key(key::Enter).type("first harbor find").key(key::Tab).advance(60).check([](ScriptConsole& con) {
    EXPECT_FALSE(shows(con, "Update Treasure Database"));
    EXPECT_TRUE(shows(con, "0000002"));
    EXPECT_TRUE(shows(con, "$1,025.00"));
    expect_bar_on(con, "Harbor", "Park");
  });
  st.con.key(key::Esc);
  ASSERT_EQ(st.run([&] { SHO_DATE(st.ctx); }), test::kReturned);
  EXPECT_EQ(st.ctx.LOCATION.totals({}).count, 2);
  st.ctx.FINDS.set(FIN_BY_LOCATION);
  st.ctx.FINDS.next();
  EXPECT_EQ(st.ctx.FIN.LOCATION.trimmed(), "Harbor");
  EXPECT_EQ(st.ctx.FIN.NOTES.trimmed(), "first harbor find");
}

// Ctrl+Enter on a row opens the change form, which waits for the user's edits.
TEST_F(FindsFromBrowseTest, CtrlEnterOnARowOpensAFormThatWaits) {
  Station& st = station();
  add_lookups(st.ctx, {"Park"}, {"Coin"}, {"Garrett"}, {6});
  seed(st.ctx, 2, "Park", 6, 100000);
  st.con.advance(60).key(key::CtrlEnter).advance(60).check([&](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "Record will be Changed"));
    EXPECT_EQ(con.cursor_row(), 10);  // on the date
  });
  st.con.keys({key::Enter, key::Enter}).type("Lake").key(key::Enter).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "ENTER to Accept"));  // not in the list
  });
  st.con.key(key::Esc).key(key::CtrlEsc).advance(60).key(key::Esc);
  ASSERT_EQ(st.run([&] { SHO_DATE(st.ctx); }), test::kReturned);
  st.ctx.FINDS.get(1);
  EXPECT_EQ(st.ctx.FIN.LOCATION.trimmed(), "Park");
}

}  // namespace
}  // namespace dt::testing
