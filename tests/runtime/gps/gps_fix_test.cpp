/*
 * Asks for the current position twice, once from a gpsd replaying a known fix and once on a port
 * where nothing listens.
 */
#include "runtime/gps/gps_fix.h"

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"
#include "runtime/gps/gpsfake.h"

namespace dt::test {
namespace {

TEST(GpsFix, TakesTheFixAndItsAccuracyFromGpsd) {
  if (!have_gpsfake()) GTEST_SKIP() << "gpsfake (gpsd-clients) or gpsd is not installed";
  TempDir dir;
  GpsFake gps(dir.path());
  // Waits until gpsd has a fix; the single query below could otherwise come too early.
  ASSERT_TRUE(gps.ready()) << "gpsfake gave no fix";
  const GpsAnswer a = gps_current_fix(gps.where(), 1000);
  ASSERT_TRUE(a.fix) << a.why;
  EXPECT_NEAR(a.fix->lat, 52.20531, 1e-7);
  EXPECT_NEAR(a.fix->lon, 0.12182, 1e-7);
  ASSERT_TRUE(a.fix->accuracy_m);
  EXPECT_GT(*a.fix->accuracy_m, 0);
}

TEST(GpsFix, NoGpsdSaysSo) {
  // free_port() closes its socket again, so the connection finds no listener.
  const GpsAnswer a = gps_current_fix("127.0.0.1:" + std::to_string(free_port()), 1000);
  EXPECT_FALSE(a.fix);
  EXPECT_NE(a.why.find("no gpsd answers on 127.0.0.1:"), std::string::npos) << a.why;
}

}  // namespace
}  // namespace dt::test
