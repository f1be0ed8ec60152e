#pragma once
// `digtally import`: CSV rows added to one record file, every row checked before any is kept.
#include <cstdio>
#include <string>

#include "cli/columns.h"
#include "data/app_context.h"

namespace dt::cli {

// Reads the CSV file at path ("-": standard input) into the file. Any refused row, or a
// file that is not CSV, keeps nothing and returns 1; a store failure keeps nothing and
// returns 3. Finds add the locations, items, detectors and depths their lookup files lack;
// on the files those are committed first, then the records in one transaction; on a
// database all of it is one transaction. `spreadsheet_safe` takes off the ' that export's
// --spreadsheet-safe put before a text (unguard_formula).
int import_csv(AppContext& ctx, const CsvFile& file, const std::string& path, std::FILE* out, std::FILE* err,
               bool spreadsheet_safe = false);

}  // namespace dt::cli
