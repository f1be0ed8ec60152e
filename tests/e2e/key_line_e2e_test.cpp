// A terminal taller than the screen: the line under it names the keys of the window with the
// input that its own hints do not, and follows the input from window to window.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "data/app_context.h"
#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

TEST(KeyLineE2E, TheLineUnderTheScreenFollowsTheWindow) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  {
    AppContext c;
    c.store.set_directory(dir.path());
    c.FINDS.create();
    c.FINDS.share();
    c.FIN = FinRecord{};
    c.FIN.DATE = 69035;
    c.FIN.LOCATION = "Creek Bed";
    c.FIN.FIND = "Coin";
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                    shell_quote(DIGTALLY_BINARY),
                80, 30);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  const int below = (30 - 25) / 2 + 25;  // the first terminal row under the centred screen
  auto line = [&] {
    const auto rows = t.lines();
    return rows.size() > static_cast<std::size_t>(below) ? rows[static_cast<std::size_t>(below)] : std::string();
  };
  // The line is drawn with the window's first wait for a key, a moment after its screen.
  auto line_becomes = [&](const std::string& prefix) {
    for (int i = 0; i < 200; ++i, ::usleep(50'000))
      if (line().rfind(prefix, 0) == 0) return true;
    return false;
  };
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  EXPECT_TRUE(line_becomes("F1 help")) << t.capture();
  t.send_keys({"Down", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Ctrl+T tally  Ctrl+F search  F5 map  F7 photos  Ctrl+Z undo  F1 help")) << t.capture();
  EXPECT_NE(line().find("Ctrl+T tally"), std::string::npos) << t.capture();
  t.send_keys({"IC"});  // Ins: the form, with its own key
  ASSERT_TRUE(t.wait_for_text("Ctrl+U empty field  F1 help")) << t.capture();
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Ctrl+T tally")) << "back in the list\n" << t.capture();
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  EXPECT_TRUE(line_becomes("F1 help")) << t.capture();
}

}  // namespace
}  // namespace dt::test
