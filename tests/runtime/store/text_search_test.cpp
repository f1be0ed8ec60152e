// The text index and the search through it, on both engines: the same queries give the same
// finds, the index follows every write of every station, and a file made before it gets it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "runtime/store/store_fixture.h"
#include "runtime/store/stored_text.h"
#include "runtime/store/text_search.h"

namespace dt {
namespace {

using testing::EngineTest;

// The program splits and folds as FTS5's tokenizer does, character for character, so the
// words PostgreSQL is given are the words SQLite finds.
TEST(TextWords, FoldLikeTheFts5Tokenizer) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE VIRTUAL TABLE f USING fts5(a, tokenize='unicode61 remove_diacritics 2');"
                         "CREATE VIRTUAL TABLE temp.v USING fts5vocab(main, 'f', 'instance');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO f(rowid, a) VALUES(?1, ?2)", -1, &ins, nullptr);
  for (int c = 1; c < 256; ++c) {
    const std::string text = std::string("q") + static_cast<char>(c) + "q";
    std::string stored;
    to_stored(text, stored);
    sqlite3_bind_int(ins, 1, c);
    sqlite3_bind_text(ins, 2, stored.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  std::vector<std::vector<std::string>> fts(256);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT doc, term FROM v ORDER BY doc, col, offset", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW)
    fts[static_cast<std::size_t>(sqlite3_column_int(q, 0))].push_back(
        reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  for (int c = 1; c < 256; ++c)
    EXPECT_EQ(text_words(std::string("q") + static_cast<char>(c) + "q"), fts[static_cast<std::size_t>(c)])
        << "byte " << c;
}

TEST(TextQuery, Parse) {
  struct Case {
    const char* typed;
    QueryProblem problem;
    const char* fts5;
    const char* tsquery;
  };
  const Case cases[] = {
      {"Merc", QueryProblem::None, "\"merc\"*", "'merc':*"},
      {"caf\x82 -ring", QueryProblem::None, "\"cafe\"* NOT \"ring\"*", "'cafe':* & !'ring':*"},
      {"\"old mill\" coin", QueryProblem::None, "(\"old\"* + \"mill\"*) AND \"coin\"*",
       "('old':* <-> 'mill':*) & 'coin':*"},
      {"old-mill", QueryProblem::None, "(\"old\"* + \"mill\"*)", "('old':* <-> 'mill':*)"},
      {"\x92"
       "ble",
       QueryProblem::None,
       "\"\xC3\xA6"
       "ble\"*",
       "'\xC3\xA6"
       "ble':*"},
      {"-ring -\"old mill\"", QueryProblem::OnlyExclusions, "", ""},
      {"  - !! \"\" ", QueryProblem::NoWords, "", ""},
      // A word or phrase given again is asked for once, and only then counted.
      {"n N n \"old mill\" old-mill -ring -ring n", QueryProblem::None,
       "\"n\"* AND (\"old\"* + \"mill\"*) NOT \"ring\"*", "'n':* & ('old':* <-> 'mill':*) & !'ring':*"},
      {"n -n", QueryProblem::None, "\"n\"* NOT \"n\"*", "'n':* & !'n':*"},
      {"a b c d e f g h i j k l m n o p", QueryProblem::None, nullptr, nullptr},
      {"a b c d e f g h i j k l m n o p q", QueryProblem::TooManyWords, "", ""},
      {"\"a b c d e f g h\" \"i j k l m n o p\" -q", QueryProblem::TooManyWords, "", ""},
  };
  for (const Case& c : cases) {
    TextQuery q;
    EXPECT_EQ(parse_query(c.typed, q), c.problem) << c.typed;
    if (c.problem != QueryProblem::None || !c.fts5) continue;
    EXPECT_EQ(fts5_match(q), c.fts5) << c.typed;
    EXPECT_EQ(pg_tsquery(q), c.tsquery) << c.typed;
  }
}

class TextSearch : public EngineTest {
 protected:
  // Record numbers of the matches in the order the search gives them, and their totals.
  std::vector<long> found(AppContext& c, const char* typed, Totals* totals = nullptr) {
    TextQuery q;
    EXPECT_EQ(parse_query(typed, q), QueryProblem::None) << typed;
    c.FINDS.search(&q);
    EXPECT_EQ(c.store.errorcode(), 0) << c.store.error();
    std::vector<long> out = walk(c.FINDS, c.store, FIN_BY_DATE);
    if (totals) *totals = c.FINDS.totals({"DEPTH", "VALUE"});
    c.FINDS.search(nullptr);
    return out;
  }
  AppContext& log() {
    AppContext& c = station();
    created_shared(c.FINDS, c.store);
    // Dates out of record order, so the date order shows.
    put_find(c, 70005, "Church Field", "Mercury Dime", 4, 1000, "under the old oak");  // 1
    put_find(c, 70001, "Old Mill", "Wheat Penny", 2, 5, "Caf\x82 owner's lawn");       // 2
    put_find(c, 70003, "Beach", "Ring", 6, 20000, "inscription: forever yours");       // 3
    put_find(c, 70002, "Old Creek", "Mill token", 3, 150, "near the mill, old road");  // 4
    put_find(c, 70004,
             "\x92"
             "bleg\x86rd",
             "Buckle", 5, 300, "");  // 5
    return c;
  }
};

TEST_P(TextSearch, QueriesGiveTheSameFindsOnBothEngines) {
  AppContext& c = log();
  struct Case {
    const char* typed;
    std::vector<long> recnos;  // in date order
  };
  const Case cases[] = {
      {"merc", {1}},     // the start of a word
      {"MERCURY", {1}},  // case
      {"cafe", {2}},     // accents
      {"\x91"
       "bleg",
       {5}},  // Æ is a letter of its own, either case
      {"aeble", {}},
      {"old", {2, 4, 1}},      // location or notes, by date
      {"old mill", {2, 4}},    // both words, anywhere
      {"\"old mill\"", {2}},   // a phrase
      {"\"mill old\"", {4}},   // the notes: "near the mill, old road"
      {"\"creek mill\"", {}},  // no phrase across two fields
      {"old -mill", {1}},      // an exclusion
      {"forever yours ring", {3}},
      {"inscr", {3}},
      {"ill", {}},  // not inside a word
      {"nothing", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(found(c, k.typed), k.recnos) << k.typed;
  Totals t;
  found(c, "old", &t);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.sums, (std::vector<std::int64_t>{2 + 3 + 4, 5 + 150 + 1000}));
  // Backwards too, and from a position in the middle.
  TextQuery q;
  ASSERT_EQ(parse_query("old", q), QueryProblem::None);
  c.FINDS.search(&q);
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE, true), (std::vector<long>{1, 4, 2}));
  c.FIN.DATE = 70002;
  c.FINDS.set_at(FIN_BY_DATE, 4);
  c.FINDS.next();
  EXPECT_EQ(c.FINDS.pointer(), 4);
  c.FINDS.next();
  EXPECT_EQ(c.FINDS.pointer(), 1);
  c.FINDS.search(nullptr);
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE).size(), 5u);
}

// Every write of either station is in the index at once: add, change (record and memo),
// delete and the slot the delete freed taken again.
TEST_P(TextSearch, IndexFollowsTheWritesOfTwoStations) {
  AppContext& a = log();
  AppContext& b = station();
  b.FINDS.share();
  ASSERT_EQ(b.store.errorcode(), 0);
  put_find(b, 70006, "Quarry", "Silver Thimble", 1, 50, "by the gate");  // 6
  EXPECT_EQ(found(a, "thimble"), (std::vector<long>{6}));
  EXPECT_EQ(found(a, "gate"), (std::vector<long>{6}));

  a.FINDS.get(6L);
  a.FIN.NOTES = "by the stile";
  a.FIN.FIND = "Silver Button";
  a.FINDS.put();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  EXPECT_EQ(found(b, "gate"), (std::vector<long>{}));
  EXPECT_EQ(found(b, "thimble"), (std::vector<long>{}));
  EXPECT_EQ(found(b, "stile button"), (std::vector<long>{6}));

  b.FINDS.get(6L);
  b.FIN.NOTES = "";
  b.FIN.DATE = 69000;  // to the front of the date order
  b.FINDS.put();
  ASSERT_EQ(b.store.errorcode(), 0) << b.store.error();
  EXPECT_EQ(found(a, "stile"), (std::vector<long>{}));
  EXPECT_EQ(found(a, "silver"), (std::vector<long>{6}));
  EXPECT_EQ(found(a, "old"), (std::vector<long>{2, 4, 1}));

  a.FINDS.get(2L);
  a.FIN.VALUE.set_scaled(7);  // no word and not the date: the index is left as it is
  a.FINDS.put();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  Totals t;
  EXPECT_EQ(found(b, "old", &t), (std::vector<long>{2, 4, 1}));
  EXPECT_EQ(t.sums[1], 7 + 150 + 1000);

  a.FINDS.get(4L);
  a.FINDS.del();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  EXPECT_EQ(found(b, "old"), (std::vector<long>{2, 1}));
  EXPECT_EQ(found(b, "token"), (std::vector<long>{}));
  put_find(b, 70000, "Pasture", "Token", 1, 1, "");  // takes slot 4
  EXPECT_EQ(found(a, "token"), (std::vector<long>{4}));
  EXPECT_EQ(found(a, "road"), (std::vector<long>{}));
}

TEST_P(TextSearch, NamesByEveryTextInNameOrder) {
  AppContext& c = station();
  created_shared(c.NAME, c.store);
  auto add = [&](const char* last, const char* first, const char* city, const char* comments) {
    c.NAM = NamRecord{};
    c.NAM.LNAME = last;
    c.NAM.FNAME = first;
    c.NAM.CITY = city;
    c.NAM.STATE = "OH";
    c.NAM.COMMENTS = comments;
    c.NAME.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  };
  add("Smith", "Ann", "Dayton", "digs with a Minelab");
  add("Adams", "Bob", "Akron", "");
  add("Baker", "Cy", "Dayton", "");
  TextQuery q;
  ASSERT_EQ(parse_query("dayton", q), QueryProblem::None);
  c.NAME.search(&q);
  EXPECT_EQ(walk(c.NAME, c.store, NAM_NAME), (std::vector<long>{3, 1}));
  ASSERT_EQ(parse_query("minelab", q), QueryProblem::None);
  c.NAME.search(&q);
  EXPECT_EQ(walk(c.NAME, c.store, NAM_NAME), (std::vector<long>{1}));
  ASSERT_EQ(parse_query("oh -bob", q), QueryProblem::None);
  c.NAME.search(&q);
  EXPECT_EQ(walk(c.NAME, c.store, NAM_NAME), (std::vector<long>{3, 1}));
}

// A file without the index (made before it, or with it dropped) opens with 46, and the
// rebuild of its keys makes it from the records already there.
TEST_P(TextSearch, MissingIndexIsBuiltFromTheRecords) {
  {
    AppContext& c = log();
    c.FINDS.close();
  }
  raw_sql("FINDS.DAT", {"DROP TRIGGER text_add; DROP TABLE FIN_TEXT;", "DROP TABLE \"FINDS_text\""});
  AppContext& c = station();
  c.FINDS.share();
  EXPECT_EQ(c.store.errorcode(), 46);
  c.FINDS.close();
  c.FINDS.build();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.share();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  EXPECT_EQ(found(c, "old"), (std::vector<long>{2, 4, 1}));
  EXPECT_EQ(found(c, "cafe"), (std::vector<long>{2}));
}

DT_BOTH_ENGINES(TextSearch);

}  // namespace
}  // namespace dt
