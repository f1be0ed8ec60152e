// One station's files share one connection to the server: a station's second handle of a
// file still meets the open rules and holds of the first, closing one handle lets go of its
// own locks alone, the files' transactions never end each other's, and a lost connection
// comes back for every file.
#include <chrono>
#include <thread>

#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

class StationSessionTest : public EngineTest {
 protected:
  // Server sessions of this test's stations (each names the test's schema).
  int sessions() const {
    return std::stoi(pg_text("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + schema_ + "'"));
  }
  // A session that ended may linger in the activity view for a moment.
  int sessions_settled(int want) const {
    int n = sessions();
    for (int i = 0; i < 200 && n != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      n = sessions();
    }
    return n;
  }
  int count(AppContext& s, RecordFile& f) {
    const Totals t = f.totals({});
    EXPECT_EQ(s.store.errorcode(), 0) << s.store.error();
    return static_cast<int>(t.count);
  }
};
DT_BOTH_ENGINES(StationSessionTest);

// A station's server session: its connections and transactions.
class StationSessionServerTest : public StationSessionTest {};
DT_POSTGRES_ONLY(StationSessionServerTest);

TEST_P(StationSessionTest, SecondHandleOfAFileKeepsTheOpenRules) {
  AppContext& a = station();
  AppContext& b = station();
  LocRecord buf;
  RecordFile again(a.store, LOCATION_DAT, &buf);
  created_shared(a.LOCATION, a.store);
  again.open();
  EXPECT_EQ(a.store.errorcode(), kSharingViolation) << "alone, while the station shares it";
  again.share();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  a.LOCATION.close();
  b.LOCATION.open();
  EXPECT_EQ(b.store.errorcode(), kSharingViolation) << "the station's other handle still shares it";
  again.close();
  b.LOCATION.open();
  EXPECT_EQ(b.store.errorcode(), 0) << b.store.error();
  b.LOCATION.close();

  a.LOCATION.open();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  again.share();
  EXPECT_EQ(a.store.errorcode(), kSharingViolation);
  again.open();
  EXPECT_EQ(a.store.errorcode(), kSharingViolation);
  a.LOCATION.close();
  again.share();
  EXPECT_EQ(a.store.errorcode(), 0) << a.store.error();
}

TEST_P(StationSessionTest, SecondHandleOfAFileMeetsTheFirstOnesHold) {
  AppContext& a = station();
  LocRecord buf;
  RecordFile again(a.store, LOCATION_DAT, &buf);
  created_shared(a.LOCATION, a.store);
  again.share();
  a.LOC.LOCATION = "Park";
  a.LOCATION.add();
  a.LOCATION.hold();
  a.LOCATION.get(1);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  again.hold(0);
  again.get(1);
  EXPECT_EQ(a.store.errorcode(), kRecordHeld);
  a.LOCATION.close();  // its hold goes with it
  again.hold(0);
  again.get(1);
  EXPECT_EQ(a.store.errorcode(), 0) << a.store.error();
}

TEST_P(StationSessionServerTest, OneServerSessionPerStation) {
  AppContext& a = station();
  for (RecordFile* f : {&a.FINDS, &a.NAME, &a.LOCATION, &a.ITEM, &a.DETECTOR, &a.DEPTH}) created_shared(*f, a.store);
  EXPECT_EQ(sessions_settled(1), 1);
  AppContext& b = station();
  for (RecordFile* f : {&b.FINDS, &b.NAME, &b.LOCATION, &b.ITEM, &b.DETECTOR, &b.DEPTH}) {
    f->share();
    ASSERT_EQ(b.store.errorcode(), 0) << f->name() << ": " << b.store.error();
  }
  EXPECT_EQ(sessions_settled(2), 2);
  for (RecordFile* f : {&a.FINDS, &a.NAME, &a.LOCATION, &a.ITEM, &a.DETECTOR, &a.DEPTH}) f->close();
  EXPECT_EQ(sessions_settled(1), 1) << "the station's last file ends its session";
}

// A run of writes is the station's one open transaction: a write of another file meanwhile is
// refused rather than committed or rolled back with it; runs of several files join into one
// transaction that the last of them commits, and any of them rolls back.
TEST_P(StationSessionServerTest, FilesNeverEndEachOthersTransactions) {
  AppContext& a = station();
  AppContext& other = station();
  created_shared(a.LOCATION, a.store);
  created_shared(a.ITEM, a.store);
  other.LOCATION.share();
  other.ITEM.share();

  a.LOCATION.begin_writes();
  a.LOC.LOCATION = "Park";
  a.LOCATION.add();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  a.ITE.FIND = "Ring";
  a.ITEM.add();
  EXPECT_EQ(a.store.errorcode(), kAccessDenied) << "a write of its own inside another file's run";
  a.LOCATION.end_writes(false);
  EXPECT_EQ(count(other, other.LOCATION), 0);
  EXPECT_EQ(count(other, other.ITEM), 0);

  struct Case {
    bool first_commits, second_commits;
    bool stored;
  };
  const Case kCases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  int stored = 0;
  for (const Case& c : kCases) {
    const std::string what = std::to_string(c.first_commits) + "," + std::to_string(c.second_commits);
    a.LOCATION.begin_writes();
    a.ITEM.begin_writes();
    ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
    a.LOCATION.add();
    a.ITEM.add();
    ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
    a.LOCATION.end_writes(c.first_commits);
    EXPECT_EQ(a.store.errorcode(), 0) << what;
    EXPECT_EQ(count(other, other.LOCATION), stored) << what << ": committed before the run's last file ended";
    a.ITEM.end_writes(c.second_commits);
    if (c.second_commits && !c.stored) {
      EXPECT_NE(a.store.errorcode(), 0) << what << ": a commit that cannot be";
    }
    if (c.stored) ++stored;
    EXPECT_EQ(count(other, other.LOCATION), stored) << what;
    EXPECT_EQ(count(other, other.ITEM), stored) << what;
  }
  a.ITEM.add();  // the station's files write on their own again
  EXPECT_EQ(a.store.errorcode(), 0) << a.store.error();
}

// Making or rebuilding a file while another file's run of writes is open must leave the run
// alone: its writes are kept when it commits.
TEST_P(StationSessionTest, MakingOrBuildingAFileLeavesAnotherFilesRun) {
  for (const bool build : {false, true}) {
    SCOPED_TRACE(build ? "build" : "create");
    fresh();
    AppContext& a = station();
    AppContext& other = station();
    created_shared(a.LOCATION, a.store);
    other.LOCATION.share();
    if (build) created_shared(a.ITEM, a.store), a.ITEM.open();
    ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
    a.LOCATION.begin_writes();
    a.LOC.LOCATION = "Park";
    a.LOCATION.add();
    ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
    if (build) a.ITEM.build();
    else a.DEPTH.create();
    a.LOCATION.end_writes(true);
    EXPECT_EQ(a.store.errorcode(), 0) << a.store.error();
    EXPECT_EQ(count(other, other.LOCATION), 1);
  }
}

// A statement that failed inside a run rolls the server's transaction back: no commit may then
// report the run's writes kept, and a file closed meanwhile lets go of its locks once it ends.
TEST_P(StationSessionServerTest, RunWithAFailedStatement) {
  AppContext& a = station();
  AppContext& other = station();
  created_shared(a.LOCATION, a.store);
  created_shared(a.ITEM, a.store);
  created_shared(a.DEPTH, a.store);
  other.LOCATION.share();
  a.DEP.DEPTH.set_scaled(4);
  a.DEPTH.add();
  a.DEPTH.hold();
  a.DEPTH.get(1);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  pg_exec(
      "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no'; END $$; "
      "CREATE TRIGGER refuse BEFORE INSERT ON \"ITEM\" FOR EACH ROW EXECUTE FUNCTION refuse()");

  a.ITEM.begin_writes();
  a.ITE.FIND = "Ring";
  a.ITEM.add();
  EXPECT_NE(a.store.errorcode(), 0);
  a.ITEM.end_writes(true);
  EXPECT_NE(a.store.errorcode(), 0) << "alone: a commit of writes the server dropped";

  a.LOCATION.begin_writes();
  a.ITEM.begin_writes();
  a.LOC.LOCATION = "Park";
  a.LOCATION.add();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  a.ITEM.add();
  EXPECT_NE(a.store.errorcode(), 0);
  a.DEPTH.close();  // neither in the run nor able to unlock inside it
  a.LOCATION.end_writes(true);
  a.ITEM.end_writes(true);
  EXPECT_NE(a.store.errorcode(), 0) << "joint: a commit of writes the server dropped";
  EXPECT_EQ(count(other, other.LOCATION), 0);

  other.DEPTH.open();
  EXPECT_EQ(other.store.errorcode(), 0) << "the closed file's open lock is let go: " << other.store.error();
  other.DEPTH.hold();
  other.DEPTH.get(1);
  EXPECT_EQ(other.store.errorcode(), 0) << "the closed file's hold is passed over: " << other.store.error();
}

// The connection breaks under a station with two files open: the first operation to meet it
// reports it, after which both files work on the new session and hold their opens there.
TEST_P(StationSessionServerTest, LostConnectionComesBackForEveryFile) {
  AppContext& a = station();
  created_shared(a.ITEM, a.store);
  created_shared(a.DEPTH, a.store);
  a.ITE.FIND = "Spoon";
  a.ITEM.add();
  a.DEP.DEPTH.set_scaled(4);
  a.DEPTH.add();
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  pg_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + schema_ + "'");
  a.ITEM.get(1);
  EXPECT_EQ(a.store.errorcode(), kDatabaseUnreachable);
  a.DEPTH.get(1);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  a.ITEM.get(1);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  EXPECT_EQ(a.ITE.FIND.trimmed(), "Spoon");
  AppContext& b = station();
  for (RecordFile* f : {&b.ITEM, &b.DEPTH}) {
    f->open();
    EXPECT_EQ(b.store.errorcode(), kSharingViolation) << f->name() << " taken again on the new session";
  }
}

// A hold taken on a connection since lost names a station that is gone: others pass over it,
// the station's own files too once they are on the new connection.
TEST_P(StationSessionServerTest, HoldOfALostConnectionIsPassedOver) {
  AppContext& a = station();
  AppContext& b = station();
  LocRecord buf;
  RecordFile again(a.store, LOCATION_DAT, &buf);
  created_shared(a.LOCATION, a.store);
  created_shared(a.ITEM, a.store);
  again.share();
  b.LOCATION.share();
  a.LOC.LOCATION = "Park";
  a.LOCATION.add();
  a.LOCATION.add();
  a.LOCATION.hold();
  a.LOCATION.get(1);
  again.hold();
  again.get(2);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  pg_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + schema_ +
          "' AND pid IN (SELECT pid FROM pg_locks WHERE locktype = 'advisory' GROUP BY pid HAVING count(*) > 2)");
  a.ITEM.totals({});
  EXPECT_EQ(a.store.errorcode(), kDatabaseUnreachable);
  a.ITEM.totals({});
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  b.LOCATION.hold(0);
  b.LOCATION.get(1);
  EXPECT_EQ(b.store.errorcode(), 0) << b.store.error();
  again.hold(0);
  again.get(1);
  EXPECT_EQ(a.store.errorcode(), kRecordHeld) << "held by the other station now";
  again.hold(0);
  again.get(2);
  EXPECT_EQ(a.store.errorcode(), 0) << "its own mark of the lost connection: " << a.store.error();
}

// A hold let go of while another file's run is open: what the release says stays true after
// the run rolls back.
TEST_P(StationSessionTest, ReleaseBesideAnotherFilesRun) {
  AppContext& a = station();
  AppContext& b = station();
  created_shared(a.LOCATION, a.store);
  created_shared(a.ITEM, a.store);
  b.LOCATION.share();
  a.LOC.LOCATION = "Park";
  a.LOCATION.add();
  a.LOCATION.hold();
  a.LOCATION.get(1);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  a.ITEM.begin_writes();
  a.ITEM.add();
  a.LOCATION.release();
  const bool released = a.store.errorcode() == 0;
  a.ITEM.end_writes(false);
  ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
  b.LOCATION.hold(0);
  b.LOCATION.get(1);
  if (released) EXPECT_EQ(b.store.errorcode(), 0) << "released, yet held again: " << b.store.error();
  else EXPECT_NE(b.store.errorcode(), 0) << "refused, yet not held";
}

// A run of writes whose connection was lost while another file of the station came back on a
// new one: the run ends as lost, with none of its writes, and the file then writes on its own.
TEST_P(StationSessionServerTest, RunLostWithItsConnection) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "add_rows" : "add");
    fresh();
    AppContext& a = station();
    AppContext& other = station();
    created_shared(a.LOCATION, a.store);
    created_shared(a.ITEM, a.store);
    other.LOCATION.share();
    a.LOCATION.begin_writes();
    a.LOC.LOCATION = "Park";
    if (batch) a.LOCATION.add_rows(std::vector<Row>(3, row_from_buffer(LOCATION_DAT, &a.LOC)));
    else a.LOCATION.add();
    ASSERT_EQ(a.store.errorcode(), 0) << a.store.error();
    pg_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + schema_ +
            "' AND pid IN (SELECT pid FROM pg_locks WHERE locktype = 'advisory' GROUP BY pid HAVING count(*) > 2)");
    a.ITEM.get(1);
    EXPECT_EQ(a.store.errorcode(), kDatabaseUnreachable);
    a.ITEM.totals({});
    ASSERT_EQ(a.store.errorcode(), 0) << "the other file comes back: " << a.store.error();
    a.LOCATION.end_writes(true);
    EXPECT_EQ(a.store.errorcode(), kDatabaseUnreachable);
    EXPECT_EQ(count(other, other.LOCATION), 0);
    a.LOCATION.add();
    EXPECT_EQ(a.store.errorcode(), 0) << a.store.error();
    EXPECT_EQ(count(other, other.LOCATION), 1);
  }
}

}  // namespace
}  // namespace dt::testing
