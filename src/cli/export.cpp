#include "cli/export.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "cli/csv_io.h"
#include "cli/exit_status.h"
#include "cli/progress.h"
#include "cli/station.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

constexpr long long kLargeExport = 50000;  // records: a bar from here

}  // namespace

int each_record(AppContext& ctx, const FileDef& def, const KeyDef& key, std::FILE* err, const char* label,
                const std::function<bool(const Row&)>& each) {
  auto [file, buffer] = bound_file(ctx, def);
  Store& store = ctx.store;
  const Totals all = file.totals({});
  if (store.errorcode() != kOk) return store.errorcode();
  Progress bar(err, label, all.count, kLargeExport);
  Row row;
  long long seen = 0;
  file.set(key);
  for (;;) {
    file.next();
    if (store.errorcode() == kRecordNotAvailable) break;
    if (store.errorcode() != kOk) return store.errorcode();
    row_from_buffer(def, buffer, row);
    if (!each(row)) return kIoError;
    bar.update(++seen);
  }
  if (seen < all.count) {
    file.set_by_number();
    for (;;) {
      file.next();
      if (store.errorcode() == kRecordNotAvailable) break;
      if (store.errorcode() != kOk) return store.errorcode();
      row_from_buffer(def, buffer, row);
      if (!key_empty(def, key, row)) continue;
      if (!each(row)) return kIoError;
      bar.update(++seen);
    }
  }
  file.end_pass();
  return kOk;
}

namespace {

bool write_line(std::FILE* out, const std::string& line) {
  return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

}  // namespace

int export_csv(AppContext& ctx, const CsvFile& file, const KeyDef& key, std::FILE* out, std::FILE* err,
               bool spreadsheet_safe) {
  const FileDef& def = *file.def;
  RecordFile& rf = bound_file(ctx, def).file;
  if (const int code = open_shared(ctx, rf, false); code != kOk) {
    report_store_error(err, "export", rf, code);
    return kStoreFailed;
  }
  std::vector<int> fields;
  std::string line;
  for (const ColumnDef& c : file.columns) {
    fields.push_back(def.field_index(c.label));
    if (!line.empty()) line += ',';
    line += c.label;
  }
  line += "\r\n";
  bool written = write_line(out, line);
  std::string text;
  const int code = each_record(ctx, def, key, err, ("Exporting " + std::string(def.name)).c_str(), [&](const Row& row) {
    line.clear();
    for (std::size_t i = 0; i < file.columns.size(); ++i) {
      const auto f = static_cast<std::size_t>(fields[i]);
      text.clear();
      export_field(file.columns[i], row[f], text);
      if (spreadsheet_safe && is_text_column(file.columns[i])) guard_formula(text);
      if (i) line += ',';
      // A lone empty field would make an empty line, which CSV readers pass over.
      if (text.empty() && file.columns.size() == 1) line += "\"\"";
      else append_csv_field(line, text);
    }
    line += "\r\n";
    return written = write_line(out, line);
  });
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

}  // namespace dt::cli
