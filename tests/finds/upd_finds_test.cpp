// The finds entry form: its screen, typing a find, and the check of the four lookup fields.
#include <gtest/gtest.h>

#include "engine/form_fixture.h"
#include "procedures.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

constexpr int kTop = 6, kLeft = 18;  // the window is centred

class UpdFindsTest : public FormTest {
 protected:
  Station& ready() {
    Station& st = station();
    add_lookups(st.ctx, {"Park", "Pasture"}, {"Coin", "Ring"}, {"Garrett"}, {6, 12});
    return st;
  }
  static void valid_find(AppContext& c) {
    c.FIN.DATE = day_number(1992, 3, 4);
    c.FIN.LOCATION = "Park";
    c.FIN.FIND = "Ring";
    c.FIN.DETECTOR = "Garrett";
    c.FIN.DEPTH.set_scaled(6);
    c.FIN.VALUE.set_scaled(1250);
    c.FIN.NOTES = "";
  }
  static int run(Station& st, int action) {
    st.ctx.ACTION_CODE = static_cast<std::int16_t>(action);
    return st.run([&] { UPD_FINDS(st.ctx); });
  }
};

TEST_F(UpdFindsTest, Screen) {
  Station& st = ready();
  st.con.check([](ScriptConsole& c) {
    auto at = [&](int row, int col, int width) { return c.text(kTop + row - 1, kLeft + col - 1, width); };
    EXPECT_EQ(at(1, 1, 1), "\xC9");
    EXPECT_EQ(at(15, 46, 1), "\xBC");
    EXPECT_EQ(at(2, 12, 24), "Update Treasure Database");
    EXPECT_EQ(at(3, 9, 30), Screen::centre("Record will be Added", 30));
    const char* labels[] = {"DATE", "LOCATION", "FIND", "DETECTOR", "DEPTH", "VALUE", "NOTES"};
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(at(5 + i, 4, static_cast<int>(std::string_view(labels[i]).size())), labels[i]);
      EXPECT_EQ(at(5 + i, 12, 1), ":");
      EXPECT_EQ(c.attr(kTop + 4 + i, kLeft + 3), i < 5 ? 0x47 : 0x4F);
    }
    EXPECT_EQ(c.attr(kTop + 4, kLeft + 12), 0x70);  // the date being edited
    EXPECT_EQ(c.attr(kTop + 5, kLeft + 12), 0x4F);
    EXPECT_EQ(c.cursor_row(), kTop + 4);
  });
  st.con.key(key::CtrlEsc);
  run(st, 1);
}

TEST_F(UpdFindsTest, TypingEveryFieldAddsTheFind) {
  Station& st = ready();
  st.con.type("3/4/92").key(key::Enter).type("park").key(key::Enter).type("Coin").key(key::Enter);
  st.con.type("Garrett").key(key::Enter).type("12").key(key::Enter).type("9.5").key(key::Enter);
  st.con.type("Silver dime").key(key::Tab);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  st.ctx.FINDS.get(st.ctx.FINDS.pointer());
  ASSERT_EQ(st.ctx.store.errorcode(), 0);
  EXPECT_EQ(st.ctx.FIN.DATE, day_number(1992, 3, 4));
  EXPECT_EQ(st.ctx.FIN.LOCATION.trimmed(), "park");  // found regardless of case
  EXPECT_EQ(st.ctx.FIN.FIND.trimmed(), "Coin");
  EXPECT_EQ(st.ctx.FIN.DEPTH.whole(), 12);
  EXPECT_EQ(st.ctx.FIN.VALUE.scaled, 950);
  EXPECT_EQ(st.ctx.FIN.NOTES.trimmed(), "Silver dime");
  EXPECT_EQ(st.con.beeps(), 0);
}

// A two-digit year is the latest such year not after today's, by the station's own clock.
TEST_F(UpdFindsTest, ATwoDigitYearIsNeverInTheFuture) {
  const struct {
    const char* typed;
    std::int32_t stored;
  } kCases[] = {{"4/12/27", day_number(2027, 4, 12)}, {"4/12/30", day_number(1930, 4, 12)}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    Station& st = ready();
    st.con.set_today(day_number(2027, 3, 1));
    st.con.type(c.typed).key(key::Enter).type("park").key(key::Enter).type("Coin").key(key::Enter);
    st.con.type("Garrett").key(key::Enter).type("12").key(key::Enter).key(key::CtrlEnter);
    ASSERT_EQ(run(st, 1), test::kReturned);
    st.ctx.FINDS.get(st.ctx.FINDS.pointer());
    ASSERT_EQ(st.ctx.store.errorcode(), 0);
    EXPECT_EQ(st.ctx.FIN.DATE, c.stored);
  }
}

// The text shown under a pick-list's bar (the pick-lists stand at the right, from column 54).
std::string under_bar(const ScriptConsole& con) {
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 54; c <= kScreenCols; ++c)
      if (con.attr(r, c) == 0x70) {
        std::string t = con.text(r, c, kScreenCols - c + 1);
        const auto b = t.find_first_not_of(' ');
        const auto e = t.find_first_of("\xBA", b);  // up to the frame
        t = t.substr(b, e - b);
        return t.substr(0, t.find_last_not_of(' ') + 1);
      }
  return "";
}

TEST_F(UpdFindsTest, ValueNotInItsLookupFileOpensThePickListNearIt) {
  struct Case {
    const char* what;
    int row;  // window row of the field
    void (*spoil)(AppContext&);
    const char* title;  // of the pick-list
    const char* bar;    // the entry under its bar
  };
  const Case kCases[] = {
      {"start of a location", 6, [](AppContext& c) { c.FIN.LOCATION = "Pa"; }, "Location", "Park"},
      {"between two locations", 6, [](AppContext& c) { c.FIN.LOCATION = "Parking"; }, "Location", "Pasture"},
      {"blank location", 6, [](AppContext& c) { c.FIN.LOCATION = ""; }, "Location", "Park"},
      {"unknown item", 7, [](AppContext& c) { c.FIN.FIND = "Dime"; }, "Item Found", "Ring"},
      {"blank detector", 8, [](AppContext& c) { c.FIN.DETECTOR = ""; }, "Detector Used", "Garrett"},
      {"depth 0", 9, [](AppContext& c) { c.FIN.DEPTH.set_scaled(0); }, "Depth of Target", "6"},
      {"depth not listed", 9, [](AppContext& c) { c.FIN.DEPTH.set_scaled(7); }, "Depth of Target", "12"},
  };
  Station& st = ready();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    valid_find(st.ctx);
    c.spoil(st.ctx);
    // Ctrl+Enter runs every check in turn; the failing one opens its pick-list in select
    // mode, and leaving it without a pick stops the pass on that field.
    st.con.key(key::CtrlEnter).check([&](ScriptConsole& con) {
      EXPECT_TRUE(shows(con, c.title));
      EXPECT_EQ(under_bar(con), c.bar);
      EXPECT_EQ(st.ctx.ACTION_CODE, 4);
    });
    st.con.key(key::Esc).check([&](ScriptConsole& con) {
      EXPECT_FALSE(shows(con, c.title));
      EXPECT_EQ(con.cursor_row(), kTop + c.row - 1);
      EXPECT_EQ(con.cursor_col(), kLeft + 12);
      EXPECT_EQ(con.attr(kTop + c.row - 1, kLeft + 12), kSelectedAttr) << "the refused value is marked";
      EXPECT_EQ(st.ctx.ACTION_CODE, 1);
    });
    st.con.key(key::CtrlEsc);
    ASSERT_EQ(run(st, 1), test::kReturned);
    EXPECT_EQ(st.ctx.ACTION_CODE, 1);
    EXPECT_EQ(st.ctx.FINDS.totals({}).count, 0);
  }
}

// Ctrl+Enter from the date: the location check fails mid-pass, the pick goes into the
// field and the pass goes on through the other checks and writes.
TEST_F(UpdFindsTest, PickInThePassFillsTheFieldAndTheFindIsWritten) {
  Station& st = ready();
  valid_find(st.ctx);
  st.ctx.FIN.LOCATION = "pas";
  st.con.key(key::CtrlEnter).check([](ScriptConsole& con) { EXPECT_EQ(under_bar(con), "Pasture"); });
  st.con.key(key::Enter);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  st.ctx.FINDS.get(st.ctx.FINDS.pointer());
  EXPECT_EQ(st.ctx.FIN.LOCATION.trimmed(), "Pasture");
  EXPECT_EQ(st.ctx.FIN.FIND.trimmed(), "Ring");
}

// With the location file empty the pick-list opens the add form at once; leaving that form
// closes the pick-list and the input stays on the location.
TEST_F(UpdFindsTest, EmptyLookupFileOpensTheAddForm) {
  Station& st = station();
  add_lookups(st.ctx, {}, {"Ring"}, {"Garrett"}, {6});
  valid_find(st.ctx);
  st.con.key(key::CtrlEnter).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "Update Location"));
    EXPECT_TRUE(shows(con, "Record will be Added"));
  });
  st.con.key(key::Esc).check([](ScriptConsole& con) {
    EXPECT_FALSE(shows(con, "Update Location"));
    EXPECT_FALSE(shows(con, "ENTER to Accept"));
    EXPECT_EQ(con.cursor_row(), kTop + 5);
  });
  st.con.key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.ACTION_CODE, 1);
  EXPECT_EQ(st.ctx.LOCATION.totals({}).count, 0);
}

// The add form opened from the lookup check starts with the typed text, both when the
// lookup file is empty and when Ins is pressed in the pick-list: one Enter stores it, and
// typing replaces it from the first key.
TEST_F(UpdFindsTest, AddFormFromTheLookupCheckStartsWithTheTypedText) {
  for (const bool empty_file : {true, false}) {
    for (const bool retype : {false, true}) {
      SCOPED_TRACE(std::string(empty_file ? "empty file" : "Ins in the pick-list") + (retype ? ", retyped" : ""));
      Station& st = station();
      if (empty_file) add_lookups(st.ctx, {}, {"Ring"}, {"Garrett"}, {6});
      else add_lookups(st.ctx, {"Park", "Pasture"}, {"Ring"}, {"Garrett"}, {6});
      valid_find(st.ctx);
      st.con.key(key::Enter).type("Harbor").key(key::Enter);
      if (!empty_file) st.con.key(key::Ins);
      st.con.check([](ScriptConsole& con) {
        EXPECT_TRUE(shows(con, "Update Location"));
        EXPECT_TRUE(shows(con, "Harbor"));
      });
      if (retype) st.con.type("Inlet");
      st.con.key(key::Enter).check([&](ScriptConsole& con) {
        EXPECT_FALSE(shows(con, "Update Location"));
        if (!empty_file) {
          EXPECT_EQ(under_bar(con), retype ? "Inlet" : "Harbor");
        }
      });
      st.con.key(key::CtrlEsc).key(key::CtrlEsc);
      run(st, 1);
      st.ctx.LOC.LOCATION = retype ? "Inlet" : "Harbor";
      st.ctx.LOCATION.get(LOC_BY_LOCATION);
      EXPECT_EQ(st.ctx.store.errorcode(), 0) << "the typed location was added";
      EXPECT_EQ(st.ctx.LOCATION.totals({}).count, empty_file ? 1 : 3);
      stations_.clear();  // the next case on new files
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directory(dir_);
    }
  }
}

// A location not in the list yet: the pick-list opens near it, Ins adds it there, the list
// shows it under the bar and Enter brings it into the find, which is then written.
TEST_F(UpdFindsTest, NewLocationAddedInThePickList) {
  Station& st = ready();
  valid_find(st.ctx);
  st.con.key(key::Enter).type("Harbor").key(key::Enter).check([](ScriptConsole& con) {
    EXPECT_EQ(under_bar(con), "Park");
  });
  st.con.key(key::Ins).check([](ScriptConsole& con) { EXPECT_TRUE(shows(con, "Update Location")); });
  st.con.type("Harbor").key(key::Enter).check([&](ScriptConsole& con) {
    EXPECT_FALSE(shows(con, "Update Location"));
    EXPECT_EQ(under_bar(con), "Harbor");
    EXPECT_EQ(st.ctx.ACTION_CODE, 4);  // the list is in select mode again
  });
  st.con.key(key::Enter).check([](ScriptConsole& con) {
    EXPECT_FALSE(shows(con, "ENTER to Accept"));
    EXPECT_EQ(con.cursor_row(), kTop + 6);  // on to the item
  });
  st.con.key(key::CtrlEnter);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  st.ctx.FINDS.get(st.ctx.FINDS.pointer());
  EXPECT_EQ(st.ctx.FIN.LOCATION.trimmed(), "Harbor");
  EXPECT_EQ(st.ctx.LOCATION.totals({}).count, 3);
}

// Ctrl+Enter on a row opens the change form even in select mode; afterwards the list is in
// select mode again and Enter picks the changed entry.
TEST_F(UpdFindsTest, ChangingAnEntryFromThePickList) {
  Station& st = ready();
  valid_find(st.ctx);
  st.ctx.FIN.FIND = "Dime";
  st.con.key(key::CtrlEnter).check([](ScriptConsole& con) { EXPECT_EQ(under_bar(con), "Ring"); });
  st.con.key(key::CtrlEnter).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "UPDATE ITEM"));
    EXPECT_TRUE(shows(con, "Record will be Changed"));
  });
  st.con.type("Ring, gold").key(key::Enter).check([&](ScriptConsole& con) {
    EXPECT_EQ(under_bar(con), "Ring, gold");
    EXPECT_EQ(st.ctx.ACTION_CODE, 4);
  });
  st.con.key(key::Enter);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.ACTION_CODE, 0);
  st.ctx.FINDS.get(st.ctx.FINDS.pointer());
  EXPECT_EQ(st.ctx.FIN.FIND.trimmed(), "Ring, gold");
  EXPECT_EQ(st.ctx.ITEM.totals({}).count, 2);
}

// The lookup forms opened from a pick-list write their own texts to the shared message
// line; back in the finds form the line names the finds form's own operation again.
TEST_F(UpdFindsTest, MessageLineAfterAPickListNamesThisFormsOperation) {
  struct Case {
    const char* what;
    int action;
    void (*in_list)(ScriptConsole&);  // keys in the location pick-list
    const char* message;
  };
  const Case kCases[] = {
      {"change, new location added and picked", 2,
       [](ScriptConsole& con) { con.key(key::Ins).type("Harbor").key(key::Enter).key(key::Enter); },
       "Record will be Changed"},
      {"add, list entry changed, list left", 1,
       [](ScriptConsole& con) { con.key(key::CtrlEnter).key(key::Esc).key(key::Esc); }, "Record will be Added"},
      {"change, list entry offered for deleting, list left", 2,
       [](ScriptConsole& con) { con.key(key::Del).key(key::CtrlEsc).key(key::Esc); }, "Record will be Changed"},
  };
  Station& st = ready();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    valid_find(st.ctx);
    if (c.action == 2) {
      st.ctx.FINDS.add();
      ASSERT_EQ(st.ctx.store.errorcode(), 0);
    }
    st.con.key(key::Enter).type("Nowhere").key(key::Enter);
    c.in_list(st.con);
    st.con.check([&](ScriptConsole& con) {
      EXPECT_FALSE(shows(con, "to Select"));
      EXPECT_EQ(con.text(kTop + 2, kLeft + 8, 30), Screen::centre(c.message, 30));
    });
    st.con.key(key::CtrlEsc);
    ASSERT_EQ(run(st, c.action), test::kReturned);
  }
}

TEST_F(UpdFindsTest, TypedCharactersOutsideThePictureAreRefused) {
  struct Case {
    const char* what;
    int field_row;
    const char* typed;
    int beeps;
  };
  const Case kCases[] = {
      {"letter in a date", 5, "3/x4/92", 1},
      {"date that does not exist", 5, "2/30/92", 1},
      {"letter in a depth", 9, "1a", 1},
      {"letters in a value", 10, "9.x5", 1},
  };
  Station& st = ready();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    valid_find(st.ctx);
    for (int r = 5; r < c.field_row; ++r) st.con.key(key::Enter);
    const int before = st.con.beeps();
    st.con.type(c.typed).key(key::Enter).check([&](ScriptConsole& con) {
      EXPECT_EQ(con.beeps() - before, c.beeps);
      if (std::string_view(c.what) == "date that does not exist") {
        EXPECT_EQ(con.cursor_row(), kTop + c.field_row - 1);  // still on the date
      }
    });
    st.con.key(key::CtrlEsc);
    run(st, 1);
    EXPECT_EQ(st.ctx.FINDS.totals({}).count, 0);
  }
}

}  // namespace
}  // namespace dt::testing
