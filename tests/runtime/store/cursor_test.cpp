// Cursor walks from every SET form, reads and writes on real files.
#include <algorithm>
#include <cstdio>

#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

// DEPTH.DAT with depths 5, 5, 3, 5, 7 (record numbers 1..5). In key order:
// 3(3) 5(1) 5(2) 5(4) 7(5).
class CursorTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s_ = &station();
    created_shared(s_->DEPTH, s_->store);
    for (int d : {5, 5, 3, 5, 7}) {
      s_->DEP.DEPTH.set_scaled(d);
      s_->DEPTH.add();
    }
  }
  long read(bool forward) {
    forward ? s_->DEPTH.next() : s_->DEPTH.previous();
    return s_->store.errorcode() == 0 ? s_->DEPTH.pointer() : -s_->store.errorcode();
  }
  AppContext* s_ = nullptr;
};
DT_BOTH_ENGINES(CursorTest);

TEST_P(CursorTest, EverySetFormThenNextAndPrevious) {
  struct Case {
    const char* what;
    int depth;   // buffer value for set_at; -1: SET(key); -2: SET(file)
    long recno;  // for SET(key,key,n); 0: none
    std::vector<long> forward, backward;
  };
  const Case kCases[] = {
      {"SET(key)", -1, 0, {3, 1, 2, 4, 5}, {5, 4, 2, 1, 3}},
      {"SET(file)", -2, 0, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
      {"SET(key,key) on duplicates", 5, 0, {1, 2, 4, 5}, {4, 2, 1, 3}},
      {"SET(key,key) between values", 4, 0, {1, 2, 4, 5}, {3}},
      {"SET(key,key) past the end", 9, 0, {}, {5, 4, 2, 1, 3}},
      {"SET(key,key,n) reads that record both ways", 5, 2, {2, 4, 5}, {2, 1, 3}},
      {"SET(key,key,n) between equals", 5, 3, {4, 5}, {2, 1, 3}},
  };
  for (const auto& c : kCases) {
    for (bool fwd : {true, false}) {
      if (c.depth == -1) s_->DEPTH.set(DEP_BY_DEPTH);
      else if (c.depth == -2) s_->DEPTH.set_by_number();
      else {
        s_->DEP.DEPTH.set_scaled(c.depth);
        if (c.recno) s_->DEPTH.set_at(DEP_BY_DEPTH, c.recno);
        else s_->DEPTH.set_at(DEP_BY_DEPTH);
      }
      std::vector<long> got;
      while (fwd ? !s_->DEPTH.eof() : !s_->DEPTH.bof()) got.push_back(read(fwd));
      EXPECT_EQ(got, fwd ? c.forward : c.backward) << c.what << (fwd ? " NEXT" : " PREVIOUS");
      // Past the end: the read fails and leaves the buffer and current record as they were.
      const long before = s_->DEPTH.pointer();
      const auto depth = s_->DEP.DEPTH;
      EXPECT_EQ(read(fwd), -33) << c.what;
      EXPECT_EQ(s_->DEPTH.pointer(), before);
      EXPECT_EQ(s_->DEP.DEPTH, depth);
    }
  }
}

TEST_P(CursorTest, ReadsMoveFromTheRecordAndSkipStepsWithoutReading) {
  s_->DEPTH.set(DEP_BY_DEPTH);
  EXPECT_EQ(read(true), 3);
  EXPECT_EQ(read(true), 1);
  EXPECT_EQ(read(true), 2);
  EXPECT_EQ(read(false), 1);  // turning round reads the neighbour, not the same record
  s_->DEPTH.skip(-1);         // the next NEXT reads the same record again
  EXPECT_EQ(read(true), 1);
  s_->DEPTH.skip(2);
  EXPECT_EQ(s_->DEP.DEPTH.scaled, 5);  // skip does not read
  EXPECT_EQ(read(true), 5);
  s_->DEPTH.skip(-10);  // runs off the start: NEXT reads the first
  EXPECT_EQ(read(true), 3);
  s_->DEPTH.skip(-1);
  EXPECT_EQ(read(true), 3);
  // GET puts the cursor on the record it read.
  s_->DEPTH.get(4);
  EXPECT_EQ(read(true), 5);
  s_->DEPTH.get(4);
  EXPECT_EQ(read(false), 2);
}

TEST_P(CursorTest, GetByNumberAndKey) {
  s_->DEP.DEPTH.set_scaled(7);
  s_->DEPTH.get(DEP_BY_DEPTH);
  EXPECT_EQ(s_->store.errorcode(), 0);
  EXPECT_EQ(s_->DEPTH.pointer(), 5);
  s_->DEP.DEPTH.set_scaled(5);
  s_->DEPTH.get(DEP_BY_DEPTH);
  EXPECT_EQ(s_->DEPTH.pointer(), 1);  // the first of equals
  // A failed GET leaves the buffer as it was and no current record.
  s_->DEP.DEPTH.set_scaled(6);
  s_->DEPTH.get(DEP_BY_DEPTH);
  EXPECT_EQ(s_->store.errorcode(), 35);
  EXPECT_EQ(s_->store.error(), "RECORD NOT FOUND");
  EXPECT_EQ(s_->DEPTH.pointer(), 0);
  EXPECT_EQ(s_->DEP.DEPTH.scaled, 6);
  s_->DEPTH.get(3);
  EXPECT_EQ(s_->DEP.DEPTH.scaled, 3);
  s_->DEPTH.get(99);
  EXPECT_EQ(s_->store.errorcode(), 35);
  EXPECT_EQ(s_->DEPTH.pointer(), 0);
  EXPECT_EQ(s_->DEP.DEPTH.scaled, 3);
  s_->DEPTH.get(3);
  s_->DEPTH.get(0L);
  EXPECT_EQ(s_->DEPTH.pointer(), 0);
  s_->DEPTH.put();  // no current record
  EXPECT_EQ(s_->store.errorcode(), 33);
  s_->DEPTH.del();
  EXPECT_EQ(s_->store.error(), "RECORD NOT AVAILABLE");
}

TEST_P(CursorTest, DeletedSlotIsReusedAndDeleteLeavesCursorInPlace) {
  s_->DEPTH.get(2);
  s_->DEPTH.del();
  EXPECT_EQ(s_->store.errorcode(), 0);
  EXPECT_EQ(s_->DEPTH.pointer(), 0);
  s_->DEPTH.get(2);
  EXPECT_EQ(s_->store.errorcode(), 35);
  s_->DEPTH.get(4);
  s_->DEPTH.del();
  s_->DEP.DEPTH.set_scaled(5);
  s_->DEPTH.set_at(DEP_BY_DEPTH);
  EXPECT_EQ(read(true), 1);
  s_->DEPTH.del();
  EXPECT_EQ(read(true), 5);  // from the deleted record's place
  for (long expect : {1, 2, 4, 6}) {
    s_->DEP.DEPTH.set_scaled(8);
    s_->DEPTH.add();
    EXPECT_EQ(s_->DEPTH.pointer(), expect);
  }
}

TEST_P(EngineTest, WritesKeepRecordAndMemoTogether) {
  AppContext& s = station();
  created_shared(s.FINDS, s.store);
  put_find(s, 69035, "Creek", "Ring", 7, 12345, "Gold band, engraved");
  put_find(s, 69036, "Creek", "Nail", 2, 0, "");
  s.FINDS.clear();
  s.FINDS.get(1);
  EXPECT_EQ(s.FIN.NOTES.trimmed(), "Gold band, engraved");
  EXPECT_EQ(s.FIN.VALUE.scaled, 12345);
  EXPECT_EQ(s.FIN.LOCATION.str(), "Creek          ");
  s.FIN.NOTES = "Silver";
  s.FIN.VALUE.set_scaled(-9999999);
  s.FINDS.put();
  EXPECT_EQ(s.store.errorcode(), 0);
  s.FINDS.get(2);
  EXPECT_TRUE(s.FIN.NOTES.blank());
  s.FINDS.get(1);
  EXPECT_EQ(s.FIN.NOTES.trimmed(), "Silver");
  EXPECT_EQ(s.FIN.VALUE.scaled, -9999999);
  // Numbers are exact integers on disk; text is readable with a plain connection.
  EXPECT_EQ(
      raw_int("FINDS.DAT", {"SELECT VALUE FROM FIN WHERE recno=1", R"(SELECT "VALUE" FROM "FINDS" WHERE recno=1)"}),
      -9999999);
  EXPECT_EQ(raw_int("FINDS.DAT", {"SELECT count(*) FROM FIN WHERE LOCATION='CREEK          '",
                                  R"(SELECT count(*) FROM "FINDS" WHERE lower("LOCATION")=lower('CREEK          '))"}),
            2);
  const Sql memos{"SELECT count(*) FROM FIN_NOTES", R"(SELECT count(*) FROM "FINDS" WHERE "NOTES" <> '')"};
  EXPECT_EQ(raw_int("FINDS.DAT", memos), 1);
  s.FINDS.del();
  EXPECT_EQ(raw_int("FINDS.DAT", memos), 0);
  // A blank memo on a new record in a reused slot: nothing of the old one comes back.
  put_find(s, 1, "X", "Y", 1, 0, "");
  EXPECT_EQ(s.FINDS.pointer(), 1);
  s.FINDS.get(1);
  EXPECT_TRUE(s.FIN.NOTES.blank());

  // Kept totals follow every write, a plain client's included.
  for (const Totals& t : {s.FINDS.totals({"DEPTH", "VALUE"}), s.FINDS.totals_pass({"DEPTH", "VALUE"})}) {
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.sums, (std::vector<std::int64_t>{3, 0}));
  }
  raw_sql("FINDS.DAT", {"UPDATE FIN SET VALUE = 250 WHERE recno = 2; DELETE FROM FIN WHERE recno = 1",
                        R"(UPDATE "FINDS" SET "VALUE" = 250 WHERE recno = 2; DELETE FROM "FINDS" WHERE recno = 1)"});
  EXPECT_EQ(s.FINDS.totals({"VALUE"}).sums, (std::vector<std::int64_t>{250}));
  EXPECT_EQ(s.FINDS.totals({"DEPTH"}).count, 1);
  s.FINDS.totals({"LOCATION"});
  EXPECT_EQ(s.store.errorcode(), 5);

  created_shared(s.NAME, s.store);
  s.NAM.LNAME = "Doe";
  s.NAM.PHONE.set_scaled(5551234567);
  s.NAM.COMMENTS.fill('c');
  s.NAME.add();
  s.NAM = NamRecord{};
  s.NAME.get(1);
  EXPECT_EQ(s.NAM.COMMENTS.str(), std::string(4000, 'c'));
  EXPECT_EQ(s.NAM.PHONE.scaled, 5551234567);
}

// A pass without the memo: steps leave it blank, everything else reads it, and it is never
// lost to a write or to the form that shows the record afterwards.
TEST_P(EngineTest, StepsWithoutTheMemoLeaveItStoredAndBringItBack) {
  AppContext& s = station();
  created_shared(s.FINDS, s.store);
  put_find(s, 69035, "Creek", "Ring", 7, 100, "Gold band");
  put_find(s, 69036, "Creek", "Nail", 2, 200, "Rusty");
  put_find(s, 69037, "Creek", "Coin", 3, 300, "");
  auto notes = [&] { return s.FIN.NOTES.trimmed(); };
  {
    WithoutMemo skip(s.FINDS);
    s.FINDS.set(FIN_BY_DATE);
    s.FINDS.next();
    EXPECT_EQ(s.FINDS.pointer(), 1);
    EXPECT_EQ(notes(), "");
    EXPECT_EQ(s.FIN.VALUE.scaled, 100);
    s.FINDS.next();  // the stream goes on, still without the memo
    EXPECT_EQ(s.FINDS.pointer(), 2);
    EXPECT_EQ(notes(), "");
    s.FINDS.previous();
    EXPECT_EQ(notes(), "");
    s.FINDS.get(2L);  // by number: the whole record
    EXPECT_EQ(notes(), "Rusty");
    s.FINDS.hold();
    s.FINDS.next();  // held: the whole record, as the change check needs it
    EXPECT_EQ(s.FINDS.pointer(), 3);
    s.FINDS.release();
    s.FINDS.previous();
    EXPECT_EQ(s.FINDS.pointer(), 2);
    EXPECT_EQ(notes(), "");
    // A PUT of a record read without its memo keeps the stored one ...
    s.FIN.VALUE.set_scaled(201);
    s.FINDS.put();
    EXPECT_EQ(s.store.errorcode(), 0);
    EXPECT_EQ(notes(), "Rusty");
    // ... unless the buffer's memo was filled since.
    s.FINDS.set(FIN_BY_DATE);
    s.FINDS.next();
    s.FIN.NOTES = "Gold ring";
    s.FINDS.put();
    s.FINDS.get(1L);
    EXPECT_EQ(notes(), "Gold ring");
    s.FINDS.set(FIN_BY_DATE);
    s.FINDS.next();
    EXPECT_EQ(notes(), "");
  }
  // The pass over, the current record has its memo again, and steps read it.
  EXPECT_EQ(s.FINDS.pointer(), 1);
  EXPECT_EQ(notes(), "Gold ring");
  s.FINDS.next();
  EXPECT_EQ(notes(), "Rusty");
  EXPECT_EQ(s.FIN.VALUE.scaled, 201);
  // A file opened while the setting is off takes it too.
  s.FINDS.read_memo(false);
  s.FINDS.close();
  s.FINDS.share();
  s.FINDS.set(FIN_BY_DATE);
  s.FINDS.next();
  EXPECT_EQ(notes(), "");
  s.FINDS.read_memo(true);
  EXPECT_EQ(notes(), "Gold ring");
}

TEST_P(EngineTest, ClearSetsBlankLowestAndHighest) {
  AppContext& s = station();
  s.FIN.LOCATION = "x";
  s.FIN.VALUE.set_scaled(5);
  s.FINDS.clear(ClearMode::Lowest);
  EXPECT_EQ(s.FIN.DATE, INT32_MIN);
  EXPECT_EQ(s.FIN.VALUE.scaled, -9999999);
  EXPECT_EQ(s.FIN.DEPTH.scaled, -999);
  s.FINDS.clear(ClearMode::Highest);
  EXPECT_EQ(s.FIN.DATE, INT32_MAX);
  EXPECT_EQ(s.FIN.DEPTH.scaled, 999);
  EXPECT_EQ(s.FIN.LOCATION.str(), std::string(15, static_cast<char>(highest_string_byte())));
  s.FINDS.clear();
  EXPECT_EQ(s.FIN.DATE, 0);
  EXPECT_TRUE(s.FIN.LOCATION.blank());
  EXPECT_TRUE(s.FIN.NOTES.blank());
  EXPECT_EQ(s.FIN.VALUE.scaled, 0);
}

}  // namespace
}  // namespace dt::testing

namespace dt::testing {
namespace {

// A long walk reads ahead of itself; whatever the station does in between, with this file or
// another of its files, the walk goes on with every record once, in key order.
TEST_P(EngineTest, LongWalkGoesOnThroughOtherWorkOfTheStation) {
  AppContext& c = station();
  created_shared(c.ITEM, c.store);
  created_shared(c.LOCATION, c.store);
  c.ITEM.begin_writes();
  std::vector<Row> rows;
  for (int i = 0; i < 900; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "Item %03d", (i * 7) % 900);  // numbers out of key order
    c.ITE.FIND = name;
    rows.push_back(row_from_buffer(ITEM_DAT, &c.ITE));
  }
  c.ITEM.add_rows(rows);
  c.ITEM.end_writes(true);
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  const std::vector<long> whole = walk(c.ITEM, c.store, ITE_BY_FIND);
  ASSERT_EQ(whole.size(), 900u);

  // At each of these reads something else goes first: within the first batches and later.
  const std::vector<std::size_t> breaks = {1, 33, 40, 161, 170, 700};
  std::vector<long> seen;
  c.ITEM.set(ITE_BY_FIND);
  for (std::size_t i = 0;; ++i) {
    if (std::find(breaks.begin(), breaks.end(), i) != breaks.end()) {
      c.LOC.LOCATION = ("Field " + std::to_string(i)).c_str();
      c.LOCATION.add();  // another file of the station, on its one connection
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
      if (i == 40) {
        EXPECT_EQ(c.ITEM.totals(std::span<const char* const>()).count, 900);
      }
    }
    c.ITEM.next();
    if (c.store.errorcode() != 0) break;
    seen.push_back(c.ITEM.pointer());
  }
  EXPECT_EQ(seen, whole);
  EXPECT_EQ(c.LOCATION.totals(std::span<const char* const>()).count, 6);
}

// A station walking the file sees another station's writes once its pass ends (or after
// any other operation on the file), never an old copy.
TEST_P(EngineTest, WalkSeesOtherStationsWritesAfterEndOfPass) {
  AppContext& a = station();
  AppContext& b = station();
  created_shared(a.ITEM, a.store);
  b.ITEM.share();
  for (const char* f : {"Axe", "Bell", "Coin", "Dime"}) {
    a.ITE.FIND = f;
    a.ITEM.add();
  }
  a.ITEM.set(ITE_BY_FIND);
  a.ITEM.next();
  a.ITEM.next();
  EXPECT_EQ(a.ITE.FIND.trimmed(), "Bell");
  b.ITEM.get(3);
  b.ITE.FIND = "Cup";
  b.ITEM.put();
  b.ITEM.get(4);
  b.ITEM.del();
  b.ITE.FIND = "Brooch";
  b.ITEM.add();
  a.store.end_reads();
  std::vector<std::string> seen;
  for (a.ITEM.next(); a.store.errorcode() == 0; a.ITEM.next()) seen.push_back(a.ITE.FIND.trimmed());
  EXPECT_EQ(seen, (std::vector<std::string>{"Brooch", "Cup"}));
  // A GET in the middle of a walk reads the record as it is now.
  a.ITEM.set(ITE_BY_FIND);
  a.ITEM.next();
  b.ITEM.get(1);
  b.ITE.FIND = "Anvil";
  b.ITEM.put();
  a.ITEM.get(1);
  EXPECT_EQ(a.ITE.FIND.trimmed(), "Anvil");
}

// A pause between two reads of a walk (on the store's clock, so the test decides what a pause
// is) also ends the pass: the next read sees the other station's writes.
TEST_P(EngineTest, WalkSeesOtherStationsWritesAfterAPause) {
  AppContext& a = station();
  AppContext& b = station();
  double t = 1000;
  a.store.set_wait_hooks({[&t] { return t; }, nullptr, nullptr, nullptr});
  created_shared(a.ITEM, a.store);
  b.ITEM.share();
  for (const char* f : {"Axe", "Bell", "Coin", "Dime"}) {
    a.ITE.FIND = f;
    a.ITEM.add();
  }
  a.ITEM.set(ITE_BY_FIND);
  a.ITEM.next();
  a.ITEM.next();
  ASSERT_EQ(a.ITE.FIND.trimmed(), "Bell");
  b.ITEM.get(3);
  b.ITE.FIND = "Cup";
  b.ITEM.put();
  t += 0.1;
  a.ITEM.next();
  ASSERT_EQ(a.store.errorcode(), 0);
  EXPECT_EQ(a.ITE.FIND.trimmed(), "Cup");
}

}  // namespace
}  // namespace dt::testing
