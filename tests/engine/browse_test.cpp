// The browse engine, run on all six finds browses for what they share: paging, the edges
// of the file, the locator and its type-ahead wait, totals through add, change and delete,
// the empty file, select mode and the ways out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "finds/browse_fixture.h"
#include "finds/browses.h"
#include "runtime/screen/keys.h"

namespace dt {
namespace {

using test::BrowseTest;
using test::ScriptConsole;

constexpr int kTop = 7, kRows = 15;

struct Browser {
  const char* name;
  const BrowseDef* def;
  const KeyDef* key;
  // The locator text that lands exactly on a find, typed to the locator's full width.
  std::string (*full_text)(const FinRecord&);
  const char* before_first;
  const char* after_last;
};

std::string date_text(const FinRecord& r) { return format_date(r.DATE); }
std::string location_text(const FinRecord& r) { return test::padded(test::trimmed(r.LOCATION.str()), 15); }
std::string find_text(const FinRecord& r) { return test::padded(test::trimmed(r.FIND.str()), 20); }
std::string detector_text(const FinRecord& r) { return test::padded(test::trimmed(r.DETECTOR.str()), 20); }
std::string depth_text(const FinRecord& r) { return format_number(r.DEPTH.scaled, 2); }
std::string value_text(const FinRecord& r) {
  char b[16];
  std::snprintf(b, sizeof b, "%8.2f", static_cast<double>(r.VALUE.scaled) / 100.0);
  return b;
}

const Browser kBrowsers[] = {
    {"SHO_DATE", &SHO_DATE_BROWSE, &FIN_BY_DATE, date_text, "1/1/80", "1/1/26"},
    {"SHO_LOCATION", &SHO_LOCATION_BROWSE, &FIN_BY_LOCATION, location_text, "A", "ZZ"},
    {"SHO_FIND", &SHO_FIND_BROWSE, &FIN_BY_FIND, find_text, "A", "ZZ"},
    {"SHO_DETECTOR", &SHO_DETECTOR_BROWSE, &FIN_BY_DETECTOR, detector_text, "A", "ZZ"},
    {"SHO_DEPTH", &SHO_DEPTH_BROWSE, &FIN_BY_DEPTH, depth_text, "0", "99"},
    {"SHOW_VALUE", &SHOW_VALUE_BROWSE, &FIN_BY_VALUE, value_text, "0", "99999.99"},
};

int item_col(const BrowseDef& def) {
  for (const BrowseColumn& c : def.columns)
    if (std::string(c.field) == "FIND") return c.col;
  return 0;
}

class SharedBrowse : public BrowseTest {
 protected:
  // Item texts of the finds at positions first.. of the key order, as rows show them.
  static std::vector<std::string> items(const std::vector<FinRecord>& order, int first, int rows = kRows) {
    std::vector<std::string> out;
    for (int i = first; i < first + rows; ++i)
      out.push_back(i < static_cast<int>(order.size()) ? test::trimmed(order[static_cast<std::size_t>(i)].FIND.str())
                                                       : "");
    return out;
  }
  // Checks, at the next key wait, that the page starts at `first` with the bar on `bar`.
  void expect_page(const Browser& b, const std::vector<FinRecord>& order, int first, int bar, std::string what) {
    const int col = item_col(*b.def);
    st_.con.advance(60).check([=](ScriptConsole& c) {
      EXPECT_EQ(column(c, kTop, kRows, col, 20), items(order, first)) << b.name << ": " << what;
      EXPECT_EQ(bar_row(c, kTop, kRows, 40, 0x70), bar) << b.name << ": " << what;
    });
  }
};

TEST_F(SharedBrowse, PagesAndEdgesOfTheFile) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int first, bar;
  };
  using namespace key;
  const Case kCases[] = {
      {"opening", {}, 0, 1},
      {"PgDn", {PgDn}, 15, 1},
      {"PgDn near the end shows the last 15", {PgDn, PgDn}, 25, 1},
      {"PgDn at the end", {PgDn, PgDn, PgDn}, 25, 1},
      {"Ctrl+PgDn", {CtrlPgDn}, 25, 15},
      {"Down on the last find", {CtrlPgDn, Down}, 25, 15},
      {"Ctrl+PgUp", {CtrlPgDn, CtrlPgUp}, 0, 1},
      {"Up on the first find", {Up}, 0, 1},
      {"Down past the last row scrolls",
       {Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down},
       1,
       15},
      {"Up past the first row scrolls", {PgDn, Up}, 14, 1},
      {"PgUp keeps the bar's row", {PgDn, Down, Down, Down, PgUp}, 0, 4},
      {"PgUp near the start", {PgDn, Up, Up, PgUp}, 0, 1},
  };
  add_finds(40);
  for (const Browser& b : kBrowsers) {
    const auto order = in_order(*b.key);
    ASSERT_EQ(order.size(), 40u);
    // All cases in one run, each from the first page with the bar on row 1.
    for (const Case& c : kCases) {
      st_.con.key(key::CtrlPgUp);
      for (int k : c.keys) st_.con.key(k);
      expect_page(b, order, c.first, c.bar, c.what);
    }
    st_.con.key(key::CtrlEsc);
    EXPECT_EQ(run(with_test_form(*b.def)), test::kReturned);
  }
}

TEST_F(SharedBrowse, Locator) {
  add_finds(40);
  for (const Browser& b : kBrowsers) {
    const auto order = in_order(*b.key);
    const std::string at10 = b.full_text(order[10]);
    const std::string at33 = b.full_text(order[33]);
    const int col = item_col(*b.def);
    ScriptConsole& con = st_.con;

    con.type(b.before_first);
    expect_page(b, order, 0, 1, "before the first");
    con.key(key::CtrlPgUp).advance(60).type(b.after_last);  // any other key empties the locator
    expect_page(b, order, 25, 15, "after the last");
    con.key(key::CtrlPgUp).advance(60).type(at33);
    expect_page(b, order, 25, 9, "fewer than 14 after it: the last page, bar on it");

    // Quick typing searches once, after the last character; the character after the
    // locator's width is ignored.
    con.key(key::CtrlPgDn).advance(60);
    for (std::size_t i = 0; i + 1 < at10.size(); ++i) con.key(static_cast<unsigned char>(at10[i]));
    con.check([=](ScriptConsole& c) {
      EXPECT_EQ(column(c, kTop, 1, col, 20), items(order, 25, 1)) << b.name << ": no search while typing";
    });
    con.key(static_cast<unsigned char>(at10.back())).key('9');
    expect_page(b, order, 10, 1, "typed quickly, one too many");

    // Backspace takes the last character back.
    con.key(key::CtrlPgUp).advance(60).type(at10).key(key::Backspace).key(static_cast<unsigned char>(at10.back()));
    expect_page(b, order, 10, 1, "Backspace");

    // A navigation key acts at once, also with characters right behind it: the search
    // they start then decides the page.
    con.key(key::CtrlPgUp).advance(60).keys({key::PgDn, '1', key::Backspace});
    expect_page(b, order, 15, 1, "PgDn before a character taken back");
    con.key(key::CtrlPgUp).advance(60).key(key::PgDn).type(at33);
    expect_page(b, order, 25, 9, "PgDn before a located value");

    con.key(key::CtrlEsc);
    EXPECT_EQ(run(with_test_form(*b.def)), test::kReturned);
  }
}

TEST_F(SharedBrowse, FewerThanOnePage) {
  add_finds(5);
  for (const Browser& b : kBrowsers) {
    const auto order = in_order(*b.key);
    const int col = item_col(*b.def);
    auto page = [&](int bar, const char* what) {
      st_.con.advance(60).check([=](ScriptConsole& c) {
        EXPECT_EQ(column(c, kTop, kRows, col, 20), items(order, 0)) << b.name << ": " << what;
        EXPECT_EQ(bar_row(c, kTop, kRows, 40, 0x70), bar) << b.name << ": " << what;
        EXPECT_EQ(test::trimmed(c.text(kTop + 5, 2, 78)), "") << b.name << ": rows below the finds are blank";
      });
    };
    page(1, "opening");
    st_.con.key(key::PgDn);
    page(1, "PgDn");
    st_.con.key(key::CtrlPgDn);
    page(5, "Ctrl+PgDn");
    st_.con.key(key::Down);
    page(5, "Down on the last");
    st_.con.key(key::PgUp);
    page(5, "PgUp");
    st_.con.type(b.after_last);
    page(5, "after the last");
    st_.con.key(key::CtrlEsc);
    run(with_test_form(*b.def));
  }
}

TEST_F(SharedBrowse, TotalsFollowAddChangeDeleteAndLeaving) {
  add_finds(6);
  AppContext other;  // reads the file's own count and sums
  open_files(other);
  for (const Browser& b : kBrowsers) {
    const BrowseDef def = with_test_form(*b.def);
    auto totals = [&](const char* what) {
      st_.con.advance(60).check([&, what](ScriptConsole&) {
        const Totals t = other.FINDS.totals({"DEPTH", "VALUE"});
        for (const BrowseTotal& bt : def.totals) {
          const std::string want = !bt.field                          ? format_zero_filled(t.count, 7)
                                   : std::string(bt.field) == "DEPTH" ? format_grouped(t.sums[0], 15, 12)
                                                                      : format_money(t.sums[1], 15, 9, true);
          EXPECT_EQ(st_.text(bt.row, bt.col, static_cast<int>(want.size())), want) << b.name << ": " << what;
        }
      });
    };
    form_.fill = [](AppContext& c) {
      c.FIN.DATE += 400;
      c.FIN.LOCATION = "Added";
      c.FIN.DEPTH.set_scaled(c.FIN.DEPTH.scaled + 12);
      c.FIN.VALUE.set_scaled(c.FIN.VALUE.scaled + 99999);
    };
    totals("opening");
    st_.con.key(key::Ins);
    totals("add");
    st_.con.keys({key::Down, key::Enter});
    totals("change");
    st_.con.keys({key::Down, key::Del});
    totals("delete");
    st_.con.key(key::CtrlEsc);
    run(def);

    // Leaving the form without writing changes nothing, also after a later search.
    form_.write = false;
    st_.con.keys({key::Ins, key::Enter, key::Del}).advance(60).type(b.before_first);
    totals("left without writing");
    st_.con.key(key::CtrlEsc);
    run(def);
    form_.write = true;
    EXPECT_EQ(form_.calls, (std::vector<int>{1, 2, 3, 1, 2, 3})) << b.name;
    form_.calls.clear();

    // Ins, Enter and Del followed at once by typing still open their form: the typing is
    // meant for it, not for the locator.
    form_.write = false;
    for (int k : {key::Ins, key::Enter, key::Del}) st_.con.key(k).type("1");
    st_.con.key(key::CtrlEsc);
    run(def);
    form_.write = true;
    EXPECT_EQ(form_.calls, (std::vector<int>{1, 2, 3})) << b.name << ": a form key typed ahead of";
    form_.calls.clear();
  }
}

TEST_F(SharedBrowse, DeleteKeepsTheBarsRow) {
  struct Case {
    int downs;       // bar row - 1 when Del is pressed
    int finds;       // in the file
    int first, bar;  // after the delete: position of the top row in the order left, bar
    int gone;        // position of the deleted find
  };
  const Case kCases[] = {
      {0, 20, 0, 1, 0},  // the top row: the page starts at the next find
      {4, 20, 0, 5, 4},  // a middle row: the same top, the next find under the bar
      {4, 5, 0, 4, 4},   // the last row of a short page: the bar moves up to the last row
  };
  for (const Case& c : kCases) {
    for (const Browser& b : kBrowsers) {
      fresh_files();
      add_finds(c.finds);
      auto order = in_order(*b.key);
      for (int i = 0; i < c.downs; ++i) st_.con.key(key::Down);
      st_.con.key(key::Del);
      order.erase(order.begin() + c.gone);
      const int col = item_col(*b.def);
      st_.con.advance(60).check([&, col](ScriptConsole& con) {
        std::vector<std::string> want;
        for (int i = c.first; i < c.first + kRows; ++i)
          want.push_back(
              i < static_cast<int>(order.size()) ? test::trimmed(order[static_cast<std::size_t>(i)].FIND.str()) : "");
        EXPECT_EQ(column(con, kTop, kRows, col, 20), want) << b.name << " downs " << c.downs;
        EXPECT_EQ(bar_row(con, kTop, kRows, 40, 0x70), c.bar) << b.name << " downs " << c.downs;
      });
      st_.con.key(key::CtrlEsc);
      run(with_test_form(*b.def));
    }
  }
}

TEST_F(SharedBrowse, EmptyFileOpensTheAddFormAtOnce) {
  for (const Browser& b : kBrowsers) {
    // Left without adding: the browse closes.
    form_.write = false;
    form_.calls.clear();
    st_.ctx.ACTION_CODE = 0;
    const int keys = st_.con.keys_read();
    EXPECT_EQ(run(with_test_form(*b.def)), test::kReturned);
    EXPECT_EQ(st_.con.keys_read(), keys) << b.name << ": closes before reading a key";
    EXPECT_EQ(form_.calls, std::vector<int>{1}) << b.name;
    EXPECT_EQ(st_.screen.open_count(), 0);
    EXPECT_EQ(st_.ctx.ACTION_CODE, 0);
  }
  // Added: the new find is shown under the bar and counted.
  form_.write = true;
  form_.fill = [](AppContext& c) {
    c.FIN.DATE = 70000;
    c.FIN.FIND = "First find";
    c.FIN.DEPTH.set_scaled(7);
    c.FIN.VALUE.set_scaled(1250);
  };
  st_.con.advance(60).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(kTop, 27, 20)), "First find");
    EXPECT_EQ(c.text(3, 67, 7), "0000001");
    EXPECT_EQ(test::trimmed(c.text(24, 64, 15)), "$12.50");
    EXPECT_EQ(bar_row(c, kTop, kRows, 40, 0x70), 1);
  });
  st_.con.key(key::Esc);
  EXPECT_EQ(run(with_test_form(SHO_DATE_BROWSE)), test::kReturned);
  EXPECT_TRUE(st_.con.script_done()) << "one Esc leaves through fields 2 and 1";
}

TEST_F(SharedBrowse, SelectModeAndActionCode) {
  add_finds(30);
  for (const Browser& b : kBrowsers) {
    const auto order = in_order(*b.key);
    // Opens at the find in the buffer; Enter picks the one under the bar.
    AppContext& c = st_.ctx;
    c.FINDS.set(*b.key);
    for (int i = 0; i <= 10; ++i) c.FINDS.next();
    c.ACTION_CODE = 4;
    expect_page(b, order, 10, 1, "select mode opens at the record");
    st_.con.keys({key::Down, key::Down, key::Enter}).advance(60);
    EXPECT_EQ(run(with_test_form(*b.def)), test::kReturned);
    EXPECT_EQ(c.ACTION_CODE, 0) << b.name;
    EXPECT_EQ(c.FIN.FIND.str(), order[12].FIND.str()) << b.name;

    for (int way_out : {key::Esc, key::CtrlEsc}) {
      c.ACTION_CODE = 4;
      st_.con.keys({key::Down, way_out});
      run(with_test_form(*b.def));
      EXPECT_EQ(c.ACTION_CODE, 4) << b.name;
    }
    // A form's answer never leaks: the browse hands back the code it came with.
    form_.write = false;
    c.ACTION_CODE = 0;
    st_.con.keys({key::Enter, key::Ins, key::Esc});
    run(with_test_form(*b.def));
    EXPECT_EQ(c.ACTION_CODE, 0) << b.name;
    EXPECT_EQ(form_.calls, (std::vector<int>{2, 1})) << b.name;
    form_.calls.clear();
    form_.write = true;
  }
}

// Another station deletes the find under the bar: select mode never hands it back, and the
// page shows the file as it is now.
TEST_F(SharedBrowse, SelectingAFindAnotherStationDeleted) {
  add_finds(20);
  const auto order = in_order(FIN_BY_DATE);
  AppContext other;
  open_files(other);
  st_.ctx.ACTION_CODE = 4;
  st_.ctx.FINDS.get(0L);
  st_.ctx.FIN = order[0];
  st_.con.key(key::Down).advance(60).check([&](ScriptConsole&) {
    other.FIN = order[1];
    other.FINDS.set_at(FIN_BY_DATE);
    other.FINDS.next();
    other.FINDS.del();
    ASSERT_EQ(other.store.errorcode(), 0);
  });
  st_.con.key(key::Enter).advance(60).check([&](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(kTop + 1, 27, 20)), test::trimmed(order[2].FIND.str()));
  });
  st_.con.key(key::Esc);
  run(with_test_form(SHO_DATE_BROWSE));
  EXPECT_EQ(st_.ctx.ACTION_CODE, 4);
}

}  // namespace
}  // namespace dt
