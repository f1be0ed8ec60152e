#include "cli/export.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "cli/csv_io.h"
#include "cli/exit_status.h"
#include "cli/find_filter.h"
#include "cli/progress.h"
#include "cli/station.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

constexpr long long kLargeExport = 50000;  // records: a bar from here

}  // namespace

namespace {

// One pass over a file in the order it was set to, from the first: the records `wanted` takes
// (all, without it) go to `each`, counted on the bar.
struct RecordWalk {
  RecordFile& file;
  void* buffer;
  const FileDef& def;
  Store& store;
  const std::function<bool(const Row&)>& each;
  Progress& bar;
  long long seen = 0;
  Row row;

  int run(const std::function<bool(const Row&)>& wanted = {}) {
    for (;;) {
      file.next();
      if (store.errorcode() == kRecordNotAvailable) return kOk;
      if (store.errorcode() != kOk) return store.errorcode();
      row_from_buffer(def, buffer, row);
      if (wanted && !wanted(row)) continue;
      if (!each(row)) return kIoError;
      bar.update(++seen);
    }
  }
};

}  // namespace

int end_export(RecordFile& rf, bool written, int code, std::FILE* out, std::FILE* err) {
  rf.close();
  if (!written || std::fflush(out) != 0) {
    print_messagef(err, "digtally export: cannot write the output: %s", std::strerror(errno));
    return kStoreFailed;
  }
  if (code != kOk) {
    report_store_error(err, "export", rf, code);
    return kStoreFailed;
  }
  return kDone;
}

int each_record(AppContext& ctx, const FileDef& def, const KeyDef& key, std::FILE* err, const char* label,
                const std::function<bool(const Row&)>& each, const FindFilter* filter) {
  auto [file, buffer] = bound_file(ctx, def);
  Store& store = ctx.store;
  const Totals all = file.totals({});
  if (store.errorcode() != kOk) return store.errorcode();
  Progress bar(err, label, all.count, kLargeExport);
  RecordWalk walk{file, buffer, def, store, each, bar, 0, {}};
  if (filter && filter->any()) {
    // Finds with no date or location never match, so the ones the key leaves out are not wanted.
    FindPass pass(store, ctx.FINDS, ctx.FIN, *filter, key);
    while (pass.next()) {
      row_from_buffer(def, buffer, walk.row);
      if (!each(walk.row)) return kIoError;
      bar.update(++walk.seen);
    }
    file.end_pass();
    return pass.code();
  }
  file.set(key);
  int code = walk.run();
  // The records the key leaves out (every key field empty) come last, in record-number order.
  if (code == kOk && walk.seen < all.count) {
    file.set_by_number();
    code = walk.run([&](const Row& row) { return key_empty(def, key, row); });
  }
  if (code != kOk) return code;
  file.end_pass();
  return kOk;
}

namespace {

// True means only that the stream took the bytes; they may still be buffered, so the exporters
// flush before they report success.
bool write_line(std::FILE* out, const std::string& line) {
  return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

}  // namespace

CsvRecords::CsvRecords(const CsvFile& file, bool spreadsheet_safe) : file_(file), safe_(spreadsheet_safe) {
  for (const ColumnDef& c : file.columns) {
    fields_.push_back(file.def->field_index(c.label));
    if (is_position_column(c)) fixed_by_ = file.def->field_index("FIXED_BY");
  }
}

std::string CsvRecords::header() const {
  std::string line;
  for (const ColumnDef& c : file_.columns) {
    if (!line.empty()) line += ',';
    line += c.label;
  }
  return line + "\r\n";
}

const std::string& CsvRecords::line(const Row& row) {
  line_.clear();
  // A find without a position has empty position columns, not a point off Africa at 0, 0.
  const bool placed =
      fixed_by_ >= 0 && row[static_cast<std::size_t>(fixed_by_)].text.find_first_not_of(' ') != std::string::npos;
  for (std::size_t i = 0; i < file_.columns.size(); ++i) {
    text_.clear();
    if (placed || !is_position_column(file_.columns[i]))
      export_field(file_.columns[i], row[static_cast<std::size_t>(fields_[i])], text_);
    if (safe_ && is_text_column(file_.columns[i])) guard_formula(text_);
    if (i) line_ += ',';
    // A lone empty field would make an empty line, which CSV readers pass over.
    if (text_.empty() && file_.columns.size() == 1) line_ += "\"\"";
    else append_csv_field(line_, text_);
  }
  line_ += "\r\n";
  return line_;
}

int export_csv(AppContext& ctx, const CsvFile& file, const KeyDef& key, std::FILE* out, std::FILE* err,
               bool spreadsheet_safe, const FindFilter* filter) {
  const FileDef& def = *file.def;
  RecordFile& rf = bound_file(ctx, def).file;
  if (const int code = open_shared(ctx, rf, false); code != kOk) {
    report_store_error(err, "export", rf, code);
    return kStoreFailed;
  }
  CsvRecords records(file, spreadsheet_safe);
  bool written = write_line(out, records.header());
  const int code = each_record(
      ctx, def, key, err, ("Exporting " + std::string(def.name)).c_str(),
      [&](const Row& row) { return written = write_line(out, records.line(row)); }, filter);
  return end_export(rf, written, code, out, err);
}

}  // namespace dt::cli
