// The Where window over the finds form: a position typed, shown back, kept for the find and
// stored with it; a refused text; the other fields; leaving without keeping.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/form_fixture.h"
#include "procedures.h"
#include "runtime/store/waypoints.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

// Exercises the position window that Ctrl+G opens over the finds form. Each test first queues keys
// and screen checks on the scripted console; nothing is played until run() opens the form, so code
// written after the keys but before run() still acts ahead of them. The checks look at the window
// while it is open, and the asserts after run() read either the record buffer FIN or, once a find
// was written, the record in the file. Positions are held as degrees times 1e8 and accuracy as
// tenths of a metre.
class WhereWindowTest : public FormTest {
 protected:
  Station& ready() {
    Station& st = station();
    add_lookups(st.ctx, {"Park", "Pasture"}, {"Coin", "Ring"}, {"Garrett"}, {6, 12});
    return st;
  }
  // Clears the whole buffer first, so a position from an earlier seed cannot leak into a find
  // seeded with nullopt. The added find stays in FIN as the current record, which the change and
  // delete tests rely on.
  static void seed(AppContext& c, int day, const char* loc, std::optional<std::pair<double, double>> at) {
    c.FIN = FinRecord{};
    c.FIN.DATE = day_number(1992, 3, day);
    c.FIN.LOCATION = loc;
    c.FIN.FIND = "Ring";
    c.FIN.DETECTOR = "Garrett";
    c.FIN.DEPTH.set_scaled(6);
    if (at) {
      // Rounded, not truncated: a decimal such as 52.20531 has no exact binary form, and a product
      // a hair under 5220531000 would otherwise lose a unit.
      c.FIN.LATITUDE.scaled = std::llround(at->first * 1e8);
      c.FIN.LONGITUDE.scaled = std::llround(at->second * 1e8);
      c.FIN.FIXED_BY = "typed";
    }
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0);
  }
  // The add form with the find's first four fields typed, the input on DEPTH.
  static void type_find(Station& st) {
    // Each text must be in the lists that ready() fills, or a pick-list would open and swallow the
    // keys that follow.
    st.con.type("3/9/92").key(key::Enter).type("Park").key(key::Enter).type("Coin").key(key::Enter);
    st.con.type("Garrett").key(key::Enter);
  }
  // Action 1 adds, 2 changes and 3 deletes. For 2 and 3 the find must already be the current
  // record.
  static int run(Station& st, int action) {
    st.ctx.ACTION_CODE = static_cast<std::int16_t>(action);
    return st.run([&] { UPD_FINDS(st.ctx); });
  }
  // Reads the record back through the file, overwriting FIN, so the test compares what was written
  // and not what the form left in the buffer. EXPECT is used because ASSERT cannot appear in a
  // function that returns a value.
  static FinRecord stored(Station& st) {
    st.ctx.FINDS.get(st.ctx.FINDS.pointer());
    EXPECT_EQ(st.ctx.store.errorcode(), 0);
    return st.ctx.FIN;
  }
};

TEST_F(WhereWindowTest, TypedPositionIsShownBackKeptAndStoredWithTheFind) {
  Station& st = ready();
  seed(st.ctx, 2, "Park", std::pair{52.2, 0.12182});  // 591 m south on the ellipsoid
  // Without this the add form would start with the seeded position and "No position" would not
  // show.
  st.ctx.FIN = FinRecord{};
  type_find(st);
  st.con.key(key::CtrlG).check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "No position")) << c.dump(); });
  st.con.type("52.20531, 0.12182").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "52.205310, 0.121820  (typed)")) << c.dump();
    EXPECT_TRUE(shows(c, "591 m from the last find at Park (#1)")) << c.dump();
  });
  // Accuracy, scheme reference and status follow the position; status is a choice moved with
  // Right, not typed.
  st.con.type("4.5").key(key::Enter).type("CAM-1234AB").key(key::Enter);
  st.con.key(key::Right).key(key::Right).key(key::Enter);  // status: recorded; Enter keeps
  st.con.check([](ScriptConsole& c) {
    EXPECT_FALSE(shows(c, "Position (any form")) << c.dump();
    EXPECT_TRUE(shows(c, "Record will be Added")) << c.dump();
  });
  // The window was opened from DEPTH, so the 6 must land there once it closes.
  st.con.type("6").key(key::CtrlEnter);
  ASSERT_EQ(run(st, 1), test::kReturned);
  const FinRecord f = stored(st);
  EXPECT_EQ(f.DEPTH.whole(), 6) << "the form went on where it was";
  EXPECT_EQ(f.LATITUDE.scaled, 5220531000);
  EXPECT_EQ(f.LONGITUDE.scaled, 12182000);
  EXPECT_EQ(f.ACCURACY.scaled, 45);
  EXPECT_EQ(f.FIXED_BY.trimmed(), "typed");
  EXPECT_EQ(f.SCHEME_REF.trimmed(), "CAM-1234AB");
  EXPECT_EQ(f.STATUS.trimmed(), "recorded");
}

TEST_F(WhereWindowTest, RefusedTextNamesTheFormsAndKeepsTheInputThere) {
  Station& st = ready();
  type_find(st);
  st.con.key(key::CtrlG).type("under the old oak").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "(52.20531, 0.12182)")) << "the forms it takes\n" << c.dump();
    EXPECT_TRUE(shows(c, "MGRS")) << "all of them\n" << c.dump();
    EXPECT_FALSE(shows(c, "(typed)")) << c.dump();
  });
  // Still on the position: the next text replaces the refused one.
  st.con.type("52.1, 0.2").key(key::CtrlEnter).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
  // The one beep belongs to the refused text; the second text is taken silently.
  EXPECT_EQ(st.con.beeps(), 1);
  // Ctrl+Esc left the form without writing, so there is no stored record to read, only the buffer.
  EXPECT_EQ(st.ctx.FIN.LATITUDE.scaled, 5210000000) << "kept in the buffer for the form";
  EXPECT_EQ(st.ctx.FIN.FIXED_BY.trimmed(), "typed");
}

// Pasted from a web page: the primes of minutes and seconds have no code page 437 byte.
TEST_F(WhereWindowTest, PrimesOfAPastedPositionAreTakenAsQuotes) {
  Station& st = ready();
  type_find(st);
  // F8 is the degree sign in code page 437. The literals are split after it because a hex escape
  // runs on through every following hex digit, so the 12 would become part of it.
  st.con.key(key::CtrlG)
      .type(
          "52\xF8"
          "12")
      .key(key::unstorable(0x2032))
      .type("19.1")
      .key(key::unstorable(0x2033));
  st.con
      .type(
          "N 0\xF8"
          "07")
      .key(key::unstorable(0x2032))
      .type("18.6")
      .key(key::unstorable(0x2033))
      .type("E");
  st.con.key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c,
                      "52\xF8"
                      "12'19.1\"N 0\xF8"
                      "07'18.6\"E"))
        << c.dump();
    // 52 + 12/60 + 19.1/3600 = 52.205306, and 7/60 + 18.6/3600 = 0.121833.
    EXPECT_TRUE(shows(c, "52.205306, 0.121833  (typed)")) << c.dump();
  });
  st.con.key(key::CtrlEsc).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.con.beeps(), 0);
}

TEST_F(WhereWindowTest, AShortGridReferenceIsTheCentreOfItsSquareWithinItsHalfDiagonal) {
  Station& st = ready();
  type_find(st);
  st.con.key(key::CtrlG).type("TL4558").key(key::Enter).check([](ScriptConsole& c) {
    // Two digits each way name a 1 km square. Its centre lies 500 m in from each side, and half
    // the diagonal is 500 times the root of 2, or 707 m.
    EXPECT_TRUE(shows(c, "An area: its centre is taken, within 707 m")) << c.dump();
    // The northing is matched only as far as 5849, just under the centre's 58500, which leaves its
    // last digit open.
    EXPECT_TRUE(shows(c, "TL 45500 5849")) << c.dump();
  });
  st.con.key(key::CtrlEnter).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.FIN.ACCURACY.scaled, 7071) << "the accuracy, as none was typed";
}

TEST_F(WhereWindowTest, LeavingWithoutKeepingChangesNothing) {
  const struct {
    const char* name;
    std::vector<int> leave;
  } kWays[] = {{"Esc from the first field", {key::Esc}}, {"Ctrl+Esc", {key::CtrlEsc}}};
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    Station& st = ready();
    type_find(st);
    // Shift+Tab goes back from the accuracy to the position, so that Esc is pressed on the first
    // field.
    st.con.key(key::CtrlG).type("52.20531, 0.12182").key(key::Enter).type("9").key(key::ShiftTab);
    for (int k : way.leave) st.con.key(k);
    st.con.check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "Record will be Added")) << c.dump(); });
    st.con.key(key::CtrlEsc);
    // Runs before any queued key, so a position found afterwards could only have come from the
    // window.
    st.ctx.FIN = FinRecord{};
    ASSERT_EQ(run(st, 1), test::kReturned);
    EXPECT_FALSE(has_position(st.ctx.FIN));
    EXPECT_EQ(st.ctx.FIN.ACCURACY.scaled, 0);
  }
}

TEST_F(WhereWindowTest, ChangeShowsTheStoredPositionAndAnEmptyLineTakesItAway) {
  Station& st = ready();
  seed(st.ctx, 2, "Park", std::pair{52.20531, 0.12182});
  st.ctx.FIN.ACCURACY.scaled = 30;
  st.ctx.FIN.STATUS = "reported";
  st.ctx.FINDS.put();
  ASSERT_EQ(st.ctx.store.errorcode(), 0);
  st.con.key(key::CtrlG).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "52.205310, 0.121820  (typed)")) << c.dump();
    // The only positioned find at Park is the one being changed, and it is not measured against
    // itself.
    EXPECT_TRUE(shows(c, "The first position at Park")) << c.dump();
  });
  st.con.key(key::CtrlU).key(key::Enter).check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "No position")); });
  // The first Ctrl+Enter keeps the window's values, the second writes the find.
  st.con.key(key::CtrlEnter).key(key::CtrlEnter);
  ASSERT_EQ(run(st, 2), test::kReturned);
  const FinRecord f = stored(st);
  EXPECT_FALSE(has_position(f));
  // Taking the position away leaves the accuracy and status as they were.
  EXPECT_EQ(f.ACCURACY.scaled, 30);
  EXPECT_EQ(f.STATUS.trimmed(), "reported");
}

TEST_F(WhereWindowTest, ChangeMeasuresFromAnotherFindOfTheLocation) {
  Station& st = ready();
  seed(st.ctx, 3, "Park", std::pair{52.20531, 0.12182});
  seed(st.ctx, 4, "Park", std::pair{52.2, 0.12182});
  seed(st.ctx, 5, "Park", std::nullopt);
  seed(st.ctx, 2, "Pasture", std::pair{51.0, 0.1});
  // With find 1 being changed, only find 2 qualifies: 3 has no position and 4 is at another
  // location.
  st.ctx.FINDS.get(1);
  st.ctx.FINDS.read_memo(false);  // as a browse page reads
  st.con.key(key::CtrlG).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "591 m from the last find at Park (#2)")) << c.dump();
  });
  st.con.key(key::CtrlEsc).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 2), test::kReturned);
}

TEST_F(WhereWindowTest, AccuracyTakesMetresOnly) {
  Station& st = ready();
  type_find(st);
  // Enter on the empty position line moves on to the accuracy, which can be given without a
  // position.
  st.con.key(key::CtrlG).key(key::Enter).type("a lot").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "Accuracy: metres, as 4 or 2.5")) << c.dump();
  });
  st.con.type("12 m").key(key::CtrlEnter).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.FIN.ACCURACY.scaled, 120);
}

TEST_F(WhereWindowTest, NotOfferedWhileDeleting) {
  Station& st = ready();
  seed(st.ctx, 2, "Park", std::nullopt);
  st.con.key(key::CtrlG).check([](ScriptConsole& c) { EXPECT_FALSE(shows(c, "Position (any form")) << c.dump(); });
  // One Ctrl+Esc is enough, as no window lies over the form.
  st.con.key(key::CtrlEsc);
  ASSERT_EQ(run(st, 3), test::kReturned);
}

TEST_F(WhereWindowTest, WaypointsOfTheFindsDateNearestMiddayFirstFillThePosition) {
  Station& st = ready();
  const std::int32_t day = day_number(1992, 3, 9);
  // Counting from the start of the local day makes the listed times come out as 12:10 or 15:00 in
  // whatever time zone the test runs.
  const std::int64_t midnight = utc_seconds(waypoints_of_day(day).from);  // local, as UTC seconds
  auto point = [&](const char* name, int hour, int minute, std::int64_t lat, std::int64_t lon) {
    Waypoint w;
    w.name = name;
    w.time = utc_text(midnight + hour * 3600 + minute * 60);
    w.lat = lat;
    w.lon = lon;
    return w;
  };
  // From midday, noon is 10 minutes away, late 3 hours and early 4, which gives the order expected
  // below. Hour 36 is noon on the following day and must be left out.
  const Waypoint kPoints[] = {
      point("early", 8, 0, 5220000000, 12000000),
      point("noon", 12, 10, 5221000000, 12100000),
      point("late", 15, 0, 5222000000, 12200000),
      point("next day", 36, 0, 5223000000, 12300000),
  };
  ASSERT_EQ(st.ctx.FINDS.add_waypoints(kPoints), kOk);
  type_find(st);
  st.con.key(key::CtrlG).key(key::ctrl('W')).check([](ScriptConsole& c) {
    const auto noon = find_text(c, "12:10  noon");
    const auto late = find_text(c, "15:00  late");
    const auto early = find_text(c, "08:00  early");
    // A text that is not found gives row 0, which would pass the first comparison below. With this
    // row nonzero, the rising rows prove the other two were found as well.
    ASSERT_NE(noon.first, 0) << c.dump();
    EXPECT_LT(noon.first, late.first) << c.dump();
    EXPECT_LT(late.first, early.first) << c.dump();
    EXPECT_FALSE(shows(c, "next day")) << c.dump();
  });
  // The bar starts on the nearest point, noon, so one Down reaches late.
  st.con.key(key::Down).key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "52.220000, 0.122000  (gpx)")) << c.dump();
    EXPECT_TRUE(shows(c, "Waypoint late")) << c.dump();
  });
  st.con.key(key::CtrlEnter).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
  EXPECT_EQ(st.ctx.FIN.FIXED_BY.trimmed(), "gpx");
  EXPECT_EQ(st.ctx.FIN.LATITUDE.scaled, 5222000000);
}

TEST_F(WhereWindowTest, NoWaypointsOfTheDaySaysHowToBringThemIn) {
  Station& st = ready();
  type_find(st);
  // The message appears in the window itself, so the two Ctrl+Esc below close the window and then
  // the form.
  st.con.key(key::CtrlG).key(key::ctrl('W')).check([](ScriptConsole& c) {
    EXPECT_TRUE(shows(c, "No waypoints of 3/09/92: digtally import gpx")) << c.dump();
  });
  st.con.key(key::CtrlEsc).key(key::CtrlEsc);
  ASSERT_EQ(run(st, 1), test::kReturned);
}

}  // namespace
}  // namespace dt::testing
