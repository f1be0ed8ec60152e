#include "cli/csv_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "runtime/iconv/to_utf8.h"

namespace dt::cli {
namespace {

// No record of the six files comes near this; a longer field is a quote left open.
constexpr std::size_t kMaxField = 1 << 20;
constexpr std::size_t kBlock = 1 << 16;

// libcsv would trim blanks around unquoted fields; they are part of the field.
int no_space(unsigned char) { return 0; }

bool usable_delimiter(char c) { return c == '\t' || (c > ' ' && c < 0x7F && c != '"'); }

// "sep=;" (Excel's first line naming the delimiter): the delimiter, or 0 when it is not one.
char sep_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() != 5 || !usable_delimiter(line[4])) return 0;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != "sep="[i]) return 0;
  return line[4];
}

// The one of comma, semicolon and tab the header row has most of outside quotes; a comma when
// it has none, or as many of another.
char sniffed(std::string_view header) {
  constexpr char kCandidates[] = {',', ';', '\t'};
  std::size_t counts[std::size(kCandidates)] = {};
  bool quoted = false;
  for (char c : header) {
    if (c == '"') quoted = !quoted;
    for (std::size_t k = 0; k < std::size(kCandidates); ++k)
      if (!quoted && c == kCandidates[k]) ++counts[k];
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < std::size(kCandidates); ++k)
    if (counts[k] > counts[best]) best = k;
  return kCandidates[best];
}

}  // namespace

CsvReader::CsvReader(CsvOptions options) : options_(std::move(options)) {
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

// The character set from the byte order mark when none was named, and its converter.
std::optional<CsvError> CsvReader::start(const char*& p, std::size_t& n) {
  std::string charset = options_.charset;
  if (charset.empty()) {
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, n -= 3;
    else if (n >= 2 && std::memcmp(p, "\xFF\xFE", 2) == 0) p += 2, n -= 2, charset = "UTF-16LE";
    else if (n >= 2 && std::memcmp(p, "\xFE\xFF", 2) == 0) p += 2, n -= 2, charset = "UTF-16BE";
  }
  if (charset.empty()) return std::nullopt;
  decode_ = std::make_unique<ToUtf8>(charset.c_str());
  if (!decode_->ok()) return CsvError{1, "cannot convert text of " + charset + " on this system"};
  return std::nullopt;
}

// Until the header row is whole the text is kept, so the delimiter can be read from it.
std::optional<CsvError> CsvReader::take(const char* p, std::size_t n, bool last) {
  std::optional<ToUtf8::Fault> fault;
  if (decode_) {
    text_.clear();
    fault = decode_->convert(p, n, text_, last);
    p = text_.data();
    n = text_.size();
  }
  if (head_done_) {
    if (auto e = feed(p, n)) return e;
  } else {
    head_.append(p, n);
    const std::size_t eol = head_.find('\n');
    const bool sep = eol != std::string::npos && sep_line(std::string_view(head_).substr(0, eol)) != 0;
    const std::size_t header_end = sep ? head_.find('\n', eol + 1) : eol;
    if (header_end != std::string::npos || last || fault || head_.size() > kMaxField)
      if (auto e = head_done()) return e;
  }
  // The text before a fault went in, so the line is the one that holds it.
  if (fault && !stop_) return CsvError{line_, fault->what};
  return std::nullopt;
}

std::optional<CsvError> CsvReader::head_done() {
  head_done_ = true;
  std::string_view h = head_;
  const std::size_t eol = h.find('\n');
  const char sep = sep_line(h.substr(0, eol));
  if (sep) {
    h.remove_prefix(eol == std::string_view::npos ? h.size() : eol + 1);
    line_ = 2;
  }
  delimiter_ = options_.delimiter ? options_.delimiter : sep ? sep : sniffed(h.substr(0, h.find('\n')));
  csv_set_delim(&parser_, static_cast<unsigned char>(delimiter_));
  auto e = feed(h.data(), h.size());
  std::string().swap(head_);
  return e;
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
    if (first)
      if (auto e = start(p, n)) return e;
    if (auto e = take(p, n, false)) return e;
    if (stop_) return std::nullopt;
    if (on_progress) on_progress(total);
  }
  if (std::ferror(in)) return CsvError{line_, std::string("cannot read the file: ") + std::strerror(errno)};
  if (auto e = take(nullptr, 0, true)) return e;
  if (stop_) return std::nullopt;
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
