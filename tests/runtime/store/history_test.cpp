// The history every write leaves: its rows, the bounds that prune it, its table on both
// engines, and what a file made without one gets at its first opening.
#include <algorithm>
#include <random>

#include "runtime/store/history_check.h"
#include "runtime/store/store_fixture.h"
#include "runtime/store/tally_oracle.h"
#include "runtime/store/text_search.h"

namespace dt::testing {
namespace {

class HistoryTest : public EngineTest {
 protected:
  static void on_clock(AppContext& c, const char* station, std::int64_t* now, std::int64_t keep_rows = 100000) {
    HistoryConfig h;
    h.station = station;
    h.run = std::string(station) + "-run";
    h.keep_rows = keep_rows;
    h.now = [now] { return *now; };
    c.store.set_history_config(h);
  }
  std::vector<HistoryRow> newest(RecordFile& f, HistoryQuery q = {}) {
    std::vector<HistoryRow> rows;
    EXPECT_EQ(f.history(q, rows), kOk);
    return rows;
  }
  std::int64_t history_rows() const {
    return raw_int("FINDS.DAT", {"SELECT count(*) FROM history", "SELECT count(*) FROM \"FINDS_history\""});
  }
};

TEST_P(HistoryTest, EachWriteLeavesItsRowWithTheRecordBeforeAndAfter) {
  AppContext& c = station();
  std::int64_t now = 1798200000;  // 2026-12-25 12:00:00 UTC
  on_clock(c, "alice@box", &now);
  created_shared(c.FINDS, c.store);
  put_find(c, 69035, "Beach", "Coin", 3, 125, "under the pier");
  const long recno = c.FINDS.pointer();
  c.FINDS.get(recno);
  c.FIN.VALUE.set_scaled(250);
  c.FINDS.put();
  ASSERT_EQ(c.store.errorcode(), 0);
  now += 60;
  c.FINDS.get(recno);
  c.FINDS.del();
  ASSERT_EQ(c.store.errorcode(), 0);

  const auto rows = newest(c.FINDS);
  ASSERT_EQ(rows.size(), 3u);
  const HistoryOp ops[] = {HistoryOp::Delete, HistoryOp::Change, HistoryOp::Add};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].op, ops[i]);
    EXPECT_EQ(rows[i].recno, recno);
    EXPECT_EQ(rows[i].station, "alice@box");
    EXPECT_EQ(rows[i].run, "alice@box-run");
    EXPECT_EQ(rows[i].before.has_value(), ops[i] != HistoryOp::Add);
    EXPECT_EQ(rows[i].after.has_value(), ops[i] != HistoryOp::Delete);
  }
  EXPECT_EQ(rows[0].at, "2026-12-25 12:01:00");
  EXPECT_EQ(rows[2].at, "2026-12-25 12:00:00");
  const int value = FINDS_DAT.field_index("VALUE"), notes = FINDS_DAT.field_index("NOTES");
  EXPECT_EQ((*rows[1].before)[value].num, 125);
  EXPECT_EQ((*rows[1].after)[value].num, 250);
  EXPECT_EQ((*rows[0].before)[notes].text.substr(0, 14), "under the pier");
  const auto changed = history_changes(FINDS_DAT, rows[1]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].field, value);

  // The plain client reads it as it is, the memo in its own column.
  EXPECT_EQ(
      raw_int("FINDS.DAT", {"SELECT count(*) FROM history WHERE op = 'change' AND b_VALUE = 125 AND a_VALUE = 250 "
                            "AND a_NOTES = 'under the pier'",
                            "SELECT count(*) FROM \"FINDS_history\" WHERE op = 'change' AND \"b_VALUE\" = 125 AND "
                            "\"a_VALUE\" = 250 AND \"a_NOTES\" = 'under the pier'"}),
      1);
  EXPECT_EQ(history_mismatch(c.store, c.FINDS), "");
}

TEST_P(HistoryTest, SinceAndStationPickTheirRowsAndPagesGoOnBelowTheLast) {
  AppContext& a = station();
  AppContext& b = station();
  std::int64_t now = 1798200000;
  on_clock(a, "alice", &now);
  on_clock(b, "bob", &now);
  created_shared(a.FINDS, a.store);
  b.FINDS.share();
  for (int i = 0; i < 6; ++i) {
    put_find(i % 2 ? b : a, 69035 + i, "Beach");
    now += 86400;  // one a day from 25 December on
  }
  struct Case {
    const char* since;
    const char* station;
    std::size_t rows;
  } cases[] = {
      {"", "", 6},     {"2026-12-28", "", 3}, {"", "bob", 3}, {"", "alice/alice-run", 3}, {"2026-12-28", "alice", 1},
      {"", "carol", 0}};
  for (const Case& k : cases) {
    HistoryQuery q;
    q.since = k.since;
    q.station = k.station;
    EXPECT_EQ(newest(a.FINDS, q).size(), k.rows) << k.since << " " << k.station;
  }
  HistoryQuery q;
  q.limit = 4;
  const auto first = newest(a.FINDS, q);
  ASSERT_EQ(first.size(), 4u);
  q.before_id = first.back().id;
  const auto rest = newest(a.FINDS, q);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest.front().id, first.back().id - 1);
}

TEST_P(HistoryTest, TwoStationsWritingAtRandomLeaveAHistoryThatReplaysToTheFile) {
  AppContext& a = station();
  AppContext& b = station();
  created_shared(a.FINDS, a.store);
  b.FINDS.share();
  ASSERT_EQ(b.store.errorcode(), 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 150; ++i) {
    AppContext& c = rng() % 2 ? a : b;
    const unsigned op = rng() % 3;
    const long target = 1 + static_cast<long>(rng() % 20);
    if (op == 0) {
      put_find(c, 69000 + static_cast<std::int32_t>(rng() % 400), rng() % 2 ? "Beach" : "Creek", "Ring", rng() % 30,
               rng() % 10000, rng() % 3 ? "" : "a note");
      continue;
    }
    c.FINDS.hold(0);
    c.FINDS.get(target);
    if (c.store.errorcode() != 0) continue;
    if (op == 1) {
      c.FIN.VALUE.set_scaled(static_cast<std::int64_t>(rng() % 10000));
      c.FIN.NOTES = rng() % 2 ? "changed" : "";
      c.FINDS.put();
    } else {
      c.FINDS.del();
    }
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  EXPECT_EQ(history_mismatch(a.store, a.FINDS), "");
  HistoryQuery q;
  q.station = a.store.history_config().station + "/" + a.store.history_config().run;
  const auto mine = newest(a.FINDS, q);
  q.station = b.store.history_config().station + "/" + b.store.history_config().run;
  const auto theirs = newest(a.FINDS, q);
  EXPECT_GT(mine.size(), 0u);
  EXPECT_GT(theirs.size(), 0u);
  EXPECT_NE(a.store.history_config().run, b.store.history_config().run);  // two runs, two stations
}

TEST_P(HistoryTest, PruningKeepsTheNewestRowsAndDropsTheOldOnes) {
  AppContext& c = station();
  std::int64_t now = 1798200000;
  on_clock(c, "pruner", &now, 10);
  created_shared(c.FINDS, c.store);
  for (int i = 0; i < 30; ++i) put_find(c, 69035 + i, "Beach");
  auto rows = newest(c.FINDS);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front().id, 30);
  EXPECT_EQ(rows.back().id, 21);
  EXPECT_EQ(history_rows(), 10);

  // A year and more later the old rows go, a few with each write, the new ones stay.
  now += 366 * 86400;
  for (int i = 0; i < 3; ++i) put_find(c, 70000 + i, "Creek");
  rows = newest(c.FINDS);
  ASSERT_EQ(rows.size(), 3u);
  for (const HistoryRow& h : rows) EXPECT_EQ(h.at, history_time(now));
}

TEST_P(HistoryTest, AFileWithoutHistoryIsRebuiltWithOneAndARebuildKeepsTheRows) {
  AppContext& c = station();
  created_shared(c.FINDS, c.store);
  put_find(c, 69035, "Beach");
  c.FINDS.close();
  // A rebuild keeps the rows the history has.
  c.FINDS.build();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.share();
  EXPECT_EQ(newest(c.FINDS).size(), 1u);
  c.FINDS.close();
  // A file made before there was a history.
  raw_sql("FINDS.DAT", {"DROP TABLE history", "DROP TABLE \"FINDS_history\""});
  c.FINDS.share();
  EXPECT_EQ(c.store.errorcode(), kKeyFileRebuild);
  c.FINDS.close();
  c.FINDS.build();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  c.FINDS.share();
  ASSERT_EQ(c.store.errorcode(), 0);
  EXPECT_EQ(newest(c.FINDS).size(), 0u);
  put_find(c, 69036, "Creek");
  EXPECT_EQ(newest(c.FINDS).size(), 1u);
  EXPECT_EQ(c.FINDS.totals({"DEPTH"}).count, 2);
}

// Batches of adds in a run of writes (the import's way) read and write as the adds one at a
// time would: seen by reads and searches inside the run, followed by single writes, kept in
// the totals, tallies and history when it commits, gone when it rolls back.
TEST_P(HistoryTest, BatchesInARunReadAndWriteAsSingleAddsWould) {
  AppContext& c = station();
  std::int64_t now = 1798200000;
  on_clock(c, "importer", &now);
  created_shared(c.FINDS, c.store);
  put_find(c, 69035, "Beach", "Coin", 3, 125);
  auto batch = [&](std::int32_t date, const char* loc, const char* notes, int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
      c.FIN.DATE = date + i;
      c.FIN.LOCATION = loc;
      c.FIN.FIND = "Button";
      c.FIN.DETECTOR = "Minelab";
      c.FIN.DEPTH.set_scaled(i + 1);
      c.FIN.VALUE.set_scaled(100 * i);
      c.FIN.NOTES = notes;
      rows.push_back(row_from_buffer(FINDS_DAT, &c.FIN));
    }
    c.FINDS.add_rows(rows);
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  };
  auto search = [&](const char* typed) {
    TextQuery q;
    EXPECT_EQ(parse_query(typed, q), QueryProblem::None);
    c.FINDS.search(&q);
    const std::vector<long> out = walk(c.FINDS, c.store, FIN_BY_DATE);
    c.FINDS.search(nullptr);
    return out;
  };

  c.FINDS.begin_writes();
  ASSERT_EQ(c.store.errorcode(), 0);
  batch(69000, "Creek", "by the ford", 3);  // 2..4, dated before the first
  now += 60;
  batch(69100, "Old Mill", "", 2);  // 5, 6
  EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE), (std::vector<long>{2, 3, 4, 1, 5, 6}));
  EXPECT_EQ(search("ford"), (std::vector<long>{2, 3, 4}));
  EXPECT_EQ(c.FINDS.totals({"DEPTH", "VALUE"}).count, 6);
  c.FINDS.get(3);
  c.FIN.VALUE.set_scaled(999);
  c.FINDS.put();
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  batch(69200, "Beach", "", 2);  // 7, 8
  put_find(c, 69300, "Dunes");   // 9
  batch(69400, "Dunes", "", 1);  // 10
  c.FINDS.end_writes(true);
  ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();

  EXPECT_EQ(history_mismatch(c.store, c.FINDS), "");
  EXPECT_EQ(tally_difference(c), "");
  const Totals t = c.FINDS.totals({"DEPTH", "VALUE"});
  EXPECT_EQ(t.count, 10);
  EXPECT_EQ(t.sums, (std::vector<std::int64_t>{3 + 6 + 3 + 3 + 1 + 1, 125 + 999 + 200 + 100 + 100}));
  const auto rows = newest(c.FINDS);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[7].at, history_time(now - 60));  // the first batch's, before the clock moved
  EXPECT_EQ(rows[6].at, history_time(now));
  EXPECT_EQ(search("ford"), (std::vector<long>{2, 3, 4}));

  // A run rolled back leaves the file as it was.
  c.FINDS.begin_writes();
  batch(69500, "Gone", "never kept", 4);
  c.FINDS.end_writes(false);
  ASSERT_EQ(c.store.errorcode(), 0);
  EXPECT_EQ(c.FINDS.totals({"DEPTH"}).count, 10);
  EXPECT_EQ(newest(c.FINDS).size(), 11u);
  EXPECT_EQ(search("never"), std::vector<long>{});
  EXPECT_EQ(tally_difference(c), "");

  // The newest rows stay when a run's batches go past the history's bound.
  fresh();
  AppContext& d = station();
  on_clock(d, "importer", &now, 4);
  created_shared(d.FINDS, d.store);
  d.FINDS.begin_writes();
  for (int b = 0; b < 3; ++b) {
    std::vector<Row> three(3, row_from_buffer(FINDS_DAT, &d.FIN));
    d.FINDS.add_rows(three);
  }
  d.FINDS.end_writes(true);
  ASSERT_EQ(d.store.errorcode(), 0) << d.store.error();
  const auto kept = newest(d.FINDS);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept.front().id, 9);
  EXPECT_EQ(kept.back().id, 6);

  // Over a longer history the prune looks at as many of the oldest rows as a batch's would
  // (four a record), whatever the bound leaves beyond them stays for later writes.
  // Several batches in one run prune as their prunes one after another would.
  struct Case {
    int before, batch;
    std::int64_t keep, oldest_left, newest;
    int batches = 1;
  };
  for (const Case& k : {Case{10, 1, 2, 5, 11}, Case{10, 2, 2, 9, 12}, Case{2, 3, 4, 2, 5}, Case{3, 1, 100, 1, 4},
                        Case{20, 1, 2, 13, 23, 3}, Case{2, 1, 1, 5, 5, 3}, Case{3, 2, 3, 7, 9, 3}}) {
    fresh();
    AppContext& e = station();
    on_clock(e, "importer", &now);
    created_shared(e.FINDS, e.store);
    for (int i = 0; i < k.before; ++i) put_find(e, 70000 + i, "Beach");
    e.FINDS.close();
    on_clock(e, "importer", &now, k.keep);
    e.FINDS.share();
    e.FINDS.begin_writes();
    for (int b = 0; b < k.batches; ++b)
      e.FINDS.add_rows(std::vector<Row>(static_cast<std::size_t>(k.batch), row_from_buffer(FINDS_DAT, &e.FIN)));
    e.FINDS.end_writes(true);
    ASSERT_EQ(e.store.errorcode(), 0) << e.store.error();
    const auto left = newest(e.FINDS);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back().id, k.oldest_left) << k.before << " then " << k.batches << " x " << k.batch;
    EXPECT_EQ(left.front().id, k.newest) << k.before << " then " << k.batches << " x " << k.batch;
    EXPECT_EQ(left.size(), static_cast<std::size_t>(k.newest - k.oldest_left + 1));
  }

  // By age too: a batch a year and more after the one before it takes that one's rows.
  fresh();
  AppContext& g = station();
  on_clock(g, "importer", &now);
  created_shared(g.FINDS, g.store);
  for (int i = 0; i < 3; ++i) put_find(g, 70000 + i, "Beach");
  g.FINDS.begin_writes();
  for (int b = 0; b < 3; ++b) {
    now += 366 * 86400;
    g.FINDS.add_rows(std::vector<Row>(1, row_from_buffer(FINDS_DAT, &g.FIN)));
  }
  g.FINDS.end_writes(true);
  ASSERT_EQ(g.store.errorcode(), 0) << g.store.error();
  const auto aged = newest(g.FINDS);
  ASSERT_EQ(aged.size(), 1u);
  EXPECT_EQ(aged.front().id, 6);
}

// A batch takes the free slots first and counts on past the highest number for the rest,
// whether or not it is part of a run; its history and words are those of single adds.
TEST_P(HistoryTest, BatchTakesFreeSlotsThenCountsOn) {
  struct Case {
    bool in_run;
    int batch;
    std::vector<long> walked;
  };
  for (const Case& k : {Case{false, 1, {1, 2, 3, 4}}, Case{false, 3, {1, 2, 3, 4, 5, 6}},
                        Case{true, 3, {1, 2, 3, 4, 5, 6}}, Case{true, 4, {1, 2, 3, 4, 5, 6, 7}}}) {
    fresh();
    AppContext& c = station();
    std::int64_t now = 1798200000;
    on_clock(c, "importer", &now);
    created_shared(c.FINDS, c.store);
    for (int i = 0; i < 4; ++i) put_find(c, 69000 + i, "Beach");
    c.FINDS.get(2);
    c.FINDS.del();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    if (k.in_run) c.FINDS.begin_writes();
    c.FIN.DATE = 69100;
    c.FIN.NOTES = "found by the stile";
    c.FINDS.add_rows(std::vector<Row>(static_cast<std::size_t>(k.batch), row_from_buffer(FINDS_DAT, &c.FIN)));
    EXPECT_EQ(c.store.errorcode(), 0) << c.store.error() << " batch of " << k.batch;
    if (k.in_run) c.FINDS.end_writes(true);
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    std::vector<long> walked = walk(c.FINDS, c.store, FIN_BY_DATE);
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, k.walked) << "batch of " << k.batch << (k.in_run ? " in a run" : "");
    EXPECT_EQ(history_mismatch(c.store, c.FINDS), "");
    EXPECT_EQ(tally_difference(c), "");
    TextQuery q;
    ASSERT_EQ(parse_query("stile", q), QueryProblem::None);
    c.FINDS.search(&q);
    EXPECT_EQ(walk(c.FINDS, c.store, FIN_BY_DATE).size(), static_cast<std::size_t>(k.batch));
    c.FINDS.search(nullptr);
  }
}

DT_BOTH_ENGINES(HistoryTest);

}  // namespace
}  // namespace dt::testing
