// Holds between workstations: waiting, giving up, HOLD_WAIT, interruption, release.
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

// A clock the waits advance themselves, so no test sleeps.
struct FakeClock {
  double t = 0;
  int waits_started = 0, waits_ended = 0;
  double interrupt_at = -1;  // sleep reports Ctrl+C once the clock passes this
  void wire(Store& s) {
    s.set_wait_hooks({[this] { return t; },
                      [this](double d) {
                        t += d;
                        return interrupt_at >= 0 && t >= interrupt_at;
                      },
                      [this](bool w) { (w ? waits_started : waits_ended)++; }});
  }
};

class HoldTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    a_ = &station();
    b_ = &station();
    created_shared(a_->LOCATION, a_->store);
    b_->LOCATION.share();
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
  b_->LOCATION.hold(0);
  b_->LOCATION.next();
  EXPECT_EQ(b_->store.errorcode(), 43);
}

TEST_P(HoldTest, ReleaseAndTheNextOperationLetGo) {
  struct Case {
    const char* what;
    void (*let_go)(AppContext&);
  };
  const Case kCases[] = {
      {"RELEASE", [](AppContext& a) { a.LOCATION.release(); }},
      {"GET", [](AppContext& a) { a.LOCATION.get(1); }},
      {"NEXT", [](AppContext& a) { a.LOCATION.set(LOC_BY_LOCATION); a.LOCATION.next(); }},
      {"PUT", [](AppContext& a) { a.LOCATION.put(); }},
      {"ADD", [](AppContext& a) { a.LOCATION.add(); }},
      {"CLOSE", [](AppContext& a) { a.LOCATION.close(); a.LOCATION.share(); }},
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
    b_->LOCATION.release();
    EXPECT_EQ(b_->store.errorcode(), 0) << c.what;
  }
  b_->LOCATION.release();
  EXPECT_EQ(b_->store.errorcode(), 33);
}

TEST_P(HoldTest, HoldWaitClearsTheOtherHold) {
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
  EXPECT_EQ(b_->LOC.LOCATION, before);
  EXPECT_EQ(b_->LOCATION.pointer(), 0);
  EXPECT_EQ(clock_.waits_ended, 1);
}

}  // namespace
}  // namespace dt::testing
