#pragma once
// CSV through libcsv: a streaming reader that tells on which line of the file each record
// starts, and the quoting of one field for writing.
#include <csv.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dt {
class ToUtf8;
}

namespace dt::cli {

struct CsvOptions {
  // 0: from the file. A first line "sep=;" (as Excel writes it) names it; else the header row
  // has it: the most of comma, semicolon and tab outside quotes, a comma when none.
  char delimiter = 0;
  // iconv's name of the file's character set; empty: UTF-8, or UTF-16 by its byte order mark.
  std::string charset;
};

struct CsvError {
  long line;  // where the record that failed starts
  std::string what;
};

class CsvReader {
 public:
  // Each record with the line it starts on; return false to stop reading.
  using OnRecord = std::function<bool(std::span<const std::string> fields, long line)>;
  // Told the bytes read so far after each block.
  using OnProgress = std::function<void(long long bytes)>;

  explicit CsvReader(CsvOptions options = {});
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads `in` to its end, in UTF-8 (a byte order mark at the start is passed over). Unbalanced
  // quotes, a field longer than any record holds, bytes not of the character set, or a read
  // error end it with an error.
  std::optional<CsvError> read(std::FILE* in, const OnRecord& on_record, const OnProgress& on_progress = {});

  char delimiter() const { return delimiter_; }  // the one read with, once the header is in

 private:
  std::optional<CsvError> feed(const char* p, std::size_t n);
  std::optional<CsvError> take(const char* p, std::size_t n, bool last);
  std::optional<CsvError> start(const char*& p, std::size_t& n);
  std::optional<CsvError> head_done();
  static void field_done(void* data, std::size_t len, void* self);
  static void record_done(int terminator, void* self);

  csv_parser parser_{};
  std::vector<std::string> fields_;
  std::size_t used_ = 0;    // fields_ entries of the current record
  long line_ = 1;           // line being fed
  long start_ = 1;          // line the current record started on
  bool line_start_ = true;  // the next byte fed starts a line
  bool stop_ = false;
  const OnRecord* on_record_ = nullptr;
  CsvOptions options_;
  char delimiter_ = ',';
  std::unique_ptr<ToUtf8> decode_;  // none for UTF-8
  std::string text_;                // decoded block
  std::string head_;                // the start of the file, until the header row is whole
  bool head_done_ = false;
};

// Appends one field: as it is when it needs no quotes, else quoted with its quotes doubled.
void append_csv_field(std::string& line, const std::string& field);

}  // namespace dt::cli
