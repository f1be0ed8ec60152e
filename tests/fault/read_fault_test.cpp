// Reads that fail are errors: a damaged file or a lost server shows the stop box with the
// store's text and leaves the screen as it was, never an empty page or an add form.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>

#include "finds/browse_fixture.h"
#include "finds/browses.h"
#include "runtime/screen/keys.h"
#include "runtime/store/store_fixture.h"

namespace dt {
namespace {

using test::BrowseTest;
using test::ScriptConsole;

constexpr int kTop = 7, kRows = 15, kItemCol = 27;

bool shows(const ScriptConsole& c, const std::string& text) {
  for (int r = 1; r <= kScreenRows; ++r)
    if (c.row_text(r).find(text) != std::string::npos) return true;
  return false;
}

class ReadFaultBrowse : public BrowseTest {};

// 8 KB of garbage over the date key's pages (a browse page reads the key alone, its index
// holds every column but the memo): the file still opens (no full check at open), the
// browse's first read finds the damage.
TEST_F(ReadFaultBrowse, DamagedFileStopsInsteadOfAnEmptyPageAndAnAddForm) {
  add_finds(40);
  AppContext& c = st_.ctx;
  for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) f->close();
  const std::string path = dir_ + "/FINDS.DAT";
  long root = 0, page = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT rootpage FROM sqlite_schema WHERE name = 'FIN_BY_DATE'), (SELECT page_size FROM "
                       "pragma_page_size)",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    root = sqlite3_column_int(s, 0);
    page = sqlite3_column_int(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((root - 1) * page);
    for (int i = 0; i < 8192; ++i) f.put(static_cast<char>((i * 131 + 7) & 0xFF));
  }
  open_files(c);
  st_.con.check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "Error: FINDS.DAT IS DAMAGED")) << con.dump();
    EXPECT_TRUE(shows(con, "Press Esc to quit program, Enter to continue"));
  });
  st_.con.key(key::Enter);
  EXPECT_EQ(run(with_test_form(SHO_DATE_BROWSE)), test::kReturned);
  EXPECT_TRUE(form_.calls.empty()) << "no add form";
  EXPECT_TRUE(st_.con.script_done());
  EXPECT_EQ(st_.screen.open_count(), 0);
}

// A station whose server connection is cut while its browse is open: Ctrl+PgDn stops with
// the lost server's text, the page stays; the next key reconnects.
TEST(ReadFaultServer, LostServerStopsAndTheNextKeyReconnects) {
  DT_NEED_PG_SERVER();
  PGconn* admin = PQconnectdb(testing::pg_conninfo("").c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
  const std::string schema = "dt_readfault_" + std::to_string(::getpid());
  auto exec = [&](const std::string& sql) { PQclear(PQexec(admin, sql.c_str())); };
  exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
  {
    test::Station st;
    AppContext& c = st.ctx;
    c.store.set_backend(make_pg_backend(testing::pg_conninfo(schema)));
    c.FINDS.create();
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    for (int i = 0; i < 40; ++i) {
      c.FIN = FinRecord{};
      c.FIN.DATE = 69000 + i;
      c.FIN.FIND = ("Item " + std::to_string(100 + i)).c_str();
      c.FINDS.add();
      ASSERT_EQ(c.store.errorcode(), 0);
    }
    test::TestForm form;
    test::g_form = &form;
    BrowseDef def = SHO_DATE_BROWSE;
    def.form = &test::test_form;
    auto first_item = [](const ScriptConsole& con) { return test::trimmed(con.text(kTop, kItemCol, 20)); };
    st.con.check([&](ScriptConsole& con) {
      EXPECT_EQ(first_item(con), "Item 100");
      exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + schema + "'");
    });
    st.con.key(key::CtrlPgDn);
    st.con.advance(60).check(
        [&](ScriptConsole& con) { EXPECT_TRUE(shows(con, "Error: DATABASE NOT REACHABLE")) << con.dump(); });
    st.con.key(key::Enter);
    st.con.advance(60).check([&](ScriptConsole& con) {
      EXPECT_EQ(first_item(con), "Item 100") << "the page as it was\n" << con.dump();
      EXPECT_FALSE(shows(con, "Record will be Added"));
    });
    st.con.key(key::CtrlPgDn);
    st.con.advance(60).check([&](ScriptConsole& con) {
      EXPECT_EQ(test::trimmed(con.text(kTop + kRows - 1, kItemCol, 20)), "Item 139") << con.dump();
    });
    st.con.key(key::CtrlEsc);
    EXPECT_EQ(st.run([&] { run_browse(c, def); }), test::kReturned);
    EXPECT_TRUE(form.calls.empty());
    test::g_form = nullptr;
  }
  exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
  PQfinish(admin);
}

}  // namespace
}  // namespace dt
