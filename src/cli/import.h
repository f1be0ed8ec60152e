#pragma once
// `digtally import`: CSV rows added to one record file, every row checked before any is kept.
#include <cstdio>
#include <string>

#include "cli/columns.h"
#include "cli/csv_io.h"
#include "data/app_context.h"

namespace dt::cli {

struct ImportOptions {
  // Take off the ' that export's --spreadsheet-safe put before a text (unguard_formula).
  bool spreadsheet_safe = false;
  bool decimal_comma = false;   // "," is the decimal mark, "." and blanks group thousands
  bool ignore_unknown = false;  // columns not of the file are left out (and named) instead of refused
  DateOrder dates = DateOrder::Mdy;
  CsvOptions csv;          // delimiter and character set
  std::int32_t today = 0;  // the day two-digit years are read against; 0: the system's date
  // Input of this many bytes or more, adding at least a quarter of what the file holds, goes
  // in on the bulk path: the file's text index, tallies and totals made once at the end.
  long long bulk_from = 4LL << 20;
};

// Reads the CSV file at path ("-": standard input) into the file. Any refused row, or a
// file that is not CSV, keeps nothing and returns 1; a store failure keeps nothing and
// returns 3. Finds add the locations, items, detectors and depths their lookup files lack;
// on the files those are committed first, then the records in one transaction; on a
// database all of it is one transaction.
int import_csv(AppContext& ctx, const CsvFile& file, const std::string& path, std::FILE* out, std::FILE* err,
               const ImportOptions& options = {});

}  // namespace dt::cli
