#include "cli/csv_io.h"

#include <cerrno>
#include <cstring>

namespace dt::cli {
namespace {

// No record of the six files comes near this; a longer field is a quote left open.
constexpr std::size_t kMaxField = 1 << 20;
constexpr std::size_t kBlock = 1 << 16;

// libcsv would trim blanks around unquoted fields; they are part of the field.
int no_space(unsigned char) { return 0; }

}  // namespace

CsvReader::CsvReader() {
  csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_space_func(&parser_, no_space);
}

CsvReader::~CsvReader() { csv_free(&parser_); }

void CsvReader::field_done(void* data, std::size_t len, void* self) {
  auto& r = *static_cast<CsvReader*>(self);
  if (r.used_ == r.fields_.size()) r.fields_.emplace_back();
  r.fields_[r.used_++].assign(static_cast<const char*>(data), len);
}

void CsvReader::record_done(int, void* self) {
  auto& r = *static_cast<CsvReader*>(self);
  if (r.stop_) return;
  const std::size_t used = r.used_;
  r.used_ = 0;
  if (!(*r.on_record_)(std::span<const std::string>(r.fields_.data(), used), r.start_)) r.stop_ = true;
}

// Fed a line at a time, so each record's first line is known: the parser is between records
// exactly when a line starts with nothing of a record pending.
std::optional<CsvError> CsvReader::feed(const char* p, std::size_t n) {
  while (n > 0 && !stop_) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', n));
    const std::size_t len = eol ? static_cast<std::size_t>(eol - p) + 1 : n;
    if (line_start_ && parser_.pstate == 0 && parser_.entry_pos == 0) start_ = line_;
    if (csv_parse(&parser_, p, len, field_done, record_done, this) != len) return CsvError{start_, "unbalanced quotes"};
    if (parser_.entry_pos > kMaxField)
      return CsvError{start_, "a field longer than any record holds (a quote left open?)"};
    line_start_ = eol != nullptr;
    if (eol) ++line_;
    p += len;
    n -= len;
  }
  return std::nullopt;
}

std::optional<CsvError> CsvReader::read(std::FILE* in, const OnRecord& on_record, const OnProgress& on_progress) {
  on_record_ = &on_record;
  std::vector<char> block(kBlock);
  long long total = 0;
  for (bool first = true;; first = false) {
    std::size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n == 0) break;
    total += static_cast<long long>(n);
    const char* p = block.data();
    if (first && n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, n -= 3;
    if (auto e = feed(p, n)) return e;
    if (stop_) return std::nullopt;
    if (on_progress) on_progress(total);
  }
  if (std::ferror(in)) return CsvError{line_, std::string("cannot read the file: ") + std::strerror(errno)};
  if (csv_fini(&parser_, field_done, record_done, this) != 0) return CsvError{start_, "unbalanced quotes"};
  return std::nullopt;
}

void append_csv_field(std::string& line, const std::string& field) {
  const bool plain = !field.empty() && field.find_first_of(",\"\r\n") == std::string::npos && field.front() != ' ' &&
                     field.back() != ' ';
  if (plain || field.empty()) {
    line += field;
    return;
  }
  const std::size_t at = line.size();
  line.resize(at + field.size() * 2 + 2);
  const std::size_t n = csv_write(line.data() + at, line.size() - at, field.data(), field.size());
  line.resize(at + n);
}

}  // namespace dt::cli
