// The finds form's lookup check on a list it cannot read: the stop box with the store's
// text, and the input stays on the field, never an empty pick-list and then an add form.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <vector>

#include "engine/form_fixture.h"
#include "procedures.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;

class LookupFaultTest : public FormTest {};

TEST_F(LookupFaultTest, UnreadableListStopsInsteadOfOpeningThePickList) {
  test::Station& st = station();
  add_lookups(st.ctx, {"Park"}, {"Coin"}, {"Garrett"}, {6});
  st.ctx.LOCATION.close();
  const std::string path = dir_ + "/LOCATION.DAT";
  std::vector<long> roots;  // the list's table and its key: the key alone answers the check
  long page = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name IN "
                       "('LOC', 'LOC_BY_LOCATION')",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      roots.push_back(sqlite3_column_int(s, 0));
      page = sqlite3_column_int(s, 1);
    }
    sqlite3_finalize(s);
    ASSERT_EQ(roots.size(), 2u);
    sqlite3_close(db);
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (long root : roots) {
      f.seekp((root - 1) * page);
      for (int i = 0; i < static_cast<int>(page); ++i) f.put(static_cast<char>((i * 131 + 7) & 0xFF));
    }
  }
  st.ctx.LOCATION.share();
  ASSERT_EQ(st.ctx.store.errorcode(), 0) << st.ctx.store.error();

  st.con.advance(60).check([](ScriptConsole& con) { EXPECT_TRUE(shows(con, "Record will be Added")) << con.dump(); });
  st.con.type("1/15/92").key(key::Enter).type("Park").key(key::Enter);
  st.con.advance(60).check(
      [](ScriptConsole& con) { EXPECT_TRUE(shows(con, "Error: LOCATION.DAT IS DAMAGED")) << con.dump(); });
  st.con.key(key::Enter);
  st.con.advance(60).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "Park")) << "the typed location kept\n" << con.dump();
    EXPECT_FALSE(shows(con, "IS DAMAGED")) << con.dump();
  });
  st.con.key(key::CtrlEsc);
  st.ctx.ACTION_CODE = 1;
  st.run([&] { UPD_FINDS(st.ctx); });
  EXPECT_EQ(st.ctx.FINDS.totals({}).count, 0) << "nothing added";
  EXPECT_TRUE(st.con.script_done());
}

}  // namespace
}  // namespace dt::testing
