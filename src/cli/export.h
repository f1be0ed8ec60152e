#pragma once
// `digtally export`: one record file as CSV, or the name book as vCards.
#include <cstdio>

#include "cli/columns.h"
#include "data/app_context.h"

namespace dt::cli {

// Every record of the file in the key's order (those the key leaves out, all of their key
// fields empty, come last in record-number order). `spreadsheet_safe` guards the texts a
// spreadsheet would run as formulas (guard_formula). Returns the exit status.
int export_csv(AppContext& ctx, const CsvFile& file, const KeyDef& key, std::FILE* out, std::FILE* err,
               bool spreadsheet_safe = false);

// The name book as vCard 3.0, one card per name, in name order.
int export_vcard(AppContext& ctx, std::FILE* out, std::FILE* err);

}  // namespace dt::cli
