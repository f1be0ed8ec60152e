// Key order on real files: every property the keys must keep, one table.
#include "runtime/store/pg_backend.h"
#include "runtime/store/sqlite_backend.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

// The fields of one record to add. depth and cents are handed to set_scaled as plain integers, so
// cents 1 is the value 0.01.
struct Find {
  std::int32_t date;
  const char* loc;
  const char* find;
  std::int64_t depth;
  std::int64_t cents;
};

struct KeyCase {
  const char* what;
  const KeyDef* key;
  std::vector<Find> finds;     // added in this order: record numbers 1, 2, ...
  std::vector<long> expected;  // record numbers in key order
};

// In the first case dates 69035, -5, 4 and 0 become records 1 to 4, hence 2, 4, 3, 1. In the
// full-width case the padding counts: after AB come two spaces, a space and C, an exclamation
// mark, or C, which gives 3, 4, 1, 2. In the detector case record 2 is wholly empty and left out,
// while record 3 stays in because of its 0.01 and sorts first by its blank detector.
const KeyCase kKeyCases[] = {
    {"dates by value, negatives first",
     &FIN_BY_DATE,
     {{69035, "A", "X", 1, 0}, {-5, "A", "X", 1, 0}, {4, "A", "X", 1, 0}, {0, "A", "X", 1, 0}},
     {2, 4, 3, 1}},
    {"values: 0.00 before 0.01, negatives first, equal values by date",
     &FIN_BY_VALUE,
     {{10, "A", "X", 1, 1}, {10, "A", "X", 1, 0}, {10, "A", "X", 1, -100}, {5, "A", "X", 1, 1}},
     {3, 2, 4, 1}},
    {"depth by number, not by text",
     &FIN_BY_DEPTH,
     {{1, "A", "X", 10, 0}, {1, "A", "X", 9, 0}, {1, "A", "X", 100, 0}, {1, "A", "X", -1, 0}},
     {4, 2, 1, 3}},
    {"letter case is ignored; ties go by the next components",
     &FIN_BY_LOCATION,
     {{3, "beach", "X", 1, 0}, {2, "BEACH", "X", 1, 0}, {1, "Beach", "X", 1, 0}, {1, "Abbey", "X", 1, 0}},
     {4, 3, 2, 1}},
    {"full width: trailing spaces take part, shorter before longer",
     &FIN_BY_FIND,
     {{1, "A", "AB!", 1, 0}, {1, "A", "ABC", 1, 0}, {1, "A", "AB", 1, 0}, {1, "A", "AB C", 1, 0}},
     {3, 4, 1, 2}},
    {"duplicates allowed, record number breaks ties",
     &FIN_BY_DATE,
     {{7, "A", "X", 1, 0}, {7, "A", "X", 1, 0}, {6, "A", "X", 1, 0}, {7, "A", "X", 1, 0}},
     {3, 1, 2, 4}},
    {"all components empty: left out of the key",
     &FIN_BY_DETECTOR,
     {{1, "A", "X", 1, 0}, {0, "", "", 0, 0}, {0, "", "", 0, 1}},
     {3, 1}},
    {"code page 437 letters after ASCII",
     &FIN_BY_FIND,
     {{1, "A", "\x80tude", 1, 0}, {1, "A", "Zulu", 1, 0}, {1, "A", "zebra", 1, 0}},
     {3, 2, 1}},
};

TEST_P(EngineTest, KeyOrderHoldsEveryProperty) {
  for (const auto& c : kKeyCases) {
    // Each case needs new files, since the expected lists count record numbers from 1.
    fresh();
    AppContext& s = station();
    created_shared(s.FINDS, s.store);
    for (const auto& f : c.finds) {
      s.FIN.DATE = f.date;
      s.FIN.LOCATION = f.loc;
      s.FIN.FIND = f.find;
      // The detector is blank just for the zero-date records of the FIN_BY_DETECTOR case.
      // Elsewhere it is filled, so the record with date 0 in the first case still has a non-empty
      // component and stays in its key.
      s.FIN.DETECTOR = c.key == &FIN_BY_DETECTOR && f.date == 0 ? "" : "Garrett";
      s.FIN.DEPTH.set_scaled(f.depth);
      s.FIN.VALUE.set_scaled(f.cents);
      s.FINDS.add();
      ASSERT_EQ(s.store.errorcode(), 0) << c.what;
    }
    EXPECT_EQ(walk(s.FINDS, s.store, *c.key), c.expected) << c.what;
    // Backwards must be the exact mirror, ties included: 3, 1, 2, 4 has to come back as 4, 2, 1,
    // 3.
    std::vector<long> back(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(walk(s.FINDS, s.store, *c.key, true), back) << c.what;
    // Ends the station before the next round makes its files; the reference s must not be used
    // after this.
    stations_.clear();
  }
}

TEST_P(EngineTest, LookupKeysIgnoreCaseAndLeaveOutBlanks) {
  AppContext& s = station();
  created_shared(s.LOCATION, s.store);
  for (const char* l : {"park", "", "Park", "Creek"}) {
    s.LOC.LOCATION = l;
    s.LOCATION.add();
  }
  // Creek is record 4; park (1) and Park (3) are equal without case and go by number; the blank
  // record 2 is missing.
  EXPECT_EQ(walk(s.LOCATION, s.store, LOC_BY_LOCATION), (std::vector<long>{4, 1, 3}));
  // GET by the all-capitals form finds the first of the two.
  s.LOC.LOCATION = "PARK";
  s.LOCATION.get(LOC_BY_LOCATION);
  EXPECT_EQ(s.store.errorcode(), 0);
  EXPECT_EQ(s.LOCATION.pointer(), 1);
  EXPECT_EQ(s.LOC.LOCATION.trimmed(), "park");
  // A blank value is stored but never found through the key.
  s.LOC.LOCATION = "";
  s.LOCATION.get(LOC_BY_LOCATION);
  // 35 is the answer when no record matches the key. The GET by number below shows that record 2
  // itself exists.
  EXPECT_EQ(s.store.errorcode(), 35);
  s.LOCATION.get(2);
  EXPECT_EQ(s.store.errorcode(), 0);

  created_shared(s.DEPTH, s.store);
  for (int d : {12, 0, -3, 7}) {
    s.DEP.DEPTH.set_scaled(d);
    s.DEPTH.add();
  }
  // Zero counts as empty in a numeric key, so record 2 is left out and -3, 7, 12 remain as records
  // 3, 4, 1.
  EXPECT_EQ(walk(s.DEPTH, s.store, DEP_BY_DEPTH), (std::vector<long>{3, 4, 1}));

  created_shared(s.NAME, s.store);
  for (auto [l, f] : {std::pair{"smith", "Zoe"}, {"Smith", ""}, {"SMITH", "al"}}) {
    s.NAM.LNAME = l;
    s.NAM.FNAME = f;
    s.NAME.add();
  }
  // The last names are equal without case, so the first names decide: blank, al, Zoe. A blank
  // first name alone does not take a record out of the key, because the last name is filled.
  EXPECT_EQ(walk(s.NAME, s.store, NAM_NAME), (std::vector<long>{2, 3, 1}));
}

TEST_P(EngineTest, HighestAndLowestBoundEveryStoredValue) {
  AppContext& s = station();
  created_shared(s.FINDS, s.store);
  // The three records sit at the edges: the largest and smallest dates an int32 can hold, and
  // texts of very high and very low bytes. The third has a middling date but \xFF bytes in
  // LOCATION, above the \xFE bytes of the first.
  put_find(s, INT32_MAX, "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE", "\xDB", 999, 9999999);
  put_find(s, INT32_MIN, "\x01", "a", -999, -9999999);
  put_find(s, 5, "\xFF\xFF", "b", 1, 1);
  for (const KeyDef* k : FINDS_DAT.keys) {
    s.FINDS.clear(ClearMode::Highest);
    s.FINDS.set_at(*k);
    s.FINDS.next();
    // 33 here means there is no further record: nothing may lie beyond the highest position.
    EXPECT_EQ(s.store.errorcode(), 33) << k->name;
    s.FINDS.clear(ClearMode::Highest);
    s.FINDS.set_at(*k);
    s.FINDS.previous();
    // PREVIOUS from the same position must find a record, which proves that the 33 above came from
    // the position and not from an unusable key.
    EXPECT_EQ(s.store.errorcode(), 0) << k->name;
    s.FINDS.clear(ClearMode::Lowest);
    s.FINDS.set_at(*k);
    s.FINDS.previous();
    EXPECT_EQ(s.store.errorcode(), 33) << k->name;
    s.FINDS.clear(ClearMode::Lowest);
    s.FINDS.set_at(*k);
    int n = 0;
    // eof has to turn true with the reading of the last record. Were it to turn true only after a
    // NEXT that fails, n would be 4.
    while (!s.FINDS.eof()) {
      s.FINDS.next();
      ++n;
    }
    EXPECT_EQ(n, 3) << k->name;
  }
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// On the server: each statement's generic plan (the one a prepared statement settles on)
// is an index scan of the key's index with the whole position as the index condition.
class PlanTest : public EngineTest {
 protected:
  // Prepares each navigation statement, has the server explain it with arguments of fitting types,
  // and searches the plan's text for the expected index and conditions.
  void check_pg_plans(const FileDef& f) {
    std::string table = f.name;
    // FINDS.DAT becomes FINDS. The name must contain a dot, as resize cannot take npos.
    table.resize(table.rfind('.'));
    // Otherwise PostgreSQL would plan the first executions for the argument values given, and
    // EXPLAIN would show that plan instead of the generic one.
    pg_exec("SET plan_cache_mode = force_generic_plan");
    for (const std::string& sql : pg_navigation_sql(f, schema_)) {
      // Frees the name q for the next statement.
      pg_exec("DEALLOCATE ALL");
      pg_exec("PREPARE q AS " + sql);
      const std::string types =
          pg_text("SELECT array_to_string(parameter_types::text[], ',') FROM pg_prepared_statements WHERE name = 'q'");
      std::string args;
      // Turns the list of types into arguments: bigint,text gives 1, 'a'. The loop ends when at
      // passes the size; with no parameters args stays empty and EXECUTE gets no parentheses.
      for (std::size_t at = 0; at < types.size();) {
        const std::size_t end = std::min(types.find(',', at), types.size());
        args += std::string(args.empty() ? "" : ", ") + (types.substr(at, end - at) == "text" ? "'a'" : "1");
        at = end + 1;
      }
      PGresult* r = PQexec(admin_, ("EXPLAIN EXECUTE q" + (args.empty() ? "" : "(" + args + ")")).c_str());
      ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(admin_);
      std::string plan;
      for (int i = 0; i < PQntuples(r); ++i) plan += std::string(PQgetvalue(r, i, 0)) + "\n";
      PQclear(r);
      EXPECT_EQ(plan.find("Sort"), std::string::npos) << sql << "\n" << plan;
      EXPECT_EQ(plan.find("Seq Scan on \"" + table + "\""), std::string::npos) << sql << "\n" << plan;
      // A statement without a bracketed condition moves by record number and belongs to the
      // primary key; the others belong to one of the key indexes.
      const bool by_number = sql.find("WHERE (") == std::string::npos;
      const std::string pkey = "using \"" + table + "_pkey\"";
      EXPECT_NE(plan.find(by_number ? pkey : "using \"" + table + "_"), std::string::npos) << sql << "\n" << plan;
      // The name test above would accept the primary key too, since its name also starts with the
      // table's name and an underscore, so it is ruled out here.
      if (!by_number) {
        EXPECT_EQ(plan.find(pkey), std::string::npos) << sql << "\n" << plan;
      }
      // A position that ends in the record number must reach the index as one row comparison.
      if (sql.find("t.recno) ") != std::string::npos) {
        EXPECT_NE(plan.find("Index Cond: (ROW("), std::string::npos) << sql << "\n" << plan;
      }
      // A parameter that is not just the LIMIT is a record number to seek, so it must appear as a
      // condition on recno.
      if (by_number && sql.find("$1") != std::string::npos && sql.find("LIMIT $1") == std::string::npos) {
        EXPECT_NE(plan.find("Index Cond: (recno"), std::string::npos) << sql << "\n" << plan;
      }
    }
  }
};
DT_BOTH_ENGINES(PlanTest);

// Every navigation statement seeks on its key's index and never sorts.
TEST_P(PlanTest, EveryCursorStepIsAnIndexedSeek) {
  AppContext& s = station();
  for (const FileDef* f : {&FINDS_DAT, &NAME_DAT, &LOCATION_DAT, &ITEM_DAT, &DETECTOR_DAT, &DEPTH_DAT}) {
    // One record buffer serves all six layouts, because the files are merely created and no record
    // is read or written.
    RecordFile file(s.store, *f, &s.FIN);
    file.create();
    ASSERT_EQ(s.store.errorcode(), 0);
    if (pg()) {
      check_pg_plans(*f);
      continue;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path(f->name).c_str(), &db), SQLITE_OK);
    for (const std::string& sql : sqlite_navigation_sql(*f)) {
      sqlite3_stmt* st = nullptr;
      // The parameters can stay unbound: the statement is planned, not run.
      ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
      std::string plan;
      // Column 3 of the plan's rows holds the readable step, such as SEARCH or SCAN.
      while (sqlite3_step(st) == SQLITE_ROW)
        plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "; ";
      sqlite3_finalize(st);
      // SQLite names a temporary B-tree when it has to sort.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
      const bool by_number = sql.find("WHERE (") == std::string::npos;
      if (by_number) {
        EXPECT_NE(plan.find(" t"), std::string::npos) << plan;
        // Walking in number order must use the table itself, not one of its indexes.
        EXPECT_EQ(plan.find("SCAN t USING"), std::string::npos) << sql << "\n" << plan;
      } else {
        const std::string index = std::string(f->prefix) + "_";
        EXPECT_NE(plan.find("INDEX " + index), std::string::npos) << sql << "\n" << plan;
        // The record number takes part in the seek itself, not as a filter among equals.
        if (sql.find("t.recno) ") != std::string::npos) {
          EXPECT_NE(plan.find(",recno)"), std::string::npos) << sql << "\n" << plan;
        }
      }
      // A bare SCAN of the records may only serve First/Last in number order.
      if (sql.find("?1") != std::string::npos) {
        EXPECT_NE(plan.find("SEARCH t"), std::string::npos) << sql << "\n" << plan;
      }
    }
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace dt::testing
