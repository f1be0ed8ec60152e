// A write that meets another station's long transaction on the file waits for it, through
// the store's hooks: told to the observer, stopped by Ctrl+C, given up at the wait limit.
#include <gtest/gtest.h>

#include <string>

#include "runtime/store/record_file.h"
#include "store_fixture.h"

namespace dt::testing {
namespace {

class WriteWaitTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    a_ = &station();
    b_ = &station();
    created_shared(a_->LOCATION, a_->store);
    b_->LOCATION.share();
    a_->LOC.LOCATION = "Park";
    a_->LOCATION.add();
    ASSERT_EQ(a_->store.errorcode(), 0);
    // A station's long write: its run of writes open with an add in it.
    a_->LOCATION.begin_writes();
    a_->LOC.LOCATION = "Beach";
    a_->LOCATION.add();
    ASSERT_EQ(a_->store.errorcode(), 0);
    b_->store.set_wait_hooks({[this] { return t_; },
                              [this](double d) {
                                t_ += d;
                                if (commit_at_ >= 0 && t_ >= commit_at_) {
                                  commit_at_ = -1;
                                  a_->LOCATION.end_writes(true);
                                }
                                return interrupt_at_ >= 0 && t_ >= interrupt_at_;
                              },
                              nullptr,
                              [this](bool w, const std::string& file) {
                                (w ? shown_ : ended_)++;
                                file_ = file;
                              }});
  }
  void TearDown() override {
    if (a_) a_->LOCATION.end_writes(false);
    EngineTest::TearDown();
  }
  long count(AppContext& c) { return static_cast<long>(c.LOCATION.totals({}).count); }

  AppContext* a_ = nullptr;
  AppContext* b_ = nullptr;
  double t_ = 0, commit_at_ = -1, interrupt_at_ = -1;
  int shown_ = 0, ended_ = 0;
  std::string file_;
};
DT_BOTH_ENGINES(WriteWaitTest);

// Each of the station's writes, and the held read a change begins with.
struct Op {
  const char* name;
  void (*run)(AppContext&);
};
const Op kOps[] = {
    {"add",
     [](AppContext& c) {
       c.LOC.LOCATION = "Farm";
       c.LOCATION.add();
     }},
    {"held read and change",
     [](AppContext& c) {
       c.LOCATION.hold();
       c.LOCATION.get(1);
       if (c.store.errorcode() != 0) return;
       c.LOC.LOCATION = "Meadow";
       c.LOCATION.put();
     }},
    {"delete",
     [](AppContext& c) {
       c.LOCATION.get(1);
       c.LOCATION.del();
     }},
};

TEST_P(WriteWaitTest, WaitsUntilTheOtherCommitsAndSaysSo) {
  for (const Op& op : kOps) {
    SCOPED_TRACE(op.name);
    if (op.run != kOps[0].run) {
      a_->LOCATION.begin_writes();
      a_->LOC.LOCATION = "Dune";
      a_->LOCATION.add();
    }
    t_ = 0, shown_ = ended_ = 0;
    commit_at_ = 30;  // a long import
    op.run(*b_);
    EXPECT_EQ(b_->store.errorcode(), 0) << b_->store.error();
    EXPECT_GE(t_, 30);
    EXPECT_LT(t_, 32);  // the server's answer to the commit may take a few pauses to come
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(ended_, 1);
    EXPECT_EQ(file_, "LOCATION.DAT");
  }
  EXPECT_EQ(count(*b_), 4);  // Park, Beach, Farm changed to Meadow and deleted, Dune, Dune
}

TEST_P(WriteWaitTest, CtrlCOrTheLimitEndsTheWaitWithNothingWritten) {
  struct Case {
    double interrupt_at;
    double limit;  // 0: none
    int code;
  };
  for (const Case c : {Case{5, 0, kWaitInterrupted}, Case{-1, 12, kFileBusy}}) {
    t_ = 0, shown_ = ended_ = 0;
    interrupt_at_ = c.interrupt_at;
    if (c.limit > 0) b_->store.set_hold_wait(c.limit);
    kOps[0].run(*b_);
    b_->store.set_hold_wait(std::nullopt);
    EXPECT_EQ(b_->store.errorcode(), c.code);
    EXPECT_EQ(shown_, ended_);
    EXPECT_LT(t_, (c.limit > 0 ? c.limit : c.interrupt_at) + 1);
  }
  interrupt_at_ = -1;
  a_->LOCATION.end_writes(true);
  EXPECT_EQ(count(*b_), 2);  // Park and the other's Beach: none of the waiting adds
}

}  // namespace
}  // namespace dt::testing
