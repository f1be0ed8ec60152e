// Any bytes as an import file through the CSV reader; every record read is written back with
// the writer's quoting and must read back as the same fields on the same number of lines.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/csv_io.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

struct Read {
  std::vector<std::vector<std::string>> records;
  std::vector<long> lines;
  bool failed = false;
};

Read read_all(std::string_view bytes) {
  Read r;
  std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!f) return r;  // fmemopen refuses an empty buffer on some libcs
  cli::CsvReader reader;
  const auto error = reader.read(f, [&](std::span<const std::string> fields, long line) {
    r.records.emplace_back(fields.begin(), fields.end());
    r.lines.push_back(line);
    return true;
  });
  std::fclose(f);
  r.failed = error.has_value();
  if (error) fuzz_check(error->line >= 1 && !error->what.empty(), "a CSV error names its line and cause");
  return r;
}

}  // namespace

void csv_reader(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const Read first = read_all(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 1; i < first.lines.size(); ++i)
    // Not strictly later: a lone CR ends a record but the reader counts lines by LF.
    fuzz_check(first.lines[i] >= first.lines[i - 1], "no record starts before the one ahead of it");
  if (first.failed || first.records.empty()) return;
  std::string again;
  for (const auto& rec : first.records) {
    std::string line;
    for (std::size_t i = 0; i < rec.size(); ++i) {
      if (i > 0) line += ',';
      cli::append_csv_field(line, rec[i]);
    }
    again += line + "\r\n";
  }
  const Read second = read_all(again);
  fuzz_check(!second.failed, "what the writer quoted reads back");
  // A record of one empty field is a blank line, which the reader passes over.
  std::vector<std::vector<std::string>> kept;
  for (const auto& rec : first.records)
    if (!(rec.size() == 1 && rec[0].empty())) kept.push_back(rec);
  fuzz_check(second.records == kept, "the fields read back as they were written");
}

}  // namespace dt::fuzz
