// An add that looks for a free slot before another station's delete commits, and for the
// highest number after it: the deleted number is a free slot by then, and must not be given
// out twice (the next add would take it again and meet the record already there).
#include <gtest/gtest.h>

#include <string>

#include "store_fixture.h"

namespace dt::testing {
namespace {

using AddRaceTest = EngineTest;
DT_POSTGRES_ONLY(AddRaceTest);

TEST_P(AddRaceTest, DeleteCommittingMidwayThroughAnAddGivesNoNumberTwice) {
  AppContext& b = station();
  created_shared(b.LOCATION, b.store);
  for (const char* name : {"Park", "Beach", "Farm"}) {
    b.LOC.LOCATION = name;
    b.LOCATION.add();
    ASSERT_EQ(b.store.errorcode(), 0) << b.store.error();
  }
  // Another station's delete of the highest record, held open; its lock on the table stops
  // the add once it has found no free slot, and the add's first pause lets it commit.
  pg_exec(R"(BEGIN; DELETE FROM "LOCATION" WHERE recno = 3; INSERT INTO "LOCATION_free"(recno) VALUES (3); )"
          R"(LOCK TABLE "LOCATION" IN ACCESS EXCLUSIVE MODE)");
  bool committed = false;
  double t = 0;
  b.store.set_wait_hooks({[&] { return t; },
                          [&](double d) {
                            t += d;
                            if (!committed) pg_exec("COMMIT");
                            committed = true;
                            return false;
                          },
                          nullptr, [](bool, const std::string&) {}});
  b.LOC.LOCATION = "Dune";
  b.LOCATION.add();
  ASSERT_EQ(b.store.errorcode(), 0) << b.store.error();
  EXPECT_TRUE(committed) << "the add never waited for the delete";
  EXPECT_EQ(b.LOCATION.pointer(), 4);
  b.LOC.LOCATION = "Meadow";
  b.LOCATION.add();
  ASSERT_EQ(b.store.errorcode(), 0) << b.store.error();
  EXPECT_EQ(b.LOCATION.pointer(), 3);  // the deleted number, taken once
}

}  // namespace
}  // namespace dt::testing
