// Start-up codes, damaged files and shared/exclusive opening.
#include "runtime/store/store_fixture.h"
#include "runtime/store/tally_oracle.h"
#include "runtime/store/text_search.h"

namespace dt::testing {
namespace {

// Each test below runs on SQLite and on PostgreSQL. pg() tells which one is under test, and an Sql
// pair holds the SQLite text first and the PostgreSQL text second.
DT_BOTH_ENGINES(EngineTest);

// Neither way of opening may make the file. After the failed openings an operation reports the
// file as not open rather than not found, and the name can still be asked for.
TEST_P(EngineTest, MissingFileIsNotCreatedByOpening) {
  AppContext& s = station();
  s.FINDS.share();
  EXPECT_EQ(s.store.errorcode(), 2);
  EXPECT_EQ(s.store.error(), "FILE NOT FOUND");
  s.FINDS.open();
  EXPECT_EQ(s.store.errorcode(), 2);
  EXPECT_FALSE(exists("FINDS.DAT"));
  s.FINDS.next();
  EXPECT_EQ(s.store.error(), "FILE NOT OPEN");
  EXPECT_EQ(s.FINDS.name(), "FINDS.DAT");
}

// Damage falls into two kinds. Code 46 means BUILD can mend the file, which is then carried
// through to a good opening; 71 and 73 mean it cannot, and then BUILD and CREATE must both fail
// and change nothing.
TEST_P(EngineTest, StartUpCodesAndRebuild) {
  struct Case {
    const char* what;
    const FileDef* file;
    Sql sql;  // run on a fresh, closed file
    int code;
  };
  // The second case puts back an index of the right name with another definition, so a check by
  // name alone would miss it. The totals case drops the add trigger before inserting a row, which
  // leaves that row out of the kept totals. Notes have a table of their own on SQLite and a column
  // on PostgreSQL, hence the different damage for code 73.
  const Case kCases[] = {
      {"key index missing", &FINDS_DAT, {"DROP INDEX FIN_BY_VALUE", R"(DROP INDEX "FINDS_BY_VALUE")"}, 46},
      {"key index differs",
       &LOCATION_DAT,
       {"DROP INDEX LOC_BY_LOCATION; CREATE INDEX LOC_BY_LOCATION ON LOC(LOCATION)",
        R"(DROP INDEX "LOCATION_BY_LOCATION"; CREATE INDEX "LOCATION_BY_LOCATION" ON "LOCATION"("LOCATION"))"},
       46},
      {"hold table missing", &DEPTH_DAT, {"DROP TABLE hold_mark", R"(DROP TABLE "DEPTH_holds")"}, 46},
      {"kept totals out of step",
       &FINDS_DAT,
       {"DROP TRIGGER kept_add; INSERT INTO FIN VALUES(9, 1, 'a', 'b', 'c', 4, 500)",
        R"(DROP TRIGGER "FINDS_kept_add" ON "FINDS"; INSERT INTO "FINDS" VALUES(9, 1, 'a', 'b', 'c', 4, 500, ''))"},
       46},
      {"memo storage missing",
       &NAME_DAT,
       {"DROP TABLE NAM_COMMENTS", R"(ALTER TABLE "NAME" DROP COLUMN "COMMENTS")"},
       73},
      {"record table gone", &ITEM_DAT, {"DROP TABLE ITE", R"(DROP TABLE "ITEM")"}, 71},
      {"record table altered",
       &DETECTOR_DAT,
       {"ALTER TABLE DET ADD COLUMN x", R"(ALTER TABLE "DETECTOR" ADD COLUMN x int)"},
       71},
  };
  for (const auto& c : kCases) {
    // Damage left from the case before would change the code expected here, so each round starts
    // over with a new file.
    fresh();
    AppContext& s = station();
    // One handle made over the case's own definition lets the loop treat all these files alike.
    // FIN serves as the record area whatever the file, which works because the loop neither adds
    // nor gets a record through it.
    RecordFile f(s.store, *c.file, &s.FIN);
    f.create();
    ASSERT_EQ(s.store.errorcode(), 0);
    raw_sql(c.file->name, c.sql);
    f.share();
    EXPECT_EQ(s.store.errorcode(), c.code) << c.what;
    if (c.code == 46) {
      f.close();
      // The exclusive opening must report the same 46 as the shared one. BUILD then runs on that
      // handle without a close between, which an exclusive opening allows and a shared one does
      // not.
      f.open();
      EXPECT_EQ(s.store.errorcode(), 46) << c.what;
      f.build();
      EXPECT_EQ(s.store.errorcode(), 0) << c.what << ": " << s.store.error();
      f.close();
      f.share();
      EXPECT_EQ(s.store.errorcode(), 0) << c.what;
      // totals gives the kept figures and totals_pass counts the records themselves. In the
      // out-of-step case the planted row has DEPTH 4 and VALUE 500, so kept totals that were not
      // counted again would be short by one record and those amounts.
      if (c.file == &FINDS_DAT) {
        const Totals kept = f.totals({"DEPTH", "VALUE"});
        const Totals pass = f.totals_pass({"DEPTH", "VALUE"});
        EXPECT_EQ(kept.count, pass.count) << c.what;
        EXPECT_EQ(kept.sums, pass.sums) << c.what;
      }
    } else {
      // The content is compared as well as the codes: a BUILD or CREATE that failed after changing
      // something would still return an error, but the snapshot would differ.
      const std::string before = snapshot(c.file->name);
      f.build();
      EXPECT_NE(s.store.errorcode(), 0) << c.what;
      f.create();
      EXPECT_NE(s.store.errorcode(), 0) << c.what;
      EXPECT_EQ(snapshot(c.file->name), before) << c.what;
    }
    f.close();
  }
}

// BUILD makes again only what failed its check, and all of a part whose rows follow the
// records when any of it failed. Marks planted beside the damage (a find's words taken out
// of the text index, a tally and the kept count moved) show which parts were made again:
// a part left alone keeps its mark, one made again is right.
TEST_P(EngineTest, RebuildMakesAgainOnlyWhatFailed) {
  struct Case {
    const char* what;
    Sql damage;              // empty: none, BUILD asked for anyway
    // One flag for each part that carries a mark. Keys and hold marks have no flag, as a lost key
    // or hold table must leave all three marks in place.
    bool text, tally, kept;  // made again
  };
  // The first three cases expect no marked part to be made again, even when BUILD is asked for on
  // a file with nothing wrong. The last three each damage one part and expect that part alone to
  // lose its mark.
  const Case kCases[] = {
      {"a key missing", {"DROP INDEX FIN_BY_VALUE", R"(DROP INDEX "FINDS_BY_VALUE")"}, false, false, false},
      {"hold marks missing", {"DROP TABLE hold_mark", R"(DROP TABLE "FINDS_holds")"}, false, false, false},
      {"nothing missing", {"", ""}, false, false, false},
      {"text index damaged", {"DROP TRIGGER text_put", R"(DROP INDEX "FINDS_text_words")"}, true, false, false},
      {"a tally trigger missing",
       {"DROP TRIGGER tally_add", R"(DROP TRIGGER "FINDS_tally_add" ON "FINDS")"},
       false,
       true,
       false},
      {"a kept trigger missing",
       {"DROP TRIGGER kept_del", R"(DROP TRIGGER "FINDS_kept_del" ON "FINDS")"},
       false,
       false,
       true},
  };
  // On SQLite the words go out through FTS5's 'delete' command, which has to be given the same
  // column values that were indexed, so they are selected from the source of the index. The mask
  // 4294967295 keeps the low 32 bits of text_rowid, which hold the record number; here it picks
  // record 1, as recno = 1 does on PostgreSQL. The counts are moved by 1000, far more than the few
  // records here could account for.
  const Sql marks{R"(INSERT INTO "FIN_TEXT"("FIN_TEXT", rowid, "LOCATION", "FIND", "DETECTOR", "NOTES") )"
                  R"(SELECT 'delete', * FROM "FIN_TEXT_SOURCE" WHERE (text_rowid & 4294967295) = 1; )"
                  "UPDATE tally SET n = n + 1000 WHERE tally = 0; UPDATE kept_totals SET n = n + 1000",
                  R"(DELETE FROM "FINDS_text" WHERE recno = 1; UPDATE "FINDS_tally" SET n = n + 1000 WHERE tally = 0; )"
                  R"(UPDATE "FINDS_totals" SET n = n + 1000)"};
  TextQuery pelican;
  ASSERT_EQ(parse_query("pelican", pelican), QueryProblem::None);
  for (const auto& c : kCases) {
    fresh();
    AppContext& s = station();
    created_shared(s.FINDS, s.store);
    // Records 1, 2 and 3 are added and 2 is deleted, which leaves two records, one free slot and
    // four history rows. Only record 1 has the word pelican in its note.
    put_find(s, 10, "Hilltop", "Coin", 1, 100, "a pelican feather");
    put_find(s, 11, "Beach", "Ring", 2, 200);
    put_find(s, 12, "Farm", "Button", 3, 300);
    s.FINDS.get(2);
    s.FINDS.del();
    ASSERT_EQ(s.store.errorcode(), 0) << s.store.error();
    s.FINDS.close();
    // The marks alone do not make the opening fail: the case with no damage has them too and still
    // expects code 0.
    raw_sql("FINDS.DAT", marks);
    const bool damaged = !c.damage.sqlite.empty();
    if (damaged) raw_sql("FINDS.DAT", c.damage);
    s.FINDS.share();
    EXPECT_EQ(s.store.errorcode(), damaged ? 46 : 0) << c.what;
    s.FINDS.close();
    s.FINDS.build();
    ASSERT_EQ(s.store.errorcode(), 0) << c.what << ": " << s.store.error();
    s.FINDS.share();
    ASSERT_EQ(s.store.errorcode(), 0) << c.what << ": every part checks";

    // The mark took record 1's words out of the index, so pelican is found again only if the index
    // was filled anew from the records.
    s.FINDS.search(&pelican);
    EXPECT_EQ(walk(s.FINDS, s.store, FIN_BY_DATE), c.text ? std::vector<long>{1} : std::vector<long>{}) << c.what;
    s.FINDS.search(nullptr);
    // An empty difference means the tallies agree with the records. With the mark still there they
    // are 1000 off, so the result must be empty exactly when the tallies were made again.
    EXPECT_EQ(tally_difference(s).empty(), c.tally) << c.what;
    // Two records are left after the delete, so totals counted again give 2 and totals left alone
    // give 2 + 1000 = 1002.
    EXPECT_EQ(s.FINDS.totals({"DEPTH"}).count, c.kept ? 2 : 1002) << c.what;
    // By VALUE the order is record 1 with 100, then record 3 with 300. This holds in each case,
    // including the one where this very key was dropped and had to be built again.
    EXPECT_EQ(walk(s.FINDS, s.store, FIN_BY_VALUE), (std::vector<long>{1, 3})) << c.what;
    std::vector<HistoryRow> rows;
    ASSERT_EQ(s.FINDS.history({}, rows), kOk);
    // Three adds and one delete make four rows. BUILD must neither drop them nor write any of its
    // own.
    EXPECT_EQ(rows.size(), 4u) << c.what << ": the history kept";
    put_find(s, 13, "Creek", "Ring", 4, 400);
    // The new find takes number 2, the slot freed by the delete. Had BUILD lost the free list, the
    // number would be another one.
    EXPECT_EQ(s.FINDS.pointer(), 2) << c.what << ": the free slot kept";
    if (c.text && !pg()) {
      // Words a later write takes out are the ones the fill put in: FTS5's own check
      // compares every entry with the records.
      s.FINDS.get(1);
      s.FINDS.del();
      s.FINDS.get(3);
      s.FIN.LOCATION = "Far Meadow";
      s.FINDS.put();
      ASSERT_EQ(s.store.errorcode(), 0) << s.store.error();
      // With rank 1 the check also compares the index with the table its text comes from, not just
      // its own structure, and the statement fails if they differ. It comes after a delete and a
      // change so that entries taken out wrongly would show. The PostgreSQL text is empty because
      // this branch runs on SQLite alone.
      raw_sql("FINDS.DAT", {R"(INSERT INTO "FIN_TEXT"("FIN_TEXT", rank) VALUES('integrity-check', 1))", ""});
    }
    s.FINDS.close();
  }
}

// Something foreign under the name FINDS.DAT must be refused by all four ways of opening or making
// a file, and must be left exactly as it was.
TEST_P(EngineTest, NotADatabaseKeepsItsBytes) {
  struct Case {
    const char* what;
    std::string content;  // file bytes; on a server, SQL making a table of that name
  };
  const Case kFiles[] = {
      {"empty file", ""},
      {"text file", "DATE,LOCATION\n1,park\n"},
      {"binary junk", std::string(8192, '\x5A')},
  };
  const Case kTables[] = {
      {"someone else's table", R"(CREATE TABLE "FINDS"(a int); INSERT INTO "FINDS" VALUES(1))"},
      {"table without columns", R"(CREATE TABLE "FINDS"())"},
  };
  // The two arrays differ in length and so in type; spans give both branches of the choice one
  // type to loop over.
  for (const auto& c : pg() ? std::span<const Case>(kTables) : std::span<const Case>(kFiles)) {
    fresh();
    AppContext& s = station();
    if (pg()) pg_exec(c.content);
    else std::ofstream(path("FINDS.DAT"), std::ios::binary) << c.content;
    const std::string before = snapshot("FINDS.DAT");
    // The operations run one after another on the same content, from SHARE to CREATE. The snapshot
    // is compared after each one, so a change can be put down to the operation that made it.
    for (int op = 0; op < 4; ++op) {
      if (op == 0) s.FINDS.share();
      if (op == 1) s.FINDS.open();
      if (op == 2) s.FINDS.build();
      if (op == 3) s.FINDS.create();
      const int code = s.store.errorcode();
      // Which of the two codes comes depends on the operation and on the content, so both are let
      // through here. The message must still be a known one.
      EXPECT_TRUE(code == 70 || code == 72) << c.what << " op " << op << " code " << code;
      EXPECT_NE(s.store.error(), "UNKNOWN ERROR");
      EXPECT_EQ(snapshot("FINDS.DAT"), before) << c.what;
    }
    // CREATE was the last operation of the loop, so this is its code.
    EXPECT_EQ(s.store.errorcode(), 72);  // CREATE never replaces a file
  }
  // A code without a text of its own gives UNKNOWN ERROR, while 0, meaning no error, gives an
  // empty text.
  EXPECT_EQ(store_error_text(70), "NOT A VALID DATA FILE");
  EXPECT_EQ(store_error_text(99), "UNKNOWN ERROR");
  EXPECT_EQ(store_error_text(0), "");
}

// Any number of stations may share a file, but an exclusive opening needs it to itself. Here a and
// b share while c is refused, then c has it alone while a and b are refused, then a shares again.
TEST_P(EngineTest, ExclusiveAndSharedOpening) {
  AppContext& a = station();
  AppContext& b = station();
  AppContext& c = station();
  created_shared(a.ITEM, a.store);
  b.ITEM.share();
  EXPECT_EQ(b.store.errorcode(), 0);
  c.ITEM.open();
  EXPECT_EQ(c.store.errorcode(), 64);
  EXPECT_EQ(c.store.error(), "SHARING VIOLATION");
  a.ITEM.close();
  b.ITEM.close();
  // c's first attempt failed and left nothing behind. Once both sharers have closed, the same call
  // succeeds.
  c.ITEM.open();
  EXPECT_EQ(c.store.errorcode(), 0);
  a.ITEM.share();
  EXPECT_EQ(a.store.errorcode(), 64);
  b.ITEM.open();
  EXPECT_EQ(b.store.errorcode(), 64);
  // At this point c has the file open exclusively and a's own opening has failed, so BUILD meets
  // another station's handle and gives 64, the same code as an opening.
  a.ITEM.build();  // not while shared
  EXPECT_EQ(a.store.errorcode(), 64);
  // The exclusive handle works normally; its close lets others in.
  c.ITE.FIND = "Button";
  c.ITEM.add();
  EXPECT_EQ(c.store.errorcode(), 0);
  // The station with the exclusive handle can rebuild without closing first.
  c.ITEM.build();
  EXPECT_EQ(c.store.errorcode(), 0);
  c.ITEM.close();
  a.ITEM.share();
  EXPECT_EQ(a.store.errorcode(), 0);
  // Now a itself has the file open shared, and BUILD is refused with 5 rather than 64: the
  // obstacle is its own handle, not another station's.
  a.ITEM.build();
  EXPECT_EQ(a.store.errorcode(), 5);
  // The record c added before its BUILD is still there, and a's shared handle still reads after
  // the refused BUILD.
  a.ITEM.get(1);
  EXPECT_EQ(a.ITE.FIND.trimmed(), "Button");
}

// A FINDS.DAT (or FINDS table) as the program made it before it kept a history, a text index,
// positions and waypoints, its schema written out here rather than made by the code under
// test: the opening asks for a rebuild, which adds the history table, the position and
// waypoint tables and the text index (over the records already there) and nothing else; the
// record and its note read, writes keep the kept totals, and the rest of the stored schema is
// left word for word.
TEST_P(EngineTest, FindsFileOfTheEarlierLayoutOpensUnchanged) {
  // The spelling matters, spaces included, as the stored text is compared before and after the
  // rebuild. The WHERE of each index leaves wholly blank records out of the keys, and its blanks
  // are as long as the padded fields: 15 for LOCATION, 20 for FIND and DETECTOR. SQLite ignores
  // case by collation, whereas the PostgreSQL indexes below use lower().
  const std::string sqlite_schema =
      R"(CREATE TABLE "FIN"(recno INTEGER PRIMARY KEY, "DATE" INTEGER NOT NULL, "LOCATION" TEXT NOT NULL COLLATE NOCASE, "FIND" TEXT NOT NULL COLLATE NOCASE, "DETECTOR" TEXT NOT NULL COLLATE NOCASE, "DEPTH" INTEGER NOT NULL, "VALUE" INTEGER NOT NULL) WITHOUT ROWID;)"
      R"(CREATE INDEX "FIN_BY_DATE" ON "FIN"("DATE", "LOCATION", "FIND", "DETECTOR", "DEPTH", "VALUE") WHERE ("DATE"<>0 OR "LOCATION"<>'               ' OR "FIND"<>'                    ' OR "DETECTOR"<>'                    ' OR "DEPTH"<>0 OR "VALUE"<>0);)"
      R"(CREATE INDEX "FIN_BY_DEPTH" ON "FIN"("DEPTH", "DATE", "LOCATION", "FIND", "DETECTOR", "VALUE") WHERE ("DEPTH"<>0 OR "DATE"<>0 OR "LOCATION"<>'               ' OR "FIND"<>'                    ' OR "DETECTOR"<>'                    ' OR "VALUE"<>0);)"
      R"(CREATE INDEX "FIN_BY_DETECTOR" ON "FIN"("DETECTOR", "DATE", "LOCATION", "FIND", "DEPTH", "VALUE") WHERE ("DETECTOR"<>'                    ' OR "DATE"<>0 OR "LOCATION"<>'               ' OR "FIND"<>'                    ' OR "DEPTH"<>0 OR "VALUE"<>0);)"
      R"(CREATE INDEX "FIN_BY_FIND" ON "FIN"("FIND", "DATE", "LOCATION", "DETECTOR", "DEPTH", "VALUE") WHERE ("FIND"<>'                    ' OR "DATE"<>0 OR "LOCATION"<>'               ' OR "DETECTOR"<>'                    ' OR "DEPTH"<>0 OR "VALUE"<>0);)"
      R"(CREATE INDEX "FIN_BY_LOCATION" ON "FIN"("LOCATION", "DATE", "FIND", "DETECTOR", "DEPTH", "VALUE") WHERE ("LOCATION"<>'               ' OR "DATE"<>0 OR "FIND"<>'                    ' OR "DETECTOR"<>'                    ' OR "DEPTH"<>0 OR "VALUE"<>0);)"
      R"(CREATE INDEX "FIN_BY_VALUE" ON "FIN"("VALUE", "DATE", "LOCATION", "FIND", "DETECTOR", "DEPTH") WHERE ("VALUE"<>0 OR "DATE"<>0 OR "LOCATION"<>'               ' OR "FIND"<>'                    ' OR "DETECTOR"<>'                    ' OR "DEPTH"<>0);)"
      R"(CREATE TABLE "FIN_NOTES"(recno INTEGER PRIMARY KEY, "NOTES" TEXT NOT NULL);)"
      R"(CREATE TABLE free_slot(recno INTEGER PRIMARY KEY);)"
      R"(CREATE TABLE hold_mark(recno INTEGER PRIMARY KEY, station INTEGER NOT NULL);)"
      R"(CREATE TRIGGER kept_add AFTER INSERT ON "FIN" BEGIN UPDATE kept_totals SET n = n + 1, "DEPTH" = "DEPTH" + NEW."DEPTH", "VALUE" = "VALUE" + NEW."VALUE"; END;)"
      R"(CREATE TRIGGER kept_del AFTER DELETE ON "FIN" BEGIN UPDATE kept_totals SET n = n - 1, "DEPTH" = "DEPTH" - OLD."DEPTH", "VALUE" = "VALUE" - OLD."VALUE"; END;)"
      R"(CREATE TRIGGER kept_put AFTER UPDATE ON "FIN" BEGIN UPDATE kept_totals SET "DEPTH" = "DEPTH" - OLD."DEPTH" + NEW."DEPTH", "VALUE" = "VALUE" - OLD."VALUE" + NEW."VALUE"; END;)"
      R"(CREATE TABLE kept_totals(n INTEGER NOT NULL, "DEPTH" INTEGER NOT NULL, "VALUE" INTEGER NOT NULL);)"
      // The record before the kept row, so the trigger leaves the row as written.
      R"(INSERT INTO "FIN" VALUES(1, 3, 'Hilltop        ', 'Wheat               ', 'Garrett             ', 3, 250);)"
      R"(INSERT INTO "FIN_NOTES" VALUES(1, 'under the oak');)"
      R"(INSERT INTO kept_totals VALUES(1, 3, 250);)";
  // Each relation carries its defining text as its comment.
  const std::string pg_schema =
      R"(CREATE TABLE "FINDS"(recno bigint PRIMARY KEY, "DATE" bigint NOT NULL, "LOCATION" text COLLATE "C" NOT NULL, "FIND" text COLLATE "C" NOT NULL, "DETECTOR" text COLLATE "C" NOT NULL, "DEPTH" bigint NOT NULL, "VALUE" bigint NOT NULL, "NOTES" text COLLATE "C" NOT NULL);)"
      R"(COMMENT ON TABLE "FINDS" IS 'CREATE TABLE "FINDS"(recno bigint PRIMARY KEY, "DATE" bigint NOT NULL, "LOCATION" text COLLATE "C" NOT NULL, "FIND" text COLLATE "C" NOT NULL, "DETECTOR" text COLLATE "C" NOT NULL, "DEPTH" bigint NOT NULL, "VALUE" bigint NOT NULL, "NOTES" text COLLATE "C" NOT NULL)';)"
      R"(CREATE INDEX "FINDS_BY_DATE" ON "FINDS"("DATE", lower("LOCATION"), lower("FIND"), lower("DETECTOR"), "DEPTH", "VALUE", recno) WHERE ("DATE" <> 0 OR "LOCATION" <> '               ' OR "FIND" <> '                    ' OR "DETECTOR" <> '                    ' OR "DEPTH" <> 0 OR "VALUE" <> 0);)"
      R"(COMMENT ON INDEX "FINDS_BY_DATE" IS 'CREATE INDEX "FINDS_BY_DATE" ON "FINDS"("DATE", lower("LOCATION"), lower("FIND"), lower("DETECTOR"), "DEPTH", "VALUE", recno) WHERE ("DATE" <> 0 OR "LOCATION" <> ''               '' OR "FIND" <> ''                    '' OR "DETECTOR" <> ''                    '' OR "DEPTH" <> 0 OR "VALUE" <> 0)';)"
      R"(CREATE INDEX "FINDS_BY_DEPTH" ON "FINDS"("DEPTH", "DATE", lower("LOCATION"), lower("FIND"), lower("DETECTOR"), "VALUE", recno) WHERE ("DEPTH" <> 0 OR "DATE" <> 0 OR "LOCATION" <> '               ' OR "FIND" <> '                    ' OR "DETECTOR" <> '                    ' OR "VALUE" <> 0);)"
      R"(COMMENT ON INDEX "FINDS_BY_DEPTH" IS 'CREATE INDEX "FINDS_BY_DEPTH" ON "FINDS"("DEPTH", "DATE", lower("LOCATION"), lower("FIND"), lower("DETECTOR"), "VALUE", recno) WHERE ("DEPTH" <> 0 OR "DATE" <> 0 OR "LOCATION" <> ''               '' OR "FIND" <> ''                    '' OR "DETECTOR" <> ''                    '' OR "VALUE" <> 0)';)"
      R"(CREATE INDEX "FINDS_BY_DETECTOR" ON "FINDS"(lower("DETECTOR"), "DATE", lower("LOCATION"), lower("FIND"), "DEPTH", "VALUE", recno) WHERE ("DETECTOR" <> '                    ' OR "DATE" <> 0 OR "LOCATION" <> '               ' OR "FIND" <> '                    ' OR "DEPTH" <> 0 OR "VALUE" <> 0);)"
      R"(COMMENT ON INDEX "FINDS_BY_DETECTOR" IS 'CREATE INDEX "FINDS_BY_DETECTOR" ON "FINDS"(lower("DETECTOR"), "DATE", lower("LOCATION"), lower("FIND"), "DEPTH", "VALUE", recno) WHERE ("DETECTOR" <> ''                    '' OR "DATE" <> 0 OR "LOCATION" <> ''               '' OR "FIND" <> ''                    '' OR "DEPTH" <> 0 OR "VALUE" <> 0)';)"
      R"(CREATE INDEX "FINDS_BY_FIND" ON "FINDS"(lower("FIND"), "DATE", lower("LOCATION"), lower("DETECTOR"), "DEPTH", "VALUE", recno) WHERE ("FIND" <> '                    ' OR "DATE" <> 0 OR "LOCATION" <> '               ' OR "DETECTOR" <> '                    ' OR "DEPTH" <> 0 OR "VALUE" <> 0);)"
      R"(COMMENT ON INDEX "FINDS_BY_FIND" IS 'CREATE INDEX "FINDS_BY_FIND" ON "FINDS"(lower("FIND"), "DATE", lower("LOCATION"), lower("DETECTOR"), "DEPTH", "VALUE", recno) WHERE ("FIND" <> ''                    '' OR "DATE" <> 0 OR "LOCATION" <> ''               '' OR "DETECTOR" <> ''                    '' OR "DEPTH" <> 0 OR "VALUE" <> 0)';)"
      R"(CREATE INDEX "FINDS_BY_LOCATION" ON "FINDS"(lower("LOCATION"), "DATE", lower("FIND"), lower("DETECTOR"), "DEPTH", "VALUE", recno) WHERE ("LOCATION" <> '               ' OR "DATE" <> 0 OR "FIND" <> '                    ' OR "DETECTOR" <> '                    ' OR "DEPTH" <> 0 OR "VALUE" <> 0);)"
      R"(COMMENT ON INDEX "FINDS_BY_LOCATION" IS 'CREATE INDEX "FINDS_BY_LOCATION" ON "FINDS"(lower("LOCATION"), "DATE", lower("FIND"), lower("DETECTOR"), "DEPTH", "VALUE", recno) WHERE ("LOCATION" <> ''               '' OR "DATE" <> 0 OR "FIND" <> ''                    '' OR "DETECTOR" <> ''                    '' OR "DEPTH" <> 0 OR "VALUE" <> 0)';)"
      R"(CREATE INDEX "FINDS_BY_VALUE" ON "FINDS"("VALUE", "DATE", lower("LOCATION"), lower("FIND"), lower("DETECTOR"), "DEPTH", recno) WHERE ("VALUE" <> 0 OR "DATE" <> 0 OR "LOCATION" <> '               ' OR "FIND" <> '                    ' OR "DETECTOR" <> '                    ' OR "DEPTH" <> 0);)"
      R"(COMMENT ON INDEX "FINDS_BY_VALUE" IS 'CREATE INDEX "FINDS_BY_VALUE" ON "FINDS"("VALUE", "DATE", lower("LOCATION"), lower("FIND"), lower("DETECTOR"), "DEPTH", recno) WHERE ("VALUE" <> 0 OR "DATE" <> 0 OR "LOCATION" <> ''               '' OR "FIND" <> ''                    '' OR "DETECTOR" <> ''                    '' OR "DEPTH" <> 0)';)"
      R"(CREATE TABLE "FINDS_free"(recno bigint PRIMARY KEY);)"
      R"(COMMENT ON TABLE "FINDS_free" IS 'CREATE TABLE "FINDS_free"(recno bigint PRIMARY KEY)';)"
      R"(CREATE TABLE "FINDS_holds"(recno bigint PRIMARY KEY, station bigint NOT NULL);)"
      R"(COMMENT ON TABLE "FINDS_holds" IS 'CREATE TABLE "FINDS_holds"(recno bigint PRIMARY KEY, station bigint NOT NULL)';)"
      R"(CREATE TABLE "FINDS_totals"(n bigint NOT NULL, "DEPTH" bigint NOT NULL, "VALUE" bigint NOT NULL);)"
      R"(COMMENT ON TABLE "FINDS_totals" IS 'CREATE TABLE "FINDS_totals"(n bigint NOT NULL, "DEPTH" bigint NOT NULL, "VALUE" bigint NOT NULL)';)"
      R"(CREATE FUNCTION "FINDS_kept_add"() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN UPDATE "FINDS_totals" k SET n = k.n + d.n, "DEPTH" = k."DEPTH" + d."DEPTH", "VALUE" = k."VALUE" + d."VALUE" FROM (SELECT count(*) AS n, coalesce(sum("DEPTH"), 0) AS "DEPTH", coalesce(sum("VALUE"), 0) AS "VALUE" FROM new_rows) d; RETURN NULL; END $body$;)"
      R"(CREATE TRIGGER "FINDS_kept_add" AFTER INSERT ON "FINDS" REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION "FINDS_kept_add"();)"
      R"(CREATE FUNCTION "FINDS_kept_del"() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN UPDATE "FINDS_totals" k SET n = k.n - d.n, "DEPTH" = k."DEPTH" - d."DEPTH", "VALUE" = k."VALUE" - d."VALUE" FROM (SELECT count(*) AS n, coalesce(sum("DEPTH"), 0) AS "DEPTH", coalesce(sum("VALUE"), 0) AS "VALUE" FROM old_rows) d; RETURN NULL; END $body$;)"
      R"(CREATE TRIGGER "FINDS_kept_del" AFTER DELETE ON "FINDS" REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION "FINDS_kept_del"();)"
      R"(CREATE FUNCTION "FINDS_kept_put"() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN UPDATE "FINDS_totals" k SET n = k.n - d.n, "DEPTH" = k."DEPTH" - d."DEPTH", "VALUE" = k."VALUE" - d."VALUE" FROM (SELECT count(*) AS n, coalesce(sum("DEPTH"), 0) AS "DEPTH", coalesce(sum("VALUE"), 0) AS "VALUE" FROM old_rows) d; UPDATE "FINDS_totals" k SET n = k.n + d.n, "DEPTH" = k."DEPTH" + d."DEPTH", "VALUE" = k."VALUE" + d."VALUE" FROM (SELECT count(*) AS n, coalesce(sum("DEPTH"), 0) AS "DEPTH", coalesce(sum("VALUE"), 0) AS "VALUE" FROM new_rows) d; RETURN NULL; END $body$;)"
      R"(CREATE TRIGGER "FINDS_kept_put" AFTER UPDATE ON "FINDS" REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION "FINDS_kept_put"();)"
      R"(INSERT INTO "FINDS" VALUES(1, 3, 'Hilltop        ', 'Wheat               ', 'Garrett             ', 3, 250, 'under the oak');)"
      R"(INSERT INTO "FINDS_totals" VALUES(1, 3, 250);)";
  // Gives the stored schema as lines of name and defining text, sorted by name so that two
  // readings can be compared. On PostgreSQL the text comes from each relation's comment, and the
  // triggers follow as names on one last line.
  auto stored_schema = [&] {
    if (pg())
      return pg_text(
                 "SELECT string_agg(c.relname || ': ' || coalesce(obj_description(c.oid, 'pg_class'), ''), E'\\n' "
                 "ORDER BY c.relname) FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace") +
             "\ntriggers: " +
             pg_text(
                 "SELECT string_agg(t.tgname, ',' ORDER BY t.tgname) FROM pg_trigger t JOIN pg_class c ON c.oid = "
                 "t.tgrelid "
                 "WHERE NOT t.tgisinternal AND c.relnamespace = current_schema()::regnamespace");
    std::string out;
    sqlite3* db = nullptr;
    // The file is read through a connection of its own, opened read-only, so looking at the schema
    // cannot alter it.
    sqlite3_open_v2(path("FINDS.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema ORDER BY name", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + ": " +
             reinterpret_cast<const char*>(sqlite3_column_text(s, 1)) + "\n";
    // The statement goes first: sqlite3_close refuses to close a connection that still has an
    // unfinalized statement.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  };
  // The journal mode is set ahead of BEGIN because SQLite cannot change into or out of WAL inside
  // a transaction. The rest goes in as one transaction on either engine.
  raw_sql("FINDS.DAT",
          {"PRAGMA journal_mode=WAL; BEGIN; " + sqlite_schema + " COMMIT;", "BEGIN; " + pg_schema + " COMMIT;"});
  // The schema without the history's, the text index's, the tallies' and the map's objects.
  auto without_history = [](const std::string& schema) {
    std::string out;
    std::size_t at = 0;
    while (at < schema.size()) {
      std::size_t nl = schema.find('\n', at);
      // The last line may have no newline; its end is then the end of the text, and the next start
      // falls past it, which ends the loop.
      if (nl == std::string::npos) nl = schema.size();
      std::string line = schema.substr(at, nl - at);
      at = nl + 1;
      // The tallies' objects too: table, its key and triggers.
      if (line.rfind("tally", 0) == 0 || line.rfind("FINDS_tally", 0) == 0) continue;
      if (line.rfind("map_count", 0) == 0 || line.rfind("FINDS_map_count", 0) == 0) continue;
      // PostgreSQL's trigger names share a single line, which cannot be dropped as a whole, so the
      // new names are cut out of it one by one. The leading comma goes with each:
      // "FINDS_kept_put,FINDS_map_count_add" becomes "FINDS_kept_put". This must come before the
      // test below, because a name with "history" or "position" left in it would make the whole
      // line count as added.
      for (const char* t :
           {",FINDS_tally_add", ",FINDS_tally_del", ",FINDS_tally_put", ",FINDS_position_del",
            ",FINDS_position_history_del", ",FINDS_map_count_add", ",FINDS_map_count_del", ",FINDS_map_count_put"})
        if (const auto p = line.find(t); p != std::string::npos) line.erase(p, std::string(t).size());
      // The words looked for with find count anywhere in the line, in the name or in the defining
      // text; the ones with rfind count only where the name begins.
      const bool added = line.find("history") != std::string::npos || line.rfind("FIN_TEXT", 0) == 0 ||
                         line.rfind("FINDS_text", 0) == 0 || line.rfind("text_", 0) == 0 ||
                         line.rfind("memo_", 0) == 0 || line.find("position") != std::string::npos ||
                         line.find("waypoint") != std::string::npos;
      if (!added) out += line + "\n";
    }
    return out;
  };
  // Taken before the program first opens the file, so it shows the schema exactly as written
  // above.
  const std::string before = stored_schema();
  AppContext& s = station();
  s.FINDS.share();
  ASSERT_EQ(s.store.errorcode(), kKeyFileRebuild) << s.store.error();
  // The shared handle has to go before BUILD, which is refused while the station itself has the
  // file open shared.
  s.FINDS.close();
  s.FINDS.build();  // as the start-up does on 46
  ASSERT_EQ(s.store.errorcode(), 0) << s.store.error();
  s.FINDS.share();
  ASSERT_EQ(s.store.errorcode(), 0) << s.store.error();
  // The word oak stands only in the note of the record that was there before the text index, so
  // finding it shows that BUILD filled the index from existing records.
  TextQuery q;
  ASSERT_EQ(parse_query("oak", q), QueryProblem::None);
  s.FINDS.search(&q);
  EXPECT_EQ(walk(s.FINDS, s.store, FIN_BY_DATE), std::vector<long>{1});
  s.FINDS.search(nullptr);
  s.FINDS.get(1);
  ASSERT_EQ(s.store.errorcode(), 0) << s.store.error();
  EXPECT_EQ(s.FIN.LOCATION.trimmed(), "Hilltop");
  EXPECT_EQ(s.FIN.NOTES.trimmed(), "under the oak");
  put_find(s, 5, "Beach", "Button", 2, 100, "a second");
  // The old file has one record and no free slot, so the new find gets the next number, 2.
  EXPECT_EQ(s.FINDS.pointer(), 2);
  s.FINDS.get(1);
  s.FINDS.del();
  EXPECT_EQ(s.store.errorcode(), 0) << s.store.error();
  put_find(s, 6, "Farm", "Coin", 4, 5);
  EXPECT_EQ(s.FINDS.pointer(), 1) << "the freed slot is reused";
  // From the stored row of 1, 3, 250 the triggers add (2, 100), take off (3, 250) and add (4, 5).
  // That gives a count of 2, DEPTH 3 + 2 - 3 + 4 = 6 and VALUE 250 + 100 - 250 + 5 = 105.
  const Totals kept = s.FINDS.totals({"DEPTH", "VALUE"});
  const Totals pass = s.FINDS.totals_pass({"DEPTH", "VALUE"});
  EXPECT_EQ(pass.count, 2);
  EXPECT_EQ(kept.count, 2);
  EXPECT_EQ(kept.sums, (std::vector<std::int64_t>{6, 105}));
  std::vector<HistoryRow> rows;
  ASSERT_EQ(s.FINDS.history({}, rows), kOk);
  // An add, a delete and an add. The record that came with the old file has no row for its own
  // adding, as BUILD makes up no history for it.
  EXPECT_EQ(rows.size(), 3u) << "the writes since the rebuild";
  EXPECT_EQ(tally_difference(s), "") << "the tallies were built too";
  s.FINDS.close();
  const std::string after = stored_schema();
  // These two checks are needed beside the comparison: it drops the added objects from both sides,
  // so it would also hold if BUILD had added nothing.
  EXPECT_NE(after.find("history"), std::string::npos);
  EXPECT_NE(after.find(pg() ? "FINDS_text" : "FIN_TEXT"), std::string::npos);
  // The earlier schema goes through the same filter, so both sides are cut into lines and put
  // together again alike. What remains must match word for word, keys, kept totals and their
  // triggers included.
  EXPECT_EQ(without_history(after), without_history(before));
}

}  // namespace
}  // namespace dt::testing
