#pragma once
// `digtally export`: one record file as CSV, or the name book as vCards.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/columns.h"
#include "cli/find_filter.h"
#include "data/app_context.h"

namespace dt::cli {

// Every record of the file in the key's order (those the key leaves out, all of their key
// fields empty, come last in record-number order). `spreadsheet_safe` guards the texts a
// spreadsheet would run as formulas (guard_formula). Returns the exit status.
// `filter` (the finds only) keeps the finds of a range of days or of one location.
int export_csv(AppContext& ctx, const CsvFile& file, const KeyDef& key, std::FILE* out, std::FILE* err,
               bool spreadsheet_safe = false, const FindFilter* filter = nullptr);

// The CSV text of a file's records: the header row of the column names, and each record as
// one row (RFC 4180, CRLF), the form import reads back.
class CsvRecords {
 public:
  CsvRecords(const CsvFile& file, bool spreadsheet_safe);
  std::string header() const;
  const std::string& line(const Row& row);  // valid until the next call

 private:
  const CsvFile& file_;
  bool safe_;
  std::vector<int> fields_;
  int fixed_by_ = -1;  // with position columns: the field that tells whether a find has one
  std::string line_, text_;
};

struct VcardOptions {
  // Lines over 75 octets folded as RFC 6350 says; off for abook, which reads a folded line
  // as ending at the fold.
  bool fold = true;
};

// The name book as vCard 3.0, one card per name, in name order; each card's UID is made from
// the file and the record number, so it stays the same across exports.
int export_vcard(AppContext& ctx, std::FILE* out, std::FILE* err, const VcardOptions& options = {});

// The end of an export: the file closed, then a write fault (`written` false, or the flush
// failing) or the store's `code` named on err; the exit status.
int end_export(RecordFile& rf, bool written, int code, std::FILE* out, std::FILE* err);

// Every record in key order, then the ones the key leaves out; `each` gets its row (false
// stops with kIoError). The file open. Returns the store's code (0 when every record was
// visited).
int each_record(AppContext& ctx, const FileDef& def, const KeyDef& key, std::FILE* err, const char* label,
                const std::function<bool(const Row&)>& each, const FindFilter* filter = nullptr);

}  // namespace dt::cli
