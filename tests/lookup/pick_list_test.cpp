// The four lookup pick-lists: their windows, and the pick-list's road: opened by a form
// with a text that is not in the file, add, change, pick, leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finds/browse_fixture.h"
#include "lookup/pick_lists.h"
#include "runtime/screen/keys.h"

namespace dt {
namespace {

using test::BrowseTest;
using test::ScriptConsole;

struct PickList {
  const char* name;
  const BrowseDef* def;
  RecordFile AppContext::*file;
  void (*put)(AppContext&, int i);    // fills the buffer with the i-th value
  std::string (*value)(AppContext&);  // the buffer's value as the list shows it
  int row, col;                       // window position on the screen
  int title_col;
  const char* title;
  int rows, bar_col, bar_width, value_col;
  int arrows_row, arrow_up, arrow_down, select_col, add_col, delete_col, accept_col;
  const char* accept;
};

void put_loc(AppContext& c, int i) { c.LOC.LOCATION = ("Loc " + std::to_string(10 + i)).c_str(); }
void put_ite(AppContext& c, int i) { c.ITE.FIND = ("Item " + std::to_string(10 + i)).c_str(); }
void put_det(AppContext& c, int i) { c.DET.DETECTOR = ("Det " + std::to_string(10 + i)).c_str(); }
void put_dep(AppContext& c, int i) { c.DEP.DEPTH.set_scaled(10 + i); }
std::string loc_value(AppContext& c) { return c.LOC.LOCATION.trimmed(); }
std::string ite_value(AppContext& c) { return c.ITE.FIND.trimmed(); }
std::string det_value(AppContext& c) { return c.DET.DETECTOR.trimmed(); }
std::string dep_value(AppContext& c) { return std::to_string(c.DEP.DEPTH.scaled); }

const PickList kLists[] = {
    {"SHO_LOC",
     &SHO_LOC_BROWSE,
     &AppContext::LOCATION,
     put_loc,
     loc_value,
     1,
     57,
     8,
     "Location",
     15,
     3,
     17,
     4,
     20,
     5,
     7,
     10,
     7,
     5,
     4,
     "ENTER to Accept"},
    {"SHO_FOUNDITM",
     &SHO_FOUNDITM_BROWSE,
     &AppContext::ITEM,
     put_ite,
     ite_value,
     2,
     54,
     8,
     "Item Found",
     14,
     2,
     22,
     3,
     19,
     7,
     8,
     10,
     8,
     7,
     6,
     "ENTER to Accept"},
    {"SHO_UNITUSED",
     &SHO_UNITUSED_BROWSE,
     &AppContext::DETECTOR,
     put_det,
     det_value,
     2,
     54,
     7,
     "Detector Used",
     14,
     2,
     22,
     3,
     19,
     7,
     8,
     10,
     8,
     7,
     6,
     "Enter to Accept"},
    {"SHO_DEEPNESS",
     &SHO_DEEPNESS_BROWSE,
     &AppContext::DEPTH,
     put_dep,
     dep_value,
     2,
     59,
     3,
     "Depth of Target",
     14,
     8,
     4,
     9,
     19,
     5,
     6,
     8,
     6,
     4,
     3,
     "Enter to Accept"},
};

class PickListTest : public BrowseTest {
 protected:
  void add_values(const PickList& p, int n) {
    for (int i = 0; i < n; ++i) {
      p.put(st_.ctx, i);
      (st_.ctx.*p.file).add();
      ASSERT_EQ(st_.ctx.store.errorcode(), 0);
    }
  }
  BrowseDef def_for(const PickList& p) {
    form_.file = p.file;
    return with_test_form(*p.def);
  }
};

TEST_F(PickListTest, Windows) {
  for (const PickList& p : kLists) {
    add_values(p, 20);
    st_.con.check([&](ScriptConsole& c) {
      auto at = [&](int r, int col, const std::string& want) {
        EXPECT_EQ(c.text(p.row + r - 1, p.col + col - 1, static_cast<int>(want.size())), want) << p.name;
      };
      at(2, p.title_col, p.title);
      at(p.arrows_row, p.arrow_up, "\x18");
      at(p.arrows_row, p.arrow_down, "\x19");
      at(p.arrows_row, p.select_col, "to Select");
      at(p.arrows_row + 1, p.add_col, "INS to Add");
      at(p.arrows_row + 2, p.delete_col, "DEL to Delete");
      at(p.arrows_row + 3, p.accept_col, p.accept);
      EXPECT_EQ(c.shown()[p.row - 1][p.col - 1].ch, 0xC9) << p.name;
      EXPECT_EQ(c.attr(p.row, p.col), 0x0F) << p.name << ": the frame";
      // A full page of values, the bar over the first row's columns only.
      AppContext probe;
      p.put(probe, 0);
      const std::string first = p.value(probe);
      EXPECT_EQ(test::trimmed(c.text(p.row + 3, p.col + p.value_col - 1, 20)).substr(0, first.size()), first) << p.name;
      p.put(probe, p.rows - 1);
      EXPECT_NE(c.text(p.row + 3 + p.rows - 1, p.col + p.value_col - 1, 20).find(p.value(probe)), std::string::npos)
          << p.name << ": last row of the page";
      EXPECT_EQ(c.attr(p.row + 3, p.col + p.bar_col - 1), 0x70) << p.name;
      EXPECT_EQ(c.attr(p.row + 3, p.col + p.bar_col + p.bar_width - 2), 0x70) << p.name;
      EXPECT_NE(c.attr(p.row + 3, p.col + p.bar_col + p.bar_width - 1), 0x70) << p.name;
      EXPECT_EQ(c.attr(p.row + 4, p.col + p.bar_col - 1), 0x07) << p.name;
    });
    st_.con.key(key::CtrlEsc);
    run(*p.def);
  }
  // The letters of "INCHES", one per row, beside the depths.
  st_.con.check([](ScriptConsole& c) {
    std::string s;
    for (int r = 8; r <= 13; ++r) s += c.text(1 + r, 59 + 16, 1);
    EXPECT_EQ(s, "INCHES");
  });
  st_.con.key(key::CtrlEsc);
  run(SHO_DEEPNESS_BROWSE);
}

// The form typed a text that is not in the file: the list opens at the first value after
// it; Ins adds one, which comes under the bar, and Enter hands it back.
TEST_F(PickListTest, OpensAfterTheTypedTextAddsAndPicks) {
  for (const PickList& p : kLists) {
    add_values(p, 20);
    AppContext& c = st_.ctx;
    RecordFile& file = c.*p.file;
    const BrowseDef def = def_for(p);
    p.put(c, 5);
    file.get(*def.key);
    ASSERT_EQ(c.store.errorcode(), 0);
    AppContext probe;
    p.put(probe, 6);
    const std::string sixth = p.value(probe);
    file.del();  // the typed text is no longer in the file
    p.put(c, 5);
    file.get(*def.key);
    ASSERT_NE(c.store.errorcode(), 0);
    c.ACTION_CODE = 4;
    st_.con.key(key::Enter).advance(1);
    EXPECT_EQ(run(def), test::kReturned);
    EXPECT_EQ(c.ACTION_CODE, 0) << p.name;
    EXPECT_EQ(p.value(c), sixth) << p.name;

    form_.fill = [&p](AppContext& ctx) { p.put(ctx, 40); };
    c.ACTION_CODE = 4;
    st_.con.keys({key::Ins, key::Enter}).advance(1);
    run(def);
    p.put(probe, 40);
    EXPECT_EQ(c.ACTION_CODE, 0) << p.name;
    EXPECT_EQ(p.value(c), p.value(probe)) << p.name;
    EXPECT_EQ(form_.calls, std::vector<int>{1});
    form_.calls.clear();
  }
}

// A text that sorts after every value: the list opens on its last page with the bar on the
// last value, the nearest one, as the locator of a browse does.
TEST_F(PickListTest, TextAfterEveryValueOpensOnTheLastValue) {
  for (const PickList& p : kLists) {
    add_values(p, 20);
    AppContext& c = st_.ctx;
    const BrowseDef def = def_for(p);
    AppContext probe;
    p.put(probe, 19);
    const std::string last = p.value(probe);
    p.put(c, 30);
    (c.*p.file).get(*def.key);
    ASSERT_NE(c.store.errorcode(), 0);
    c.ACTION_CODE = 4;
    st_.con.key(key::Enter).advance(1);
    EXPECT_EQ(run(def), test::kReturned);
    EXPECT_EQ(c.ACTION_CODE, 0) << p.name;
    EXPECT_EQ(p.value(c), last) << p.name;
  }
}

TEST_F(PickListTest, ChangeInSelectModeAndTheWaysOut) {
  const PickList& p = kLists[0];
  add_values(p, 3);
  AppContext& c = st_.ctx;
  const BrowseDef def = def_for(p);
  // Ctrl+Enter changes even in select mode; the list stays in select mode after it.
  form_.fill = [](AppContext& ctx) { ctx.LOC.LOCATION = "Zeta Field"; };
  c.LOCATION.get(0L);
  c.ACTION_CODE = 4;
  st_.con.keys({key::CtrlEnter}).advance(1).check([](ScriptConsole& con) {
    EXPECT_EQ(test::trimmed(con.text(4 + 2, 57 + 3, 15)), "Zeta Field");  // moved to the end, under the bar
    EXPECT_EQ(con.attr(4 + 2, 57 + 2), 0x70);
  });
  st_.con.key(key::Enter).advance(1);
  run(def);
  EXPECT_EQ(c.ACTION_CODE, 0);
  EXPECT_EQ(c.LOC.LOCATION.trimmed(), "Zeta Field");
  EXPECT_EQ(form_.calls, std::vector<int>{2});

  for (int way_out : {key::Esc, key::CtrlEsc}) {
    c.ACTION_CODE = 4;
    st_.con.keys({key::Down, way_out});
    run(def);
    EXPECT_EQ(c.ACTION_CODE, 4);
  }
}

TEST_F(PickListTest, EmptyFileOpensTheAddFormAndClosesWhenItIsLeft) {
  for (const PickList& p : kLists) {
    form_.write = false;
    form_.calls.clear();
    st_.ctx.ACTION_CODE = 4;
    EXPECT_EQ(run(def_for(p)), test::kReturned);
    EXPECT_EQ(form_.calls, std::vector<int>{1}) << p.name;
    EXPECT_EQ(st_.ctx.ACTION_CODE, 4) << p.name;
    EXPECT_EQ(st_.screen.open_count(), 0);
  }
}

}  // namespace
}  // namespace dt
