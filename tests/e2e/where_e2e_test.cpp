// The Where window in the real program at 80x24: positions typed in two forms are shown back,
// stored with the find and there when it is opened again; undo brings the one before back; a
// text that is no position is refused. "Here" takes gpsd's fix (gpsfake) or says there is none.
#include <cstdio>
#include <fstream>
#include <string>

#include "e2e/tmux_session.h"
#include "runtime/gps/gpsfake.h"
#include "runtime/store/store_fixture.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using dt::test::shell_quote;
using dt::test::TmuxSession;

class WhereE2E : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    AppContext& c = station();
    make_files_with_lookups(c);
    if (HasFatalFailure()) return;
    c.FINDS.clear();
    c.FIN.DATE = 69100;
    c.FIN.LOCATION = "Park";
    c.FIN.FIND = "Coin";
    c.FIN.DETECTOR = "Garrett";
    c.FIN.DEPTH.set_scaled(6);
    c.FINDS.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    stations_.clear();
  }

  std::string program(const std::string& more_env = {}) const {
    std::string env = "env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + more_env + " ";
    if (pg()) env += "DIGTALLY_DATABASE=" + shell_quote(conninfo_) + " ";
    return "cd " + shell_quote(dir_) + " && " + env + shell_quote(DIGTALLY_BINARY);
  }

  // From the start to the Where window of the find under the bar of the browse by date.
  static void open_where(TmuxSession& t, const std::string& key = "F6") {
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Update Treasure Database")) << t.capture();
    t.send_keys({key});
    ASSERT_TRUE(t.wait_for_text("Position (any form")) << t.capture();
  }
  static void open_browse(TmuxSession& t) {
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("W e l c o m e")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Coin")) << t.capture();
  }
  // A position typed over the line, shown back, kept and stored with the form.
  static void type_and_store(TmuxSession& t, const std::string& text, const std::string& shown,
                             const std::string& grid) {
    t.send_keys({"C-u"});
    t.send_text(text);
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text(shown)) << t.capture();
    EXPECT_TRUE(t.wait_for_text(grid)) << t.capture();
    t.send_keys({"F2"});
    ASSERT_TRUE(t.wait_for_text_gone("Position (any form")) << t.capture();
    t.send_keys({"F2"});
    ASSERT_TRUE(t.wait_for_text_gone("Update Treasure Database")) << t.capture();
  }
  static void leave(TmuxSession& t) {
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_text_gone("Position (any form")) << t.capture();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_text_gone("Update Treasure Database")) << t.capture();
  }
};
DT_BOTH_ENGINES(WhereE2E);

TEST_P(WhereE2E, TwoFormsStoredReopenedUndoneAndARefusal) {
  TmuxSession t(program(), 80, 24);
  open_browse(t);
  if (HasFatalFailure()) return;

  open_where(t);
  ASSERT_TRUE(t.wait_for_text("No position")) << t.capture();
  type_and_store(t, "52.20531, 0.12182", "52.205310, 0.121820  (typed)", "TL 45089 58464");
  open_where(t, "C-g");
  EXPECT_TRUE(t.wait_for_text("52.205310, 0.121820  (typed)")) << "stored with the find\n" << t.capture();
  type_and_store(t, "52°12'19.1\"N 0°07'18.6\"E", "52.205306, 0.121833  (typed)", "TL 45090 58463");
  open_where(t);
  EXPECT_TRUE(t.wait_for_text("52.205306, 0.121833  (typed)")) << t.capture();
  leave(t);

  t.send_keys({"C-z"});  // the browse's undo: the change before comes back
  ASSERT_TRUE(t.wait_for_text("Undone")) << t.capture();
  open_where(t);
  EXPECT_TRUE(t.wait_for_text("52.205310, 0.121820  (typed)")) << "undone\n" << t.capture();

  t.send_keys({"C-u"});
  t.send_text("behind the old barn");
  t.send_keys({"Enter"});
  EXPECT_TRUE(t.wait_for_text("TL 45123 58123")) << "the forms it takes\n" << t.capture();
  leave(t);

  t.send_keys({"F9"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

// A GPX file brought in by the command line: its waypoints of the find's date, nearest to
// midday first, and Enter takes one.
TEST_P(WhereE2E, WaypointsImportedFromAGpxFileFillThePosition) {
  const CivilDate d = civil_from_day(69100);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
  const std::string gpx = dir_ + "/walk.gpx";
  std::ofstream(gpx) << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                        "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                     << "<wpt lat=\"52.2101\" lon=\"0.1301\"><time>" << date
                     << "T09:05:00Z</time><name>gate</name></wpt>\n"
                     << "<wpt lat=\"52.2102\" lon=\"0.1302\"><time>" << date
                     << "T11:50:00Z</time><name>oak</name></wpt>\n"
                     << "</gpx>\n";
  std::string env = "TZ=UTC ";
  if (pg()) env += "DIGTALLY_DATABASE=" + shell_quote(conninfo_) + " ";
  const auto imported = dt::test::run_command("cd " + shell_quote(dir_) + " && env " + env +
                                              shell_quote(DIGTALLY_BINARY) + " import gpx walk.gpx 2>&1");
  ASSERT_EQ(imported.status, 0) << imported.out;

  TmuxSession t(program("TZ=UTC"), 80, 24);
  open_browse(t);
  if (HasFatalFailure()) return;
  open_where(t);
  t.send_keys({"C-w"});
  ASSERT_TRUE(t.wait_for_text("Waypoints of the day")) << t.capture();
  const std::string list = t.capture();
  ASSERT_LT(list.find("11:50  oak"), list.find("09:05  gate")) << "nearest midday first\n" << list;
  t.send_keys({"Down", "Enter"});
  EXPECT_TRUE(t.wait_for_text("52.210100, 0.130100  (gpx)")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("Waypoint gate")) << t.capture();
  leave(t);
}

// The receiver does not depend on the engine.
class WhereHereE2E : public WhereE2E {};
DT_SQLITE_ONLY(WhereHereE2E);

TEST_P(WhereHereE2E, TakesTheReceiversFixOrSaysThereIsNone) {
  if (!dt::test::have_gpsfake()) GTEST_SKIP() << "gpsfake (gpsd-clients) or gpsd is not installed";
  dt::test::TempDir side;
  dt::test::GpsFake gps(side.path());
  ASSERT_TRUE(gps.ready()) << "gpsfake gave no fix";
  TmuxSession t(program("DIGTALLY_GPSD=" + gps.where()), 80, 24);
  open_browse(t);
  if (HasFatalFailure()) return;
  open_where(t);
  t.send_keys({"C-r"});
  EXPECT_TRUE(t.wait_for_text("52.205310, 0.121820  (gps)")) << t.capture();
  EXPECT_TRUE(t.wait_for_text("Accuracy   : 17.1")) << t.capture();
  leave(t);

  TmuxSession none(program("DIGTALLY_GPSD=127.0.0.1:" + std::to_string(dt::test::free_port())), 80, 24);
  open_browse(none);
  if (HasFatalFailure()) return;
  open_where(none);
  none.send_keys({"C-r"});
  EXPECT_TRUE(none.wait_for_text("No GPS: no gpsd answers on 127.0.0.1:")) << none.capture();
  leave(none);
}

}  // namespace
}  // namespace dt::testing
