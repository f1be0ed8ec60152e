// The maps of a file's schema at the top of each dialect's header: every name they list is an
// object the layout makes, and every table the layout makes is listed, so neither can go
// stale without a failing test.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "data/layouts.h"
#include "runtime/store/pg_dialect.h"
#include "runtime/store/sql_core.h"
#include "runtime/store/sqlite_dialect.h"

namespace dt {
namespace {

// The names that open a line of the map (three spaces in; deeper lines go on the one above).
std::set<std::string> mapped_names(const std::string& header) {
  std::ifstream in(std::string(DIGTALLY_SOURCE_DIR) + "/src/runtime/store/" + header);
  EXPECT_TRUE(in) << header;
  std::set<std::string> names;
  const std::regex entry(R"re(^//   "?([A-Za-z_][A-Za-z0-9_]*)"?[ (].*)re");
  for (std::string line; std::getline(in, line) && line.rfind("#include", 0) != 0;) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) names.insert(m[1]);
  }
  return names;
}

struct MapCase {
  const char* header;
  const char* table;  // the record table of FINDS.DAT
};

template <class Dialect>
void check_map(const MapCase& c) {
  const Dialect dialect(FINDS_DAT);
  const SqlCore core(FINDS_DAT, dialect);
  std::set<std::string> made{c.table};
  std::set<std::string> tables{c.table};
  for (const SchemaObject& o : core.objects()) {
    made.insert(o.name);
    if (o.kind == SchemaObject::Table) tables.insert(o.name);
  }
  const std::set<std::string> mapped = mapped_names(c.header);
  for (const std::string& name : mapped)
    EXPECT_TRUE(made.count(name)) << c.header << " maps " << name << ", which no file has";
  for (const std::string& name : tables) EXPECT_TRUE(mapped.count(name)) << c.header << " leaves out " << name;
}

TEST(SchemaMap, EachDialectsMapNamesWhatItsFilesHold) {
  check_map<SqliteDialect>({"sqlite_dialect.h", "FIN"});
  check_map<PgDialect>({"pg_dialect.h", "FINDS"});
}

}  // namespace
}  // namespace dt
