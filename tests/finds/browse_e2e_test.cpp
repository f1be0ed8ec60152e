// The browse by date in a real terminal: the built program on a find log made by the test,
// paged through from the main menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/app_context.h"
#include "e2e/tmux_session.h"

namespace dt {
namespace {

using test::shell_quote;

TEST(BrowseE2E, PagesThroughTheFindsByDate) {
  if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  {
    // The context lives in this block only, so it is destroyed before the program starts on the
    // same directory.
    AppContext c;
    c.store.set_directory(dir.path());
    c.FINDS.create();
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    // Forty finds on consecutive days need more than two pages of 15 rows, and their numbers
    // follow the date order, so the texts on the screen tell which page is up.
    for (int i = 0; i < 40; ++i) {
      char item[21];
      std::snprintf(item, sizeof item, "Find number %02d", i + 1);
      c.FIN = FinRecord{};
      c.FIN.DATE = 69035 + i;  // 1/01/90 onwards
      c.FIN.LOCATION = "Old Mill";
      c.FIN.FIND = item;
      c.FIN.DETECTOR = "Garrett ACE";
      c.FIN.DEPTH.set_scaled(2);
      c.FIN.VALUE.set_scaled(150);
      c.FINDS.add();
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    }
  }
  // The program learns of the directory only as its working directory, so the cd has to succeed
  // before it runs; both paths are quoted for the shell.
  test::TmuxSession t("cd " + shell_quote(dir.path().string()) +
                      " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shell_quote(DIGTALLY_BINARY));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Enter"});  // the first item: the browse by date
  ASSERT_TRUE(t.wait_for_text("Find number 15")) << t.capture();
  const std::string s = t.capture();
  EXPECT_NE(s.find("Show Treasures Found By Date"), std::string::npos) << s;
  EXPECT_NE(s.find("0000040"), std::string::npos) << s;
  EXPECT_NE(s.find(" 1/01/90 Old Mill        Find number 01       Garrett ACE"), std::string::npos) << s;
  // 40 finds of 2 inches make 80, and 40 times 150 cents is 6000 cents, shown as $60.00.
  EXPECT_NE(s.find("Total Inches Dug              80"), std::string::npos) << s;
  EXPECT_NE(s.find("Total Value               $60.00"), std::string::npos) << s;
  t.send_keys({"PageDown"});
  ASSERT_TRUE(t.wait_for_text("Find number 30")) << t.capture();
  EXPECT_EQ(t.capture().find("Find number 15"), std::string::npos) << t.capture();
  // Ten finds remain after number 30, yet the last page stays full: it starts at 40 - 15 + 1 = 26.
  t.send_keys({"PageDown"});
  ASSERT_TRUE(t.wait_for_text("Find number 40")) << t.capture();
  EXPECT_NE(t.capture().find("Find number 26"), std::string::npos) << "the last 15 finds\n" << t.capture();
  t.send_keys({"M-PageUp"});  // Ctrl+PgUp's stand-in
  ASSERT_TRUE(t.wait_for_text("Find number 01")) << t.capture();
  // The first Escape goes back to the menu, the second ends the program with status 0.
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
}  // namespace dt
