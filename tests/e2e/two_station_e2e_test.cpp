// Two real stations: two programs in their own terminals on one store (SQLite files in one
// directory, or one database with each program on its own connections), changing the same
// location, and a station that dies while it holds the record another one waits for.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/tmux_session.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {
namespace {

using dt::test::shell_quote;
using dt::test::TmuxSession;

class TwoStationE2E : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    // The six files with one location, item, detector, depth and find.
    AppContext& c = station();
    make_files_with_lookups(c);
    if (HasFatalFailure()) return;
    c.FIN.DATE = 69100;
    c.FIN.LOCATION = "Park";
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0);
    stations_.clear();
  }

  // The program in the test directory; on the database engine the directory stays empty, as
  // everything it keeps goes to the database.
  std::string program() const {
    std::string env = "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ";
    if (pg()) env += "DIGTALLY_DATABASE=" + shell_quote(conninfo_) + " ";
    return "cd " + shell_quote(dir_) + " && " + env + shell_quote(DIGTALLY_BINARY);
  }

  // From the main menu through the browse by date and a new find's location to the change
  // form of the location "Park", opened with Ctrl+Enter on its row in the pick-list.
  static void open_location_change_form(TmuxSession& t) {
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("W e l c o m e")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Date")) << t.capture();
    ASSERT_TRUE(t.wait_for_text("Park")) << t.capture();
    t.send_keys({"IC"});
    ASSERT_TRUE(t.wait_for_text("Update Treasure Database")) << t.capture();
    t.send_text("1/2/92");
    t.send_keys({"Enter"});
    t.send_text("P");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("ENTER to Accept")) << t.capture();
    t.send_keys({"F2"});  // Ctrl+Enter
    ASSERT_TRUE(t.wait_for_text("Record will be Changed")) << t.capture();
    ASSERT_TRUE(t.wait_for_text("Update Location")) << t.capture();
  }

  static void leave(TmuxSession& t) {
    t.send_keys({"F9", "F9", "F9"});  // Ctrl+Esc out of the pick-list, the form and the browse
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
    t.send_keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
  }

  std::vector<std::string> locations() {
    AppContext& c = station();
    c.LOCATION.share();
    std::vector<std::string> out;
    c.LOCATION.set(LOC_BY_LOCATION);
    for (c.LOCATION.next(); c.store.errorcode() == 0; c.LOCATION.next()) out.push_back(c.LOC.LOCATION.trimmed());
    stations_.clear();
    return out;
  }
};
DT_BOTH_ENGINES(TwoStationE2E);

TEST_P(TwoStationE2E, SecondToStoreSeesTheFirstOnesChange) {
  TmuxSession first(program());
  TmuxSession second(program());
  open_location_change_form(first);
  open_location_change_form(second);

  first.send_text("Harbor");
  first.send_keys({"F2"});
  ASSERT_TRUE(first.wait_for_text_gone("Update Location")) << first.capture();
  ASSERT_TRUE(first.wait_for_text("Harbor")) << first.capture();  // in the pick-list

  second.send_text("Beach");
  second.send_keys({"F2"});
  ASSERT_TRUE(second.wait_for_text("CHANGED BY ANOTHER STATION")) << second.capture();
  EXPECT_TRUE(second.wait_for_text("LOCATION:Harbor")) << second.capture();
  EXPECT_EQ(locations(), (std::vector<std::string>{"Harbor"}));

  second.send_text("Beach");
  second.send_keys({"F2"});
  ASSERT_TRUE(second.wait_for_text_gone("Update Location")) << second.capture();
  EXPECT_EQ(locations(), (std::vector<std::string>{"Beach"}));

  leave(first);
  leave(second);
  if (pg()) {
    EXPECT_TRUE(std::filesystem::is_empty(dir_));  // nothing on disk here, the password included
  }
}

// A station killed while it holds the record: the waiting station stores at once instead of
// waiting out the two minutes after which a hold counts as abandoned. On the database the
// server drops the killed holder's session, and with it the lock that kept its hold alive.
TEST_P(TwoStationE2E, HolderKilledWhileAnotherWaits) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    AppContext c;
    use(c);
    c.LOCATION.share();
    c.LOCATION.hold();
    c.LOCATION.get(1);
    const char ok = c.store.errorcode() == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');

  TmuxSession t(program());
  open_location_change_form(t);
  t.send_text("Beach");
  t.send_keys({"F2"});
  ASSERT_TRUE(t.wait_for_text("Waiting: record held elsewhere")) << t.capture();
  EXPECT_EQ(locations(), (std::vector<std::string>{"Park"}));

  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(t.wait_for_text_gone("Update Location", 5000)) << t.capture();
  EXPECT_FALSE(t.capture().find("Waiting") != std::string::npos);
  EXPECT_EQ(locations(), (std::vector<std::string>{"Beach"}));
  leave(t);
}

// Ctrl+Z reaches the program as a key in a real terminal (raw mode: no job-control stop),
// undoes a delete made through the form, and the history command lists both writes.
TEST_P(TwoStationE2E, CtrlZUndoesADeleteInTheBrowse) {
  {
    AppContext& c = station();
    c.FINDS.share();
    c.FIN.DATE = 69200;  // after the find at the Park, which the bar is on
    c.FIN.LOCATION = "Hilltop";
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0);
    stations_.clear();
  }
  TmuxSession t(program());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for_text("W e l c o m e")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Park")) << t.capture();
  t.send_keys({"C-z"});
  ASSERT_TRUE(t.wait_for_text("Nothing to undo")) << t.capture();
  t.send_keys({"DC"});
  ASSERT_TRUE(t.wait_for_text("Press Enter to Delete")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text_gone("Park")) << t.capture();
  t.send_keys({"C-z"});
  ASSERT_TRUE(t.wait_for_text("Undone: delete of find")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("Park")) << t.capture();
  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
  std::string env = pg() ? "DIGTALLY_DATABASE=" + shell_quote(conninfo_) + " " : "";
  const auto listed = dt::test::run_command("cd " + shell_quote(dir_) + " && " + env + shell_quote(DIGTALLY_BINARY) +
                                            " history finds --limit 2");
  EXPECT_EQ(listed.status, 0) << listed.out;
  const auto add = listed.out.find(" add "), del = listed.out.find(" delete ");
  EXPECT_TRUE(add != std::string::npos && del != std::string::npos && add < del) << listed.out;
}

}  // namespace
}  // namespace dt::testing
