// A browse open in the real program follows what another station writes through the store:
// the new rows and the totals show within a second, the bar stays on its record (or goes on to
// the next when that one went), and nothing moves while a form is open over the browse.
#include <chrono>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

using dt::test::shell_quote;
using dt::test::TmuxSession;

constexpr int kLiveMs = 1000;  // the promise: within a second of the commit

struct Find {
  std::int32_t date;
  const char* location;
  const char* item;
  std::int64_t cents;
};

class LiveBrowseE2E : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    AppContext& c = station();
    make_files_with_lookups(c);
    if (HasFatalFailure()) return;
    for (const Find& f :
         {Find{69100, "Park", "Alpha", 100}, Find{69110, "Bridge", "Bravo", 200}, Find{69120, "Creek", "Charlie", 300}})
      add(c, f);
    stations_.clear();
  }

  static void add(AppContext& c, const Find& f) {
    c.FINDS.clear();
    c.FIN.DATE = f.date;
    c.FIN.LOCATION = f.location;
    c.FIN.FIND = f.item;
    c.FIN.VALUE.set_scaled(f.cents);
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }

  // The other station: its own connections, the finds file shared as the program shares it.
  AppContext& writer() {
    if (!writer_) {
      writer_ = &station();
      writer_->FINDS.share();
      EXPECT_EQ(writer_->store.errorcode(), 0) << writer_->store.error();
    }
    return *writer_;
  }

  void remove(const char* item) {
    AppContext& c = writer();
    c.FINDS.set_by_number();
    for (c.FINDS.next(); c.store.errorcode() == 0; c.FINDS.next()) {
      if (c.FIN.FIND.trimmed() != item) continue;
      c.FINDS.del();
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
      return;
    }
    FAIL() << item << " not found";
  }

  std::string program() const {
    std::string env = "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ";
    if (pg()) env += "DIGTALLY_DATABASE=" + shell_quote(conninfo_) + " ";
    return "cd " + shell_quote(dir_) + " && " + env + shell_quote(DIGTALLY_BINARY);
  }

  static void open_browse(TmuxSession& t) {
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("W e l c o m e")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Charlie")) << t.capture();
  }

  // The record under the bar, as the change form shows it; the form is left storing nothing.
  static void expect_bar_on(TmuxSession& t, const std::string& item) {
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Update Treasure Database")) << t.capture();
    EXPECT_TRUE(t.wait_for_text(item)) << t.capture();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_text_gone("Update Treasure Database")) << t.capture();
  }

  AppContext* writer_ = nullptr;
};
DT_BOTH_ENGINES(LiveBrowseE2E);

TEST_P(LiveBrowseE2E, AnotherStationsWritesShowWithinASecond) {
  TmuxSession t(program());
  open_browse(t);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(t.wait_for_text("0000003")) << t.capture();
  t.send_keys({"Down"});  // the bar on Bravo, row 2

  // An add before it: the list and the totals show it, and the bar stays on Bravo.
  add(writer(), Find{69050, "Dell", "Delta", 1000});
  EXPECT_TRUE(t.wait_for_text("Delta", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text("0000004", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text("$16.00", kLiveMs)) << t.capture();
  expect_bar_on(t, "Bravo");

  // A change moves the record the bar is on: the bar follows it.
  {
    AppContext& c = writer();
    c.FINDS.set_by_number();
    for (c.FINDS.next(); c.store.errorcode() == 0 && c.FIN.FIND.trimmed() != "Bravo"; c.FINDS.next()) {
    }
    ASSERT_EQ(c.store.errorcode(), 0);
    c.FIN.DATE = 69130;  // after Charlie
    c.FIN.LOCATION = "Brook";
    c.FINDS.put();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  EXPECT_TRUE(t.wait_for_text("Brook", kLiveMs)) << t.capture();
  expect_bar_on(t, "Bravo");

  // The record under the bar deleted: the bar goes on to the entry after it, or the last.
  remove("Bravo");
  EXPECT_TRUE(t.wait_for_text_gone("Bravo", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text("0000003", kLiveMs)) << t.capture();
  expect_bar_on(t, "Charlie");

  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST_P(LiveBrowseE2E, NothingMovesUnderAnOpenFormUntilItCloses) {
  TmuxSession t(program());
  open_browse(t);
  if (HasFatalFailure()) return;
  t.send_keys({"Enter"});  // the change form of Alpha, over the browse
  ASSERT_TRUE(t.wait_for_text("Update Treasure Database")) << t.capture();
  remove("Charlie");
  add(writer(), Find{69050, "Dell", "Delta", 1000});
  // Twice the live promise: had the browse redrawn under the form, it would show by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kLiveMs));
  const std::string under_form = t.capture();
  EXPECT_NE(under_form.find("0000003"), std::string::npos) << under_form;
  EXPECT_EQ(under_form.find("0000004"), std::string::npos) << under_form;
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text_gone("Update Treasure Database")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("Delta", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text_gone("Charlie", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text("$13.00", kLiveMs)) << t.capture();
  expect_bar_on(t, "Alpha");
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

// The tally over the browse follows the writes too, and the browse shows them once it is back.
TEST_P(LiveBrowseE2E, TallyFollowsTheWritesAndSoDoesTheBrowseAfterIt) {
  TmuxSession t(program());
  open_browse(t);
  if (HasFatalFailure()) return;
  t.send_keys({"C-t"});
  ASSERT_TRUE(t.wait_for_text("Tally of Treasures")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("1990")) << t.capture();
  add(writer(), Find{70925, "Dell", "Delta", 1000});
  EXPECT_TRUE(t.wait_for_text("1995", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text("$16.00", kLiveMs)) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Number of Entries")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("Delta", kLiveMs)) << t.capture();
  EXPECT_TRUE(t.wait_for_text("0000004", kLiveMs)) << t.capture();
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
}  // namespace dt::testing
