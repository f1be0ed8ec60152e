// A writer killed with SIGKILL at random moments, again and again, on the finds and the
// names (whose 4000-character memo spans several pages). After every kill the files open
// without a rebuild or any other code, every write the writer reported is there with its
// memo, no record is half-written, and nothing the dead writer held stays held.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>

#include "fault/fault_fixture.h"
#include "runtime/store/history_check.h"
#include "runtime/store/tally_oracle.h"
#include "runtime/store/text_search.h"

namespace dt::testing {
namespace {

struct Report {
  char op;    // A add, P put, D delete, H holds the record
  char file;  // F finds, N names
  std::int64_t recno;
  std::int64_t stamp;
};

using Model = std::map<std::int64_t, std::int64_t>;  // record number -> stamp

class CrashTest : public FaultTest {
 protected:
  // The writer: adds, and changes and deletes through hold and re-read, reporting each write
  // after the store said it committed.
  static int writer(AppContext& c, int fd, std::int64_t first_stamp, unsigned seed) {
    c.FINDS.share();
    c.NAME.share();
    if (c.store.errorcode()) return 10;
    std::mt19937 rng(seed);
    const auto report = [&](Report r) { (void)!::write(fd, &r, sizeof r); };
    report({'R', 0, 0, 0});
    for (std::int64_t s = first_stamp;; ++s) {
      const bool names = rng() % 10 < 3;
      RecordFile& f = names ? c.NAME : c.FINDS;
      const char file = names ? 'N' : 'F';
      const auto stamp = [&](std::int64_t v) {
        if (names) stamp_name(c.NAM, v);
        else stamp_find(c.FIN, v);
      };
      const unsigned op = rng() % 10;
      if (op < 4) {
        f.clear();
        stamp(s);
        f.add();
        if (c.store.errorcode() == 0) report({'A', file, f.pointer(), s});
        continue;
      }
      const long target = 1 + static_cast<long>(rng() % 60);
      f.hold(0);
      f.get(target);
      if (c.store.errorcode()) continue;
      report({'H', file, target, 0});
      if (rng() % 4 == 0) {  // the form waits for the user with the record held
        const timespec t{0, 300'000};
        nanosleep(&t, nullptr);
      }
      if (op < 8) {
        stamp(s);
        f.put();
        if (c.store.errorcode() == 0) report({'P', file, target, s});
      } else {
        f.del();
        if (c.store.errorcode() == 0) report({'D', file, target, 0});
      }
    }
  }

  // Compares one file with what the writer reported. At most one write per cycle may have
  // committed unreported (the one the kill cut short); the model takes it over. Returns the
  // records lost or damaged.
  long check_file(AppContext& s, RecordFile& f, Model& model, long& unreported, bool names) {
    long losses = 0;
    Model actual;
    f.set_by_number();
    for (f.next(); s.store.errorcode() == 0; f.next()) {
      const bool ok = names ? consistent(s.NAM) : consistent(s.FIN);
      if (!ok) {
        ++losses;  // half-written or mixed
        ADD_FAILURE() << f.name() << " record " << f.pointer() << " is not whole";
      }
      actual[f.pointer()] = names ? stamp_of(s.NAM) : stamp_of(s.FIN);
    }
    EXPECT_EQ(s.store.errorcode(), kRecordNotAvailable) << s.store.error();
    for (const auto& [recno, stamp] : model) {
      const auto a = actual.find(recno);
      if (a == actual.end() || a->second < stamp) ++unreported;  // a later delete or slot reuse
      if (a != actual.end() && a->second < stamp) {
        ++losses;  // older than a reported write
        ADD_FAILURE() << f.name() << " record " << recno << " lost the write of stamp " << stamp;
      }
      if (a != actual.end() && a->second > stamp) ++unreported;
    }
    for (const auto& [recno, stamp] : actual)
      if (!model.count(recno)) ++unreported;
    model = actual;
    return losses;
  }

  // The text index moved with the records: a word every record has ("F..." items, "N..."
  // names) finds exactly the records there, finds in date order. Returns the ones missing or
  // extra (or out of order).
  long check_words(AppContext& s, RecordFile& f, const Model& model, const KeyDef& key, const char* word) {
    TextQuery q;
    EXPECT_EQ(parse_query(word, q), QueryProblem::None);
    f.search(&q);
    std::vector<long> found;
    std::int32_t last_date = INT32_MIN;
    long wrong = 0;
    f.set(key);
    for (f.next(); s.store.errorcode() == 0; f.next()) {
      found.push_back(f.pointer());
      if (&f == &s.FINDS && s.FIN.DATE < last_date) ++wrong;
      if (&f == &s.FINDS) last_date = s.FIN.DATE;
    }
    EXPECT_EQ(s.store.errorcode(), kRecordNotAvailable) << s.store.error();
    f.search(nullptr);
    std::sort(found.begin(), found.end());
    std::vector<long> want;
    for (const auto& [recno, stamp] : model) want.push_back(static_cast<long>(recno));
    EXPECT_EQ(found, want) << f.name() << ": the text index and the records";
    std::vector<long> diff;
    std::set_symmetric_difference(found.begin(), found.end(), want.begin(), want.end(), std::back_inserter(diff));
    return wrong + static_cast<long>(diff.size());
  }

  // On a server the killed writer's last COMMIT may still be running after the kill, and land
  // in the middle of the check: its session's open lock goes only once that has ended.
  // Returns whether it was still running.
  bool wait_for_writer_session() const {
    const std::string sql =
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND classid = "
        "(hashtext('digtally open')::bigint & 4294967295)::oid AND objid = (hashtext('" +
        schema_ + ".FINDS')::bigint & 4294967295)::oid";
    int i = 0;
    for (; i < 1000 && pg_exec(sql) != std::vector<std::string>{"0"}; ++i) {
      const timespec t{0, 10'000'000};
      nanosleep(&t, nullptr);
    }
    return i > 0;
  }

  // Every mark left in the file can be taken over at once: no hold outlives its station.
  long stale_holds(AppContext& s, RecordFile& f) {
    std::vector<std::int64_t> marked;
    if (pg()) {
      std::string table = f.name();
      table.resize(table.rfind('.'));
      for (const auto& r : pg_exec("SELECT recno FROM " + schema_ + ".\"" + table + "_holds\""))
        marked.push_back(std::atoll(r.c_str()));
    } else {
      sqlite3* db = nullptr;
      sqlite3_open_v2(path(f.name()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT recno FROM hold_mark", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) marked.push_back(sqlite3_column_int64(st, 0));
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
    long stale = 0;
    for (std::int64_t r : marked) {
      f.hold(0);
      f.get(static_cast<long>(r));
      if (s.store.errorcode() == kRecordHeld) ++stale;
      f.release();
    }
    return stale;
  }
};

TEST_F(CrashTest, KilledWriterLosesNothingItReported) {
  const long N = env_size("DT_CRASH_CYCLES", 100);
  {
    auto s = station();
    s->FINDS.create();
    s->NAME.create();
    ASSERT_EQ(s->store.errorcode(), 0);
  }
  Model finds, names;
  std::mt19937 rng(20261223);
  long losses = 0, reported = 0, unreported = 0, stale = 0, refused_opens = 0, held_at_kill = 0, word_losses = 0,
       late_sessions = 0;
  for (long cycle = 0; cycle < N; ++cycle) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = child([&](AppContext& c) {
      close(fds[0]);
      return writer(c, fds[1], (cycle + 1) * 1'000'000, static_cast<unsigned>(cycle));
    });
    close(fds[1]);
    Report r{};
    ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r)) << "writer did not start";
    ASSERT_EQ(r.op, 'R');
    char last = 0;
    const auto take = [&](const Report& w) {
      Model& m = w.file == 'N' ? names : finds;
      if (w.op == 'A' || w.op == 'P') m[w.recno] = w.stamp;
      if (w.op == 'D') m.erase(w.recno);
      if (w.op != 'H') ++reported;
      last = w.op;
    };
    // The pause starts at the first commit: on a loaded machine a first write may take
    // longer than any pause chosen here, and a kill before it tests nothing.
    do {
      ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r)) << "writer committed nothing";
      take(r);
    } while (r.op == 'H');
    // A write on the server takes a round trip or more: a longer window lets as many land.
    const timespec pause{0, std::uniform_int_distribution<long>(0, pg() ? 100'000'000 : 25'000'000)(rng)};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_status(pid), 128 + SIGKILL);
    if (pg() && wait_for_writer_session()) ++late_sessions;
    while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) take(r);
    close(fds[0]);
    if (last == 'H') ++held_at_kill;

    auto s = station();
    long cycle_unreported = 0;
    s->FINDS.share();
    if (s->store.errorcode()) ++refused_opens;
    ASSERT_EQ(s->store.errorcode(), 0) << "cycle " << cycle << ": " << s->store.error();
    s->NAME.share();
    if (s->store.errorcode()) ++refused_opens;
    ASSERT_EQ(s->store.errorcode(), 0) << "cycle " << cycle << ": " << s->store.error();
    losses += check_file(*s, s->FINDS, finds, cycle_unreported, false);
    losses += check_file(*s, s->NAME, names, cycle_unreported, true);
    // The write the kill cut short changes one record at most.
    EXPECT_LE(cycle_unreported, 1) << "cycle " << cycle;
    if (cycle_unreported > 1) losses += cycle_unreported - 1;
    unreported += cycle_unreported > 0;
    stale += stale_holds(*s, s->FINDS) + stale_holds(*s, s->NAME);
    // The kept totals moved in the same transactions as the records.
    const Totals kept = s->FINDS.totals({"DEPTH", "VALUE"});
    const Totals pass = s->FINDS.totals_pass({"DEPTH", "VALUE"});
    EXPECT_EQ(kept.count, pass.count) << "cycle " << cycle;
    EXPECT_EQ(kept.sums, pass.sums) << "cycle " << cycle;
    if (kept.count != pass.count || kept.sums != pass.sums) ++losses;
    word_losses += check_words(*s, s->FINDS, finds, FIN_BY_DATE, "f") + check_words(*s, s->NAME, names, NAM_NAME, "n");
    // So did the history: replayed, it is the files, the cut-short write included.
    for (RecordFile* f : {&s->FINDS, &s->NAME}) {
      const std::string wrong = history_mismatch(s->store, *f);
      EXPECT_EQ(wrong, "") << "cycle " << cycle << ", " << f->name();
      if (!wrong.empty()) ++losses;
    }
    // And the kept tallies, group by group.
    const std::string tallies = dt::testing::tally_difference(*s);
    EXPECT_EQ(tallies, "") << "cycle " << cycle;
    if (!tallies.empty()) ++losses;
    if (cycle % 25 == 0 || cycle + 1 == N) {
      EXPECT_EQ(integrity("FINDS.DAT"), "ok") << "cycle " << cycle;
      EXPECT_EQ(integrity("NAME.DAT"), "ok") << "cycle " << cycle;
    }
  }
  auto s = station();
  s->FINDS.share();
  ASSERT_EQ(s->store.errorcode(), 0);
  for (const KeyDef* k : FINDS_DAT.keys) {
    std::size_t n = 0;
    s->FINDS.set(*k);
    for (s->FINDS.next(); s->store.errorcode() == 0; s->FINDS.next()) ++n;
    EXPECT_EQ(n, finds.size()) << k->name;
  }
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(word_losses, 0);
  EXPECT_EQ(stale, 0);
  EXPECT_GE(reported, N);  // each cycle's first commit; how many more depends on the machine
  if (N >= 50) {
    EXPECT_GT(held_at_kill, 0) << "no kill landed while a record was held";
  }
  figure(
      "crash: N=%ld SIGKILL cycles, %ld writes reported committed, %ld cycles with the cut-short write landed, "
      "%ld kills while holding a record",
      N, reported, unreported, held_at_kill);
  figure(
      "crash: losses %ld, files refused after a kill %ld, holds outliving the writer %ld; finds %zu, names %zu; "
      "text index out of step %ld",
      losses, refused_opens, stale, finds.size(), names.size(), word_losses);
  if (pg()) figure("crash: %ld kills with the writer's server session still running", late_sessions);
}

// A rebuild of the keys and the creation of a missing file killed part way: the file is
// either as before (and asks for the rebuild again) or done, and never loses a record;
// creation leaves no file, or a whole one, under the real name.
TEST_F(CrashTest, KilledRebuildAndCreateLeaveWholeFiles) {
  constexpr int kFinds = 3000;
  {
    auto s = station();
    s->FINDS.create();
    s->FINDS.share();
    ASSERT_EQ(s->store.errorcode(), 0);
    for (int i = 1; i <= kFinds; ++i) {
      stamp_find(s->FIN, i);
      s->FINDS.add();
    }
    ASSERT_EQ(s->store.errorcode(), 0);
  }
  std::mt19937 rng(7);
  const long cycles = std::max(4L, env_size("DT_CRASH_CYCLES", 100) / 10);
  long rebuilt = 0, cut_short = 0, created = 0, losses = 0;
  for (long cycle = 0; cycle < cycles; ++cycle) {
    std::string drop;
    for (const KeyDef* k : FINDS_DAT.keys) drop += std::string("DROP INDEX IF EXISTS FIN_") + k->name + "; ";
    raw_sql("FINDS.DAT", drop);
    std::filesystem::remove(path("NAME.DAT"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = child([&](AppContext& c) {
      close(fds[0]);
      (void)!write(fds[1], "R", 1);
      c.NAME.create();
      c.FINDS.build();
      return c.store.errorcode();
    });
    close(fds[1]);
    char r;
    ASSERT_EQ(read(fds[0], &r, 1), 1);
    close(fds[0]);
    const timespec pause{0, std::uniform_int_distribution<long>(0, 60'000'000)(rng)};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    const int status = wait_status(pid);
    if (status == 0) ++rebuilt;
    else ++cut_short;

    auto s = station();
    s->NAME.share();
    if (s->store.errorcode() == 0) ++created;
    else EXPECT_EQ(s->store.errorcode(), kFileNotFound) << "cycle " << cycle << ": " << s->store.error();
    s->FINDS.share();
    const int code = s->store.errorcode();
    ASSERT_TRUE(code == kOk || code == kKeyFileRebuild) << "cycle " << cycle << ": " << s->store.error();
    if (code == kKeyFileRebuild) {
      s->FINDS.close();
      s->FINDS.build();
      ASSERT_EQ(s->store.errorcode(), 0) << s->store.error();
      s->FINDS.share();
      ASSERT_EQ(s->store.errorcode(), 0);
    }
    for (const KeyDef* k : {&FIN_BY_DATE, &FIN_BY_VALUE}) {
      int n = 0;
      s->FINDS.set(*k);
      for (s->FINDS.next(); s->store.errorcode() == 0; s->FINDS.next()) ++n;
      EXPECT_EQ(n, kFinds) << k->name << ", cycle " << cycle;
      losses += std::abs(n - kFinds);
    }
    EXPECT_EQ(s->FINDS.totals({"DEPTH", "VALUE"}).count, kFinds);
  }
  EXPECT_EQ(integrity("FINDS.DAT"), "ok");
  figure(
      "crash: %ld rebuilds of %d finds killed at random (%ld finished first, %ld cut short), %ld creations landed, "
      "losses %ld",
      cycles, kFinds, rebuilt, cut_short, created, losses);
}

}  // namespace
}  // namespace dt::testing
