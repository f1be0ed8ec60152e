// Ctrl+F at the real program in tmux: from the browse by date a word, the list of matches,
// and Enter on one puts the browse on that find.
#include <gtest/gtest.h>

#include <string>

#include "data/app_context.h"
#include "data/layouts.h"
#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

TEST(SearchE2E, EnterOnAMatchLandsTheBrowseOnIt) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  {
    // 30 finds a day apart; the one with the thimble is the 25th by date, off the first page.
    AppContext c;
    c.store.set_directory(dir.path());
    c.FINDS.create();
    c.FINDS.share();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    for (int i = 0; i < 30; ++i) {
      c.FIN = FinRecord{};
      c.FIN.DATE = 69035 + (i * 7) % 30;  // out of record order
      c.FIN.LOCATION = ("Field " + std::to_string(i)).c_str();
      c.FIN.FIND = (69035 + (i * 7) % 30 == 69035 + 24) ? "Silver Thimble" : "Wheat Penny";
      c.FIN.DETECTOR = "Garrett";
      c.FIN.DEPTH.set_scaled(3);
      c.FINDS.add();
      ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    }
  }
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                shell_quote(DIGTALLY_BINARY));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Press F1 for HELP at any Screen")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Date")) << t.capture();
  EXPECT_EQ(t.capture().find("Thimble"), std::string::npos) << "the find is not on the first page";

  t.send_keys({"C-f"});
  ASSERT_TRUE(t.wait_for_text("Words:")) << t.capture();
  t.send_text("thim");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Search Results By Date")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("0000001")) << t.capture();  // the count, once known
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text_gone("Search Results By Date")) << t.capture();
  const std::string page = t.capture();
  EXPECT_NE(page.find("Show Treasures Found By Date"), std::string::npos) << page;
  EXPECT_NE(page.find("Silver Thimble"), std::string::npos) << page;
  EXPECT_NE(page.find("0000030"), std::string::npos) << page;  // the browse's own count again
  // The bar is on the thimble's row: its colours swapped, light grey on black (the table's
  // rows are black on light grey).
  const std::string attrs = t.capture_with_attributes();
  const std::size_t at = attrs.find("Silver Thimble");
  ASSERT_NE(at, std::string::npos);
  const std::size_t line = attrs.rfind('\n', at);
  EXPECT_NE(attrs.substr(line, at - line).find("\x1b[40m"), std::string::npos) << attrs.substr(line, at - line);

  t.send_keys({"Escape"});
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0) << t.capture();
}

}  // namespace
}  // namespace dt::test
