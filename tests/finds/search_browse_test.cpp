// Ctrl+F in the browses: the words box, the list of matches run by the browse engine, and
// the way back to the calling browse with the chosen find under the bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/search.h"
#include "finds/browse_fixture.h"
#include "finds/browses.h"
#include "names/name_browse.h"
#include "runtime/screen/keys.h"

namespace dt {
namespace {

using test::BrowseTest;
using test::ScriptConsole;

// The box: window at row 10, column 6; the words at row 11, column 16; its message at row 12.
std::string box_message(const ScriptConsole& c) { return test::trimmed(c.text(12, 8, 66)); }

const SearchDef* g_search = nullptr;
void test_search(AppContext& c) { run_search(c, *g_search); }

class SearchBrowseTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    // By location: Beach, Church Field, Old Creek, Old Mill; by date: 3, 1, 4, 2 (records).
    add_find(69040, "Church Field", "Mercury Dime", "Garrett", 4, 1000);
    add_find(69050, "Old Mill", "Wheat Penny", "Minelab", 2, 5);
    add_find(69030, "Beach", "Ring", "Tesoro", 6, 20000);
    add_find(69045, "Old Creek", "Mill token", "Garrett", 3, 150);
  }
  static int bar(const ScriptConsole& c) { return bar_row(c, 7, 15, 40, 0x70); }
};

TEST_F(SearchBrowseTest, EnterOnAMatchPutsTheCallingBrowseOnIt) {
  st_.con.key(key::CtrlF).type("old").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(2, 30, 22)), "Search Results By Date");
    // Date order: Church Field (no: no "old"), Old Creek, Old Mill.
    EXPECT_EQ(column(c, 7, 3, 11, 15), (std::vector<std::string>{"Old Creek", "Old Mill", ""}));
    EXPECT_EQ(c.text(3, 67, 7), "0000002");
    EXPECT_EQ(c.text(23, 64, 15), "              5");
    EXPECT_EQ(c.text(24, 64, 15), "          $1.55");
  });
  st_.con.keys({key::Down, key::Enter}).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(2, 25, 32)), "Show Treasures Found By Location");
    EXPECT_EQ(bar(c), 4);  // Old Mill, fourth by location
    EXPECT_EQ(test::trimmed(c.text(10, 2, 15)), "Old Mill");
    EXPECT_EQ(c.text(23, 61, 15), "             15");  // the browse's own totals again
  });
  st_.con.key(key::CtrlEsc);
  run(SHO_LOCATION_BROWSE);
}

TEST_F(SearchBrowseTest, TheBoxSaysWhatItCannotSearchAndEscGoesBack) {
  st_.con.key(key::CtrlF).type("-mill").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(box_message(c), "Add a word to look for: words with - only leave out");
  });
  // The first character typed takes the place of the words there.
  st_.con.type("zebra").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(box_message(c), "Nothing found for zebra");
  });
  st_.con.type("a b c d e f g h i j k l m n o p q").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(box_message(c), "Too many words: at most 16 to look for");
  });
  st_.con.type("mill -token").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, 7, 2, 11, 15), (std::vector<std::string>{"Old Mill", ""}));
  });
  // Esc: the box again with the words kept; Esc once more: the browse, as it was.
  st_.con.key(key::Esc).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(11, 16, 56)), "mill -token");
    EXPECT_EQ(box_message(c), "");
  });
  st_.con.key(key::Esc).check([](ScriptConsole& c) {
    EXPECT_EQ(test::trimmed(c.text(2, 27, 28)), "Show Treasures Found By Date");
    EXPECT_EQ(c.text(3, 67, 7), "0000004");
    EXPECT_EQ(bar(c), 1);
  });
  st_.con.key(key::CtrlEsc);
  run(SHO_DATE_BROWSE);
}

// Ctrl+Enter changes a match, Del deletes one: each time the list is read again and its
// totals counted again; a change that no longer matches leaves the list.
TEST_F(SearchBrowseTest, ChangeAndDeleteFromTheListRebuildIt) {
  form_.fill = [](AppContext& c) { c.FIN.LOCATION = "Quarry"; };
  st_.con.key(key::CtrlF).type("garrett").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, 7, 3, 11, 15), (std::vector<std::string>{"Church Field", "Old Creek", ""}));
  });
  st_.con.key(key::CtrlEnter).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, 7, 3, 11, 15), (std::vector<std::string>{"Quarry", "Old Creek", ""}));
    EXPECT_EQ(c.text(3, 67, 7), "0000002");
  });
  st_.con.keys({key::Down, key::Del}).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, 7, 2, 11, 15), (std::vector<std::string>{"Quarry", ""}));
    EXPECT_EQ(c.text(3, 67, 7), "0000001");
    EXPECT_EQ(c.text(24, 64, 15), "         $10.00");
  });
  st_.con.keys({key::Esc, key::Esc}).check([](ScriptConsole& c) {
    EXPECT_EQ(c.text(3, 67, 7), "0000003");  // the browse counts the deleted find out
    EXPECT_EQ(column(c, 7, 4, 11, 15), (std::vector<std::string>{"Beach", "Quarry", "Old Mill", ""}));
  });
  st_.con.key(key::CtrlEsc);
  // The list and the browse with the test form.
  const BrowseDef results = with_test_form(SEARCH_FINDS_BROWSE);
  const SearchDef search{&AppContext::FINDS, &FIN_BY_DATE, &results};
  g_search = &search;
  BrowseDef browse = with_test_form(SHO_DATE_BROWSE);
  browse.search = &test_search;
  run(browse);
  EXPECT_EQ(form_.calls, (std::vector<int>{2, 3}));
}

TEST_F(SearchBrowseTest, NameBookSearchesAddressesAndComments) {
  AppContext& c = st_.ctx;
  auto add = [&](const char* last, const char* city, const char* comments) {
    c.NAM = NamRecord{};
    c.NAM.LNAME = last;
    c.NAM.CITY = city;
    c.NAM.COMMENTS = comments;
    c.NAME.add();
    ASSERT_EQ(c.store.errorcode(), 0);
  };
  add("Smith", "Dayton", "");
  add("Adams", "Akron", "digs at Dayton beach");
  add("Baker", "Toledo", "");
  st_.con.key(key::CtrlF).type("dayton").key(key::Enter).check([](ScriptConsole& c) {
    EXPECT_EQ(column(c, 6, 3, 10, 20), (std::vector<std::string>{"Adams", "Smith", ""}));
  });
  st_.con.keys({key::Down, key::Enter}).check([](ScriptConsole& c) {
    EXPECT_EQ(bar_row(c, 6, 16, 40, 0x70), 3);  // Smith, third in the book
  });
  st_.con.key(key::CtrlEsc);
  run(NAME_ADDRESS_BROWSE);
}

}  // namespace
}  // namespace dt
