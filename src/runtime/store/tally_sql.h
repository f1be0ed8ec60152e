#pragma once
// The kept tallies as SQL: one table of (tally, group, count, kept sums) and triggers that add
// and take away what each write changed, in the write's own transaction. Only built-in SQL in
// the triggers, so the plain shells can write the files. What the engines do differently (row
// or statement triggers, the month of a day number) each dialect writes in its own subclass,
// made by SqlDialect::tallies().
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

class SqlDialect;

struct TallyObject {
  std::string name;  // as the catalogue names it
  bool table;        // else a trigger (with its function on PostgreSQL)
  std::string sql;   // the defining statements
};

class TallySql {
 public:
  TallySql(const SqlDialect& dialect, const FileDef& def) : d_(dialect), def_(def) {}
  TallySql(const TallySql&) = delete;
  TallySql& operator=(const TallySql&) = delete;
  virtual ~TallySql() = default;

  std::string table_name() const;            // catalogue name of the tally table
  std::vector<TallyObject> objects() const;  // tables first, then the triggers
  std::vector<std::string> fill() const;     // one GROUP BY pass per tally
  // Group, count and sums of tally t in group order.
  std::string select(std::size_t t) const;
  // The group of tally t for a row, the row's columns qualified by `qual` ("NEW.", "").
  std::string group(std::size_t t, const std::string& qual) const;

 protected:
  enum When { Insert, Delete, Update };
  // year * 100 + month of the day number `day`, known to lie in the engines' date range
  virtual std::string month(const std::string& day) const = 0;
  // What the trigger after `when` does for tally t, and the trigger itself around `body`.
  virtual std::string change_sql(std::size_t t, When when) const = 0;
  virtual std::string trigger_sql(const std::string& name, When when, const std::string& body) const = 0;

  std::string col(int f) const;
  std::string rel() const;  // the tally table as statements name it
  bool text_group(std::size_t t) const;
  // The (number, text) pair of a row's group: the unused half is 0 or ''.
  std::string group_pair(std::size_t t, const std::string& qual) const;

  const SqlDialect& d_;
  const FileDef& def_;
};

}  // namespace dt
