// Holds between workstations: waiting, giving up, HOLD_WAIT, interruption, release.
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

// A clock the waits advance themselves, so no test sleeps.
struct FakeClock {
  // Seconds. It moves when the store calls the sleep hook or a test sets it, so how long a wait
  // lasted can be checked exactly without real time passing.
  double t = 0;
  int waits_started = 0, waits_ended = 0;
  double interrupt_at = -1;  // sleep reports Ctrl+C once the clock passes this
  // The hooks keep a pointer to this object, so it must stay at its address while the store may
  // call them. HoldTest keeps the clock as a member for b_'s store.
  void wire(Store& s) {
    s.set_wait_hooks({[this] { return t; },
                      [this](double d) {
                        // The step is added before the test, so the sleep that reaches
                        // interrupt_at already reports the interruption.
                        t += d;
                        return interrupt_at >= 0 && t >= interrupt_at;
                      },
                      [this](bool w) { (w ? waits_started : waits_ended)++; }, nullptr});
  }
};

class HoldTest : public EngineTest {
 protected:
  // Leaves a_ holding record 2 and b_ sharing the same file without a hold. The fake clock goes to
  // b_ alone, so a_ asks with hold(0) where a test expects it to be refused.
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // looked for here before a station is used.
    if (IsSkipped() || HasFatalFailure()) return;
    a_ = &station();
    b_ = &station();
    created_shared(a_->LOCATION, a_->store);
    b_->LOCATION.share();
    // The adding order gives the record numbers Park 1, Beach 2, Farm 3, while by key Beach comes
    // first. The tests lean on both orders.
    for (const char* l : {"Park", "Beach", "Farm"}) {
      a_->LOC.LOCATION = l;
      a_->LOCATION.add();
    }
    clock_.wire(b_->store);
    a_->LOCATION.hold();
    a_->LOCATION.get(2);
    ASSERT_EQ(a_->store.errorcode(), 0);
  }
  AppContext* a_ = nullptr;
  AppContext* b_ = nullptr;
  FakeClock clock_;
};
DT_BOTH_ENGINES(HoldTest);

TEST_P(HoldTest, HeldReadGivesUpAfterItsSeconds) {
  struct Case {
    double seconds;
    double waited_at_least;
  };
  // Each wait must end less than a second past its floor: the hold of 0.5 before 1 on the clock,
  // the hold of 5 between 5 and 6.
  for (const Case c : {Case{0.5, 0}, Case{5, 5}}) {
    clock_.t = 0;
    b_->LOCATION.hold(c.seconds);
    b_->LOCATION.get(2);
    EXPECT_EQ(b_->store.errorcode(), 43) << c.seconds;
    EXPECT_EQ(b_->store.error(), "RECORD IS ALREADY HELD");
    EXPECT_GE(clock_.t, c.waited_at_least);
    EXPECT_LT(clock_.t, c.waited_at_least + 1);
  }
  EXPECT_EQ(clock_.waits_started, clock_.waits_ended);
  // Reads without a hold and holds of other records go on.
  b_->LOCATION.get(2);
  EXPECT_EQ(b_->store.errorcode(), 0);
  b_->LOCATION.hold(1);
  b_->LOCATION.get(3);
  EXPECT_EQ(b_->store.errorcode(), 0);
  // NEXT onto the held record waits too.
  b_->LOCATION.set(LOC_BY_LOCATION);
  // The walk starts at the front of the key, where Beach is, so NEXT lands on record 2, which a_
  // holds.
  b_->LOCATION.hold(0);
  b_->LOCATION.next();
  EXPECT_EQ(b_->store.errorcode(), 43);
}

TEST_P(HoldTest, ReleaseAndTheNextOperationLetGo) {
  struct Case {
    const char* what;
    void (*let_go)(AppContext&);
  };
  // After set, NEXT comes to Beach, which is record 2 again: reading the held record anew without
  // asking for a hold also lets it go. ADD stores a second Beach, which does no harm as the loop
  // goes by record number.
  const Case kCases[] = {
      {"RELEASE", [](AppContext& a) { a.LOCATION.release(); }},
      {"GET", [](AppContext& a) { a.LOCATION.get(1); }},
      {"NEXT",
       [](AppContext& a) {
         a.LOCATION.set(LOC_BY_LOCATION);
         a.LOCATION.next();
       }},
      {"PUT", [](AppContext& a) { a.LOCATION.put(); }},
      {"ADD", [](AppContext& a) { a.LOCATION.add(); }},
      {"CLOSE",
       [](AppContext& a) {
         a.LOCATION.close();
         a.LOCATION.share();
       }},
  };
  for (const auto& c : kCases) {
    a_->LOCATION.hold();
    a_->LOCATION.get(2);
    b_->LOCATION.hold(0);
    b_->LOCATION.get(2);
    EXPECT_EQ(b_->store.errorcode(), 43) << c.what;
    c.let_go(*a_);
    EXPECT_EQ(a_->store.errorcode(), 0) << c.what;
    b_->LOCATION.hold(0);
    b_->LOCATION.get(2);
    EXPECT_EQ(b_->store.errorcode(), 0) << c.what;
    // b_ has to let go as well, or a_ could not take record 2 in the next round.
    b_->LOCATION.release();
    EXPECT_EQ(b_->store.errorcode(), 0) << c.what;
  }
  b_->LOCATION.release();
  EXPECT_EQ(b_->store.errorcode(), 33);
}

// The engine with its release of holds failing on demand (a disk that fills, a file that
// goes away just then).
class RefusingRelease : public BackendWrapper {
 public:
  // The code is kept by reference down to each wrapped file, so a test that assigns its variable
  // switches the failure on or off for files already open.
  RefusingRelease(std::unique_ptr<Backend> real, const StoreCode& code)
      : BackendWrapper(std::move(real)), code_(code) {}

 protected:
  struct File : FileBackendWrapper {
    File(std::unique_ptr<FileBackend> f, const StoreCode& code) : FileBackendWrapper(std::move(f)), code(code) {}
    // On a refusal the real release is not called, so the hold stays in the engine and other
    // stations still meet it.
    StoreCode release_hold() override { return code != kOk ? code : FileBackendWrapper::release_hold(); }
    const StoreCode& code;
  };
  std::unique_ptr<FileBackend> wrap(std::unique_ptr<FileBackend> f) override {
    return std::make_unique<File>(std::move(f), code_);
  }
  const StoreCode& code_;
};

TEST_P(HoldTest, ReadThatCannotLetGoOfItsHoldReadsNothing) {
  StoreCode refuse = kOk;
  AppContext& c = station();
  c.store.set_backend(
      std::make_unique<RefusingRelease>(pg() ? make_pg_backend(conninfo_) : make_sqlite_backend(), refuse));
  c.LOCATION.share();
  c.LOCATION.hold();
  // Record 3, because a_ has held record 2 since SetUp.
  c.LOCATION.get(3);
  ASSERT_EQ(c.store.errorcode(), 0);
  refuse = kIoError;
  struct Case {
    const char* what;
    void (*read)(AppContext&);
  };
  const Case kCases[] = {
      {"GET by number", [](AppContext& x) { x.LOCATION.get(1); }},
      {"GET by key",
       [](AppContext& x) {
         x.LOC.LOCATION = "Beach";
         x.LOCATION.get(LOC_BY_LOCATION);
       }},
      {"NEXT",
       [](AppContext& x) {
         x.LOCATION.set(LOC_BY_LOCATION);
         x.LOCATION.next();
       }},
  };
  for (const auto& k : kCases) {
    k.read(c);
    EXPECT_EQ(c.store.errorcode(), kIoError) << k.what;
    // The pointer shows that the failed read did not move: the old hold is let go before the new
    // record is taken.
    EXPECT_EQ(c.LOCATION.pointer(), 3) << k.what << ": still on the held record";
  }
  b_->LOCATION.hold(0);
  b_->LOCATION.get(3);
  EXPECT_EQ(b_->store.errorcode(), 43) << "the hold stays";
  refuse = kOk;
  c.LOCATION.get(1);
  EXPECT_EQ(c.store.errorcode(), 0);
  b_->LOCATION.hold(0);
  b_->LOCATION.get(3);
  EXPECT_EQ(b_->store.errorcode(), 0);
}

TEST_P(HoldTest, HoldWaitClearsTheOtherHold) {
  // hold() names no seconds, so the limit comes from the store: at 120 on the clock the other
  // station's hold is cleared and the read succeeds instead of giving 43.
  b_->store.set_hold_wait(120);
  b_->LOCATION.hold();
  b_->LOCATION.get(2);
  EXPECT_EQ(b_->store.errorcode(), 0);
  EXPECT_GE(clock_.t, 120);
  EXPECT_LT(clock_.t, 121);
  EXPECT_EQ(clock_.waits_started, 1);
  EXPECT_EQ(clock_.waits_ended, 1);
  // Now b holds it: a's held read waits in its turn.
  a_->LOCATION.hold(0);
  a_->LOCATION.get(2);
  EXPECT_EQ(a_->store.errorcode(), 43);
}

TEST_P(HoldTest, UserInterruptsAnEndlessWait) {
  clock_.interrupt_at = 30;
  const auto before = b_->LOC.LOCATION;
  b_->LOCATION.hold();
  b_->LOCATION.get(2);
  EXPECT_EQ(b_->store.errorcode(), kWaitInterrupted);
  EXPECT_EQ(b_->store.error(), "WAIT INTERRUPTED BY USER");
  // An interrupted read leaves the record area as it was, and the pointer at 0, since b_ has read
  // nothing yet.
  EXPECT_EQ(b_->LOC.LOCATION, before);
  EXPECT_EQ(b_->LOCATION.pointer(), 0);
  EXPECT_EQ(clock_.waits_ended, 1);
}

}  // namespace
}  // namespace dt::testing
