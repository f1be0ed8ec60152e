// Any bytes as an import file through the CSV reader, with the delimiter and character set the
// first byte picks; every record read is written back with the writer's quoting and must read
// back as the same fields on the same number of lines. Text read through a converter (a
// character set named, or UTF-16 by its mark) is UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/csv_io.h"
#include "runtime/value/shown_text.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

struct Read {
  std::vector<std::vector<std::string>> records;
  std::vector<long> lines;
  bool failed = false;
};

constexpr char kDelimiters[] = {0, ',', ';', '\t'};
const char* const kCharsets[] = {"", "CP1252", "ISO-8859-1", "CP437"};

bool utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t u = 0;
    const std::size_t n = utf8_sequence(s, i, u);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

Read read_all(std::string_view bytes, const cli::CsvOptions& options) {
  Read r;
  std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!f) return r;  // fmemopen refuses an empty buffer on some libcs
  cli::CsvReader reader(options);
  const auto error = reader.read(f, [&](std::span<const std::string> fields, long line) {
    r.records.emplace_back(fields.begin(), fields.end());
    r.lines.push_back(line);
    return true;
  });
  std::fclose(f);
  r.failed = error.has_value();
  if (error) fuzz_check(error->line >= 1 && !error->what.empty(), "a CSV error names its line and cause");
  if (!r.records.empty()) fuzz_check(reader.delimiter() != 0, "the delimiter is known once a record is read");
  return r;
}

}  // namespace

void csv_reader(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  cli::CsvOptions options;
  options.delimiter = kDelimiters[data[0] & 3];
  options.charset = kCharsets[data[0] >> 2 & 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Read first = read_all(bytes, options);
  for (std::size_t i = 1; i < first.lines.size(); ++i)
    // Not strictly later: a lone CR ends a record but the reader counts lines by LF.
    fuzz_check(first.lines[i] >= first.lines[i - 1], "no record starts before the one ahead of it");
  const bool converted =
      !options.charset.empty() || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
  if (converted)
    for (const auto& rec : first.records)
      for (const std::string& field : rec) fuzz_check(utf8(field), "converted text is UTF-8");
  if (first.failed || first.records.empty()) return;
  // A byte order mark first, so that a field beginning with one (or with UTF-16's) stays its own.
  std::string again = "\xEF\xBB\xBF";
  for (std::size_t r = 0; r < first.records.size(); ++r) {
    const auto& rec = first.records[r];
    std::string line;
    for (std::size_t i = 0; i < rec.size(); ++i) {
      if (i > 0) line += ',';
      cli::append_csv_field(line, rec[i]);
    }
    // A first line "sep=," would read as Excel's line naming the delimiter: quoted, it is not.
    if (r == 0 && line.size() == 5 && (line[0] | 0x20) == 's' && (line[1] | 0x20) == 'e' && (line[2] | 0x20) == 'p' &&
        line[3] == '=')
      line = '"' + rec[0] + '"' + line.substr(rec[0].size());
    again += line + "\r\n";
  }
  cli::CsvOptions comma;
  comma.delimiter = ',';
  const Read second = read_all(again, comma);
  fuzz_check(!second.failed, "what the writer quoted reads back");
  // A record of one empty field is a blank line, which the reader passes over.
  std::vector<std::vector<std::string>> kept;
  for (const auto& rec : first.records)
    if (!(rec.size() == 1 && rec[0].empty())) kept.push_back(rec);
  fuzz_check(second.records == kept, "the fields read back as they were written");
}

}  // namespace dt::fuzz
