// K processes share one directory and run M mixed operations each: ADD, PUT and DELETE
// through the form's store step (hold, re-read, compare with what was shown), and walks in
// every key. Each process logs the writes it saw commit; afterwards the file must hold
// exactly what the logs add up to.
#include <fcntl.h>

#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "fault/fault_fixture.h"
#include "runtime/store/tally_oracle.h"
#include "runtime/store/text_search.h"

namespace dt::testing {
namespace {

struct Entry {
  char op;  // A add, P put, D delete
  std::int64_t recno;
  std::int64_t stamp;  // what the record holds now (0 after a delete)
  std::int64_t prev;   // what it held before (0 for an add)
};

struct Counts {
  long adds = 0, puts = 0, deletes = 0, changed = 0, held = 0, gone = 0, steps = 0, torn = 0, errors = 0;
  int last_error = 0;
};

bool same(const FinRecord& a, const FinRecord& b) {
  return row_from_buffer(FINDS_DAT, &a) == row_from_buffer(FINDS_DAT, &b);
}

class LoadTest : public FaultTest {
 protected:
  // The stations' faults with their causes (the engine's own words), shown when one failed.
  void SetUp() override {
    FaultTest::SetUp();
    ::setenv("DIGTALLY_LOG", (dir_ + "/faults.log").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("DIGTALLY_LOG");
    FaultTest::TearDown();
  }
  void check_logs(long K, long M, double seconds);
  std::string log_path(int p) const { return dir_ + "/log." + std::to_string(p); }

  // One workstation's share of the load. With `ready`, the station first opens all six files
  // as start-up does and says whether it could (then goes on when ready() returns).
  static bool open_all(AppContext& c) {
    bool opened = true;
    for (RecordFile* f : {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH}) {
      f->share();
      opened = opened && c.store.errorcode() == 0;
    }
    return opened;
  }
  int worker(AppContext& c, int p, long ops, const std::function<void(bool opened)>& ready = {}) const {
    if (!ready) {
      c.FINDS.share();
    } else {
      const bool opened = open_all(c);
      ready(opened);
      if (!opened) return 13;
    }
    if (c.store.errorcode()) return 10;
    const int log = ::open(log_path(p).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (log < 0) return 11;
    std::mt19937_64 rng(1000 + static_cast<unsigned>(p));
    Counts n;
    std::int64_t next_stamp = (p + 1) * 100'000'000LL;
    const auto logged = [&](Entry e) { (void)!::write(log, &e, sizeof e); };
    const auto fail = [&] {
      ++n.errors;
      n.last_error = c.store.errorcode();
    };
    const KeyDef* const* keys = FINDS_DAT.keys.data();
    const auto key_count = FINDS_DAT.keys.size();

    // Puts the cursor on some record, as a browse does before Enter or Del.
    const auto pick = [&]() -> bool {
      const KeyDef& k = *keys[rng() % key_count];
      stamp_find(c.FIN, static_cast<std::int64_t>(rng() % 1'000'000));
      c.FINDS.set_at(k);
      c.FINDS.next();
      if (c.store.errorcode() == kRecordNotAvailable) {
        c.FINDS.set(k);
        c.FINDS.next();
      }
      return c.store.errorcode() == 0;
    };

    for (long i = 0; i < ops; ++i) {
      const unsigned r = static_cast<unsigned>(rng() % 100);
      if (r < 30) {
        const std::int64_t s = next_stamp++;
        c.FINDS.clear();
        stamp_find(c.FIN, s);
        c.FINDS.add();
        if (c.store.errorcode()) fail();
        else {
          ++n.adds;
          logged({'A', c.FINDS.pointer(), s, 0});
        }
      } else if (r < 70) {
        const bool del = r >= 58;
        if (!pick()) {
          if (c.store.errorcode() != kRecordNotAvailable) fail();
          continue;
        }
        // The form's store step: what the form showed, then hold and read again.
        const FinRecord shown = c.FIN;
        const long recno = c.FINDS.pointer();
        c.FINDS.hold(1);
        c.FINDS.get(recno);
        const int code = c.store.errorcode();
        if (code == kRecordHeld) ++n.held;
        else if (code == kRecordNotFound) ++n.gone;
        else if (code) fail();
        else if (!same(c.FIN, shown)) {
          ++n.changed;                                       // changed by another station: the form shows it again
          if (stamp_of(c.FIN) == stamp_of(shown)) ++n.torn;  // "changed" but by nobody
          c.FINDS.release();
        } else if (del) {
          c.FINDS.del();
          if (c.store.errorcode()) fail();
          else {
            ++n.deletes;
            logged({'D', recno, 0, stamp_of(shown)});
          }
        } else {
          const std::int64_t s = next_stamp++;
          stamp_find(c.FIN, s);
          c.FINDS.put();
          if (c.store.errorcode()) fail();
          else {
            ++n.puts;
            logged({'P', recno, s, stamp_of(shown)});
          }
        }
      } else {
        const KeyDef& k = *keys[rng() % key_count];
        const bool back = rng() % 2;
        if (rng() % 2) c.FINDS.set(k);
        else {
          stamp_find(c.FIN, static_cast<std::int64_t>(rng() % 1'000'000));
          c.FINDS.set_at(k);
        }
        const int steps = 1 + static_cast<int>(rng() % 20);
        for (int s = 0; s < steps; ++s) {
          back ? c.FINDS.previous() : c.FINDS.next();
          if (c.store.errorcode() == kRecordNotAvailable) break;
          if (c.store.errorcode()) {
            fail();
            break;
          }
          ++n.steps;
          if (!consistent(c.FIN)) ++n.torn;
        }
        c.FINDS.end_pass();
      }
    }
    const std::string counts = log_path(p) + ".counts";
    std::FILE* f = std::fopen(counts.c_str(), "wb");
    if (!f) return 12;
    std::fwrite(&n, sizeof n, 1, f);
    std::fclose(f);
    ::close(log);
    return 0;
  }
};

TEST_F(LoadTest, ConcurrentStationsLoseNothing) {
  const long K = env_size("DT_LOAD_PROCESSES", 4);
  const long M = env_size("DT_LOAD_OPS", 600);
  {
    auto s = station();
    s->FINDS.create();
    ASSERT_EQ(s->store.errorcode(), 0) << s->store.error();
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < K; ++p) pids.push_back(child([&, p](AppContext& c) { return worker(c, p, M); }));
  for (pid_t pid : pids) EXPECT_EQ(wait_status(pid), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check_logs(K, M, seconds);
}

// K stations (32 in CI) with all six files open at once, on a cluster of their own that takes
// 100 connections: one connection per station is what fits. Then the load runs on them all.
// Runs when DT_FAULT_PG_STATIONS is set (ctest starts the small cluster and names it in
// DT_FAULT_PG); then it fails rather than skips.
TEST_F(LoadTest, ThirtyTwoStationsHoldOneConnectionEach) {
  const char* marker = std::getenv("DT_FAULT_PG_STATIONS");
  if (!marker || !*marker) GTEST_SKIP() << "ctest runs this on a cluster of its own (DT_FAULT_PG_STATIONS)";
  ASSERT_TRUE(pg()) << "DT_FAULT_PG must name the cluster the stations share";
  const long K = env_size("DT_LOAD_PROCESSES", 32);
  const long M = env_size("DT_LOAD_OPS", 100);
  const std::vector<std::string> limit = pg_exec("SHOW max_connections");
  ASSERT_EQ(limit.size(), 1U) << "the cluster does not answer";
  const long max_connections = std::atol(limit[0].c_str());
  ASSERT_LT(max_connections, 6 * K) << "a cluster this size would take a connection per file";
  {
    auto s = station();
    for (RecordFile* f : {&s->FINDS, &s->NAME, &s->LOCATION, &s->ITEM, &s->DETECTOR, &s->DEPTH}) {
      f->create();
      ASSERT_EQ(s->store.errorcode(), 0) << f->name() << ": " << s->store.error();
    }
  }
  // Every station says whether its files opened, then waits until the parent has counted.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < K; ++p)
    pids.push_back(child([&, p](AppContext& c) {
      ::close(go[1]);
      return worker(c, p, M, [&](bool opened) {
        const char b = opened ? 'y' : 'n';
        (void)!::write(ready[1], &b, 1);
        char x;
        (void)!::read(go[0], &x, 1);  // end of file once the parent has counted
      });
    }));
  ::close(ready[1]);
  ::close(go[0]);
  long opened = 0;
  for (long i = 0; i < K; ++i) {
    char b = 0;
    if (::read(ready[0], &b, 1) != 1) break;
    opened += b == 'y';
  }
  // The stations' sessions name the program (the parent's own name nothing).
  const std::vector<std::string> held =
      pg_exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'digtally'");
  ::close(go[1]);
  ::close(ready[0]);
  for (pid_t pid : pids) EXPECT_EQ(wait_status(pid), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(opened, K) << "stations that could not open their six files";
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(std::atol(held[0].c_str()), K) << "server connections of " << K << " stations";
  figure("stations: K=%ld stations with six files open each held %s connections of max_connections=%ld", K,
         held[0].c_str(), max_connections);
  check_logs(K, M, seconds);
}

// What the stations' logs add up to against what the file holds.
void LoadTest::check_logs(long K, long M, double seconds) {
  // What the logs add up to.
  Counts total;
  std::map<std::int64_t, std::int64_t> written;  // stamp -> record number
  std::map<std::int64_t, int> replaced;          // stamp -> times replaced or deleted
  long bad_prev = 0, lost = 0, duplicates = 0, phantoms = 0;
  for (int p = 0; p < K; ++p) {
    std::ifstream in(log_path(p), std::ios::binary);
    Entry e{};
    while (in.read(reinterpret_cast<char*>(&e), sizeof e)) {
      if (e.op != 'D') {
        EXPECT_TRUE(written.emplace(e.stamp, e.recno).second) << "stamp written twice";
      }
      if (e.op != 'A') ++replaced[e.prev];
    }
    std::ifstream cf(log_path(p) + ".counts", std::ios::binary);
    Counts n;
    ASSERT_TRUE(cf.read(reinterpret_cast<char*>(&n), sizeof n)) << "process " << p << " left no counts";
    total.adds += n.adds, total.puts += n.puts, total.deletes += n.deletes, total.changed += n.changed;
    total.held += n.held, total.gone += n.gone, total.steps += n.steps, total.torn += n.torn;
    total.errors += n.errors;
    EXPECT_EQ(n.errors, 0) << "process " << p << ", last code " << n.last_error << " "
                           << store_error_text(n.last_error);
  }
  for (int p = 0; p < K; ++p) {
    std::ifstream in(log_path(p), std::ios::binary);
    Entry e{};
    while (in.read(reinterpret_cast<char*>(&e), sizeof e)) {
      if (e.op == 'A') continue;
      const auto w = written.find(e.prev);
      // A write replaced a value nobody wrote, or wrote it under another record number.
      if (w == written.end() || w->second != e.recno) ++bad_prev;
    }
  }
  std::map<std::int64_t, std::int64_t> expected;  // record number -> stamp
  for (const auto& [stamp, recno] : written) {
    const auto r = replaced.find(stamp);
    if (r != replaced.end()) {
      if (r->second > 1) lost += r->second - 1;  // two writers replaced the same value
      continue;
    }
    if (!expected.emplace(recno, stamp).second) ++duplicates;
  }

  // What the file holds.
  EXPECT_EQ(integrity("FINDS.DAT"), "ok");
  auto s = station();
  s->FINDS.share();
  ASSERT_EQ(s->store.errorcode(), 0) << s->store.error();
  std::map<std::int64_t, std::int64_t> actual;
  s->FINDS.set_by_number();
  for (s->FINDS.next(); s->store.errorcode() == 0; s->FINDS.next()) {
    EXPECT_TRUE(consistent(s->FIN)) << "record " << s->FINDS.pointer();
    actual.emplace(s->FINDS.pointer(), stamp_of(s->FIN));
  }
  EXPECT_EQ(s->store.errorcode(), kRecordNotAvailable);
  for (const auto& [recno, stamp] : expected) {
    const auto a = actual.find(recno);
    if (a == actual.end() || a->second != stamp) ++lost;
  }
  for (const auto& [recno, stamp] : actual)
    if (!expected.count(recno)) ++phantoms;

  std::set<std::int64_t> all;
  for (const auto& [recno, stamp] : actual) all.insert(recno);
  long key_mismatches = 0;
  for (const KeyDef* k : FINDS_DAT.keys) {
    std::vector<std::int64_t> seen;
    s->FINDS.set(*k);
    for (s->FINDS.next(); s->store.errorcode() == 0; s->FINDS.next()) seen.push_back(s->FINDS.pointer());
    const std::set<std::int64_t> unique(seen.begin(), seen.end());
    if (unique.size() != seen.size() || unique != all) ++key_mismatches;
    EXPECT_EQ(unique, all) << k->name;
    EXPECT_EQ(unique.size(), seen.size()) << k->name << " visits a record twice";
  }
  // The text index too: each record's own item word finds it, and "f" every record, in date
  // order (every item is "F" and the stamp).
  long word_mismatches = 0;
  {
    TextQuery q;
    ASSERT_EQ(parse_query("f", q), QueryProblem::None);
    s->FINDS.search(&q);
    std::vector<std::int64_t> seen;
    std::int32_t last_date = INT32_MIN;
    s->FINDS.set(FIN_BY_DATE);
    for (s->FINDS.next(); s->store.errorcode() == 0; s->FINDS.next()) {
      seen.push_back(s->FINDS.pointer());
      if (s->FIN.DATE < last_date) ++word_mismatches;
      last_date = s->FIN.DATE;
    }
    const std::set<std::int64_t> unique(seen.begin(), seen.end());
    if (unique != all || unique.size() != seen.size()) ++word_mismatches;
    EXPECT_EQ(unique, all) << "the text index and the records";
    for (const auto& [recno, stamp] : actual) {
      ASSERT_EQ(parse_query("\"f" + std::to_string(stamp) + "\"", q), QueryProblem::None);
      s->FINDS.search(&q);
      s->FIN.DATE = INT32_MIN;
      bool there = false;
      s->FINDS.set(FIN_BY_DATE);
      for (s->FINDS.next(); s->store.errorcode() == 0 && !there; s->FINDS.next()) there = s->FINDS.pointer() == recno;
      if (!there) ++word_mismatches;
      EXPECT_TRUE(there) << "record " << recno << " not found by its words";
    }
    s->FINDS.search(nullptr);
  }
  EXPECT_EQ(word_mismatches, 0);

  // The kept totals the browses show agree with a full pass.
  const Totals kept = s->FINDS.totals({"DEPTH", "VALUE"});
  const Totals pass = s->FINDS.totals_pass({"DEPTH", "VALUE"});
  EXPECT_EQ(kept.count, static_cast<std::int64_t>(actual.size()));
  EXPECT_EQ(kept.count, pass.count);
  EXPECT_EQ(kept.sums, pass.sums);
  EXPECT_EQ(dt::testing::tally_difference(*s), "") << "the kept tallies";

  EXPECT_EQ(bad_prev, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(phantoms, 0);
  EXPECT_EQ(duplicates, 0);
  EXPECT_EQ(total.torn, 0);
  EXPECT_GT(total.adds, 0);
  EXPECT_GT(total.puts + total.deletes, 0);
  const long ops = K * M;
  figure("load: K=%ld processes x M=%ld operations = %ld in %.1f s, %.0f ops/s", K, M, ops, seconds, ops / seconds);
  figure("load: adds %ld, puts %ld, deletes %ld, changed by another station %ld, held %ld, gone %ld, key steps %ld",
         total.adds, total.puts, total.deletes, total.changed, total.held, total.gone, total.steps);
  figure(
      "load: records %zu; lost %ld, phantom %ld, duplicate record numbers %ld, wrong predecessor %ld, torn reads %ld, "
      "key walks differing %ld, text index out of step %ld, errors %ld",
      actual.size(), lost, phantoms, duplicates, bad_prev, total.torn, key_mismatches, word_mismatches, total.errors);
  if (total.errors > 0) {
    std::ifstream in(dir_ + "/faults.log");
    ADD_FAILURE() << "the stations' faults:\n" << std::string(std::istreambuf_iterator<char>(in), {});
  }
}

}  // namespace
}  // namespace dt::testing
