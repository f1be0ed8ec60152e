#pragma once
// The kept tallies as SQL, for both engines: one table of (tally, group, count, kept sums)
// and triggers that add and take away what each write changed, in the write's own
// transaction. Only built-in SQL in the triggers, so the plain shells can write the files.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

enum class TallyDialect { Sqlite, Postgres };

struct TallyObject {
  std::string name;  // as the catalogue names it
  bool table;        // else a trigger (with its function on PostgreSQL)
  std::string sql;   // the defining statements
};

class TallySql {
 public:
  // `name`: the tally table's catalogue name (its triggers add "_add", "_del", "_put");
  // `table`: the record table as statements name it; `ref` makes a statement's reference to a
  // catalogue name.
  TallySql(TallyDialect dialect, const FileDef& def, std::string name, std::string table,
           std::function<std::string(const std::string&)> ref);

  std::string table_name() const;            // catalogue name of the tally table
  std::vector<TallyObject> objects() const;  // tables first, then the triggers
  std::vector<std::string> fill() const;     // one GROUP BY pass per tally
  // Group, count and sums of tally t in group order.
  std::string select(std::size_t t) const;
  // The group of tally t for a row, the row's columns qualified by `qual` ("NEW.", "").
  std::string group(std::size_t t, const std::string& qual) const;

 private:
  std::string col(int f) const;
  std::string rel() const { return ref_(table_name()); }
  bool text_group(std::size_t t) const;
  std::string group_pair(std::size_t t, const std::string& qual) const;
  std::string add_sql(std::size_t t, const char* rows) const;
  std::string sub_sql(std::size_t t, const char* rows) const;

  TallyDialect dialect_;
  const FileDef& def_;
  std::string name_, table_;
  std::function<std::string(const std::string&)> ref_;
};

}  // namespace dt
