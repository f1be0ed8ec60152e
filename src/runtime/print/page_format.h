#pragma once
// The form a printer job takes on its way out. `prn` is the report's own bytes (code page 437
// with CR, LF and FF), for a raw queue or a dot-matrix printer; `text` the same pages in UTF-8,
// one line a line and a form feed after each page, for an ordinary spooler queue; `pdf` one
// PDF page per report page. Text and PDF come from reading the bytes as a printer would.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dt {

inline constexpr const char* kPrinterFormatVariable = "DIGTALLY_PRINTER_FORMAT";

enum class PrintFormat { Prn, Text, Pdf };
enum class Paper { A4, Letter };

// "prn", "text", "pdf"; nullopt for anything else.
std::optional<PrintFormat> parse_print_format(std::string_view name);
std::string_view format_name(PrintFormat f);
// "a4", "letter"; nullopt for anything else.
std::optional<Paper> parse_paper(std::string_view name);
// The system's paper as libpaper says (PAPERSIZE, PAPERCONF, /etc/papersize, then its own
// default): letter sizes give Letter, the rest A4.
Paper system_paper();

// What a document made of the job is called, and on what paper.
struct DocumentInfo {
  std::string title;
  Paper paper = Paper::A4;
};

// A page as the printer would have it: its lines in UTF-8, trailing blanks cut, empty
// lines at the end of the page left out.
struct PrintedPage {
  std::vector<std::string> lines;
};

// Reads the printer's bytes as a line printer does: CR back to the first column, LF one line
// down (same column), FF to the next page, a page full at 66 lines; a character printed over
// another replaces it.
class PageReader {
 public:
  static constexpr int kPageLines = 66;
  explicit PageReader(std::function<void(const PrintedPage&)> on_page) : on_page_(std::move(on_page)) {}
  void feed(std::string_view bytes);
  // The last page, when anything was printed on it.
  void finish();

 private:
  void end_page();
  std::function<void(const PrintedPage&)> on_page_;
  std::vector<std::u32string> lines_;
  std::size_t line_ = 0, column_ = 0;
  bool marked_ = false;  // anything printed on the page
};

// Turns the job's bytes into the bytes that leave for the destination.
class OutputFilter {
 public:
  virtual ~OutputFilter() = default;
  // Appends to `out` what `bytes` make so far.
  virtual void feed(std::string_view bytes, std::string& out) = 0;
  // The end of the job: the rest.
  virtual void finish(std::string& out) = 0;
  // Why the form cannot be made (a font missing); empty when all is well.
  virtual std::string failure() const { return {}; }
};

// Null for prn: the bytes go as they are.
std::unique_ptr<OutputFilter> make_output_filter(PrintFormat format, const DocumentInfo& info);

// The text form of one page: its lines, each ended by LF, then FF.
void append_text_page(const PrintedPage& page, std::string& out);

}  // namespace dt
