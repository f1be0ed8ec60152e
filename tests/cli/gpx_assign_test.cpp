#include "cli/gpx_assign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runtime/value/date.h"

namespace dt::cli {
namespace {

const std::int32_t kMay4 = day_number(2024, 5, 4), kMay5 = day_number(2024, 5, 5), kMay6 = day_number(2024, 5, 6);

TEST(GpxAssignTest, NamesFirstThenEqualCountsInTimeOrder) {
  // Finds in the order added (record numbers out of order, as a reused slot gives them).
  const AssignFind finds[] = {{9, kMay4}, {3, kMay4}, {17, kMay4}, {4, kMay5}, {5, kMay5}, {6, kMay6}, {8, kMay4}};
  const AssignWaypoint wpts[] = {
      {"b", "2024-05-06T11:00:00Z", kMay6},    // 0: May 6 is one and one
      {"#17", "2024-05-04T12:00:00Z", kMay4},  // 1: named, on its date
      {"a", "2024-05-04T09:00:00Z", kMay4},    // 2
      {"6", "2024-05-05T09:00:00Z", kMay5},    // 3: names #6, but of another date
      {"x", "2024-05-05T10:00:00Z", kMay5},    // 4: May 5 has 2 waypoints, 2 finds
      {" 8 ", "", 0},                          // 5: named, no time: its date cannot disagree
      {"c", "2024-05-04T10:00:00Z", kMay4},    // 6
      {"y", "", 0},                            // 7: neither named nor dated
  };
  const AssignPlan plan = plan_assignments(finds, wpts);
  struct Want {
    long recno;
    std::size_t wpt;
    bool by_name;
  };
  const Want want[] = {{17, 1, true}, {8, 5, true},  {9, 2, false}, {3, 6, false},
                       {4, 3, false}, {5, 4, false}, {6, 0, false}};
  ASSERT_EQ(plan.pairs.size(), std::size(want));
  for (std::size_t i = 0; i < plan.pairs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan.pairs[i].recno, want[i].recno);
    EXPECT_EQ(plan.pairs[i].waypoint, want[i].wpt);
    EXPECT_EQ(plan.pairs[i].by_name, want[i].by_name);
  }
  // "6" of May 5 does not name #6 of May 6, which its own date's waypoint then takes.
  EXPECT_EQ(plan.waypoints_left, (std::vector<std::size_t>{7}));
  EXPECT_TRUE(plan.finds_left.empty());
}

TEST(GpxAssignTest, UnevenDatesPairNothingAndNameWhatIsLeft) {
  const AssignFind finds[] = {{1, kMay4}, {2, kMay4}, {3, kMay6}};
  const AssignWaypoint wpts[] = {{"a", "2024-05-04T09:00:00Z", kMay4}};
  const AssignPlan plan = plan_assignments(finds, wpts);
  EXPECT_TRUE(plan.pairs.empty());
  EXPECT_EQ(plan.waypoints_left, (std::vector<std::size_t>{0}));
  EXPECT_EQ(plan.finds_left, (std::vector<long>{1, 2}));
}

TEST(GpxAssignTest, LocalDayFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(local_day("2024-05-05T02:00:00Z"), kMay4);  // 22:00 the evening before
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_day("2024-05-05T02:00:00Z"), kMay5);
  EXPECT_EQ(local_day(""), 0);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace dt::cli
