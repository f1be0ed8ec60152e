// The tally in a real terminal: from the main menu to the browse by location, Ctrl+T, Tab to
// the order by value, Enter back to the browse on that group's first find; F3 as Ctrl+T.
#include <gtest/gtest.h>

#include <string>

#include "data/app_context.h"
#include "e2e/tmux_session.h"

namespace dt {
namespace {

using test::shell_quote;

TEST(TallyE2E, BrowseByLocationTallyTabEnter) {
  if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  {
    // The inner block ends this context before the program starts on the same directory.
    AppContext c;
    c.store.set_directory(dir.path());
    c.FINDS.create();
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    auto add = [&](const char* loc, int day, long cents) {
      c.FIN = FinRecord{};
      c.FIN.DATE = 69035 + day;
      c.FIN.LOCATION = loc;
      c.FIN.FIND = "Coin";
      c.FIN.DETECTOR = "Garrett ACE";
      c.FIN.DEPTH.set_scaled(4);
      // The value is held in cents, so 250000 shows as $2,500.00.
      c.FIN.VALUE.set_scaled(cents);
      c.FINDS.add();
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    };
    add("Aspen Grove", 0, 100);
    // Twenty finds between the other two locations keep Aspen Grove and Zephyr Hill off the same
    // browse page, which the check after Enter relies on.
    for (int i = 0; i < 20; ++i) add("Creek Bed", i, 50);
    add("Zephyr Hill", 3, 250000);
  }
  // The program starts in the directory just filled, so it opens this log; the UTF-8 locale lets
  // the bar's block characters reach the capture.
  test::TmuxSession t("cd " + shell_quote(dir.path().string()) +
                      " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shell_quote(DIGTALLY_BINARY));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Down", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Location")) << t.capture();
  t.send_keys({"C-t"});
  ASSERT_TRUE(t.wait_for_text("Tally of Treasures By Location")) << t.capture();
  std::string s = t.capture();
  // The columns are finds, summed depth, summed value and average value: Creek Bed has 20 finds,
  // 20 x 4 = 80, 20 x $0.50 = $10.00, and $0.50 on average.
  EXPECT_NE(s.find("Aspen Grove                1         4          $1.00      $1.00"), std::string::npos) << s;
  EXPECT_NE(s.find("Creek Bed                 20        80         $10.00      $0.50"), std::string::npos) << s;
  EXPECT_NE(s.find("Whole log                 22        88      $2,511.00    $114.14"), std::string::npos)
      << s;  // 114.136 rounded
  EXPECT_NE(s.find("\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"), std::string::npos)
      << "the largest group's full bar\n"
      << s;
  // By value Zephyr Hill comes first with $2,500.00, ahead of $10.00 and $1.00, so Enter with no
  // arrow key picks it.
  t.send_keys({"Tab"});
  ASSERT_TRUE(t.wait_for_text("Order: Total Value")) << t.capture();
  t.send_keys({"Enter"});
  // The capture must wait until the tally has gone, since the tally lists Aspen Grove too and
  // would fail the check that it is absent.
  ASSERT_TRUE(t.wait_for_text_gone("Tally of Treasures")) << t.capture();
  s = t.capture();
  EXPECT_NE(s.find("Show Treasures Found By Location"), std::string::npos) << s;
  EXPECT_NE(s.find("Zephyr Hill"), std::string::npos) << s;
  EXPECT_EQ(s.find("Aspen Grove"), std::string::npos) << "the page is the one with Zephyr Hill\n" << s;
  t.send_keys({"F3"});
  ASSERT_TRUE(t.wait_for_text("Tally of Treasures By Location")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Tally of Treasures")) << t.capture();
  // Each Escape waits for the screen before it, so no key reaches the wrong one; the last, at the
  // main menu, ends the program.
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
}  // namespace dt
