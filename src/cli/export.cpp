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

// Every record in key order, then the ones the key leaves out; `each` gets its row. Returns
// the store's code (0 when every record was visited).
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

bool write_line(std::FILE* out, const std::string& line) {
  return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

// ---- vCard 3.0 ----

// Text value escaping: backslash, comma, semicolon and line breaks.
void vcard_escape(std::string_view s, std::string& out) {
  for (char c : s) {
    if (c == '\\' || c == ',' || c == ';') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c != '\r') out += c;
  }
}

// Lines are not folded: folding is only advised, and abook reads a folded line as ending at
// the fold.
void vcard_line(std::string& card, const std::string& line) {
  card += line;
  card += "\r\n";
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

int export_vcard(AppContext& ctx, std::FILE* out, std::FILE* err) {
  const FileDef& def = NAME_DAT;
  RecordFile& rf = ctx.NAME;
  if (const int code = open_shared(ctx, rf, false); code != kOk) {
    report_store_error(err, "export", rf, code);
    return kStoreFailed;
  }
  const CsvFile& names = *csv_file("names");
  auto col = [&](const char* label) -> const ColumnDef& {
    for (const ColumnDef& c : names.columns)
      if (std::string_view(c.label) == label) return c;
    return names.columns.front();
  };
  auto value = [&](const Row& row, const char* label) {
    const int f = def.field_index(label);
    std::string t;
    export_field(col(label), row[static_cast<std::size_t>(f)], t);
    return t;
  };
  auto esc = [](const std::string& s) {
    std::string o;
    vcard_escape(s, o);
    return o;
  };
  bool written = true;
  std::string card;
  const int code = each_record(ctx, def, NAM_NAME, err, "Exporting NAME.DAT", [&](const Row& row) {
    const std::string last = value(row, "LNAME"), first = value(row, "FNAME");
    card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    vcard_line(card, "N:" + esc(last) + ";" + esc(first) + ";;;");
    vcard_line(card, "FN:" + esc(first.empty() || last.empty() ? first + last : first + " " + last));
    const std::string street = value(row, "ADDRESS"), city = value(row, "CITY"), state = value(row, "STATE"),
                      zip = value(row, "ZIPCODE");
    if (!(street + city + state + zip).empty())
      vcard_line(card, "ADR;TYPE=HOME:;;" + esc(street) + ";" + esc(city) + ";" + esc(state) + ";" + esc(zip) + ";");
    if (const std::string tel = value(row, "PHONE"); !tel.empty()) vcard_line(card, "TEL;TYPE=HOME,VOICE:" + tel);
    if (const std::string note = value(row, "COMMENTS"); !note.empty()) vcard_line(card, "NOTE:" + esc(note));
    card += "END:VCARD\r\n";
    return written = write_line(out, card);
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
