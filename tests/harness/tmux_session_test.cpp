// The end-to-end tests' terminal: a box-drawing line arrives as such, keys reach the
// program, its exit status is read back.
#include <gtest/gtest.h>

#include "harness/tmux_session.h"

namespace dt {
namespace {

TEST(TmuxSession, RunsAProgramSendsKeysAndReadsTheExitStatus) {
  if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  test::TmuxSession t({"/bin/sh", "-c", "printf '\\342\\225\\224\\342\\225\\220\\342\\225\\227 ready\\n'; "
                                         "read line; echo \"got $line\"; read x; exit 3"});
  ASSERT_TRUE(t.wait_for("╔═╗ ready")) << t.capture();
  t.type("abc");
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_for("got abc")) << t.capture();
  t.keys({"Enter"});
  EXPECT_EQ(t.wait_exit(), 3);
  EXPECT_NE(t.capture().find("got abc"), std::string::npos);  // the last screen stays readable
}

}  // namespace
}  // namespace dt
