/*
 * Chooses the form and paper of a print job and, for the text and PDF forms, replays the printer's
 * bytes onto a page held in memory. PageReader keeps the head's position and the characters struck
 * so far, and passes each completed page to a callback. TextFilter is one such callback's owner,
 * appending pages to the caller's string. Bytes may be split between feed() calls at any point,
 * but finish() must follow the last one or an unended page is lost.
 */
#include "runtime/print/page_format.h"

#include <paper.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime/print/pdf_document.h"
#include "runtime/value/cp437.h"

namespace dt {

std::optional<PrintFormat> parse_print_format(std::string_view name) {
  if (name == "prn") return PrintFormat::Prn;
  if (name == "text") return PrintFormat::Text;
  if (name == "pdf") return PrintFormat::Pdf;
  return std::nullopt;
}

std::string_view format_name(PrintFormat f) {
  switch (f) {
    case PrintFormat::Prn: return "prn";
    case PrintFormat::Text: return "text";
    case PrintFormat::Pdf: return "pdf";
  }
  return "prn";
}

std::optional<Paper> parse_paper(std::string_view name) {
  if (name == "a4" || name == "A4") return Paper::A4;
  if (name == "letter" || name == "Letter") return Paper::Letter;
  return std::nullopt;
}

Paper system_paper() {
  paperinit();
  const char* name = systempapername();
  // The name is copied before it is freed, and a null becomes an empty string, which ends up as
  // A4.
  std::string n = name != nullptr ? name : "";
  std::free(const_cast<char*>(name));  // NOLINT(cppcoreguidelines-no-malloc): libpaper's own allocation
  paperdone();
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The North American sizes are all 8.5 inches wide: a letter page holds their lines.
  return n == "letter" || n == "legal" || n == "executive" || n == "halfletter" ? Paper::Letter : Paper::A4;
}

void PageReader::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r': column_ = 0; continue;
      case '\n':
        // The 66th line feed ends the page by itself, so a form feed straight after it finds
        // nothing marked and adds no page. The column is left alone even across pages; only a
        // carriage return resets it.
        if (++line_ >= kPageLines) end_page();
        continue;
      case '\f': end_page(); continue;
      case '\b':
        if (column_ > 0) --column_;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) continue;  // other controls move nothing on the paper
    if (lines_.size() <= line_) lines_.resize(line_ + 1);
    std::u32string& l = lines_[line_];
    if (l.size() <= column_) l.resize(column_ + 1, U' ');
    // A blank printed over a character leaves its ink.
    if (c != ' ') l[column_] = cp437_to_unicode(c);
    ++column_;
    // Spaces count as printing too: a sheet of blanks alone is passed on as a page with no lines.
    marked_ = true;
  }
}

void PageReader::end_page() {
  // A sheet with nothing printed on it (the feed before the first heading) is no page.
  PrintedPage page;
  std::size_t last = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::u32string& l = lines_[i];
    while (!l.empty() && l.back() == U' ') l.pop_back();
    // Remembers the last line with ink, so empty lines between printed ones survive and only those
    // at the end are dropped.
    if (!l.empty()) last = i + 1;
  }
  page.lines.reserve(last);
  for (std::size_t i = 0; i < last; ++i) {
    std::string s;
    for (const char32_t u : lines_[i]) append_utf8(s, u);
    page.lines.push_back(std::move(s));
  }
  if (marked_) on_page_(page);
  lines_.clear();
  line_ = 0;
  marked_ = false;
}

void PageReader::finish() {
  if (marked_) end_page();
}

void append_text_page(const PrintedPage& page, std::string& out) {
  for (const std::string& l : page.lines) {
    out += l;
    out += '\n';
  }
  out += '\f';
}

namespace {

class TextFilter final : public OutputFilter {
 public:
  // The callback holds `this` and writes through `out_`, so feed() and finish() must both set
  // `out_` before they touch the reader.
  TextFilter() : reader_([this](const PrintedPage& p) { append_text_page(p, *out_); }) {}
  void feed(std::string_view bytes, std::string& out) override {
    out_ = &out;
    reader_.feed(bytes);
  }
  void finish(std::string& out) override {
    out_ = &out;
    reader_.finish();
  }

 private:
  std::string* out_ = nullptr;
  PageReader reader_;
};

}  // namespace

std::unique_ptr<OutputFilter> make_output_filter(PrintFormat format, const DocumentInfo& info) {
  switch (format) {
    case PrintFormat::Prn: return nullptr;
    case PrintFormat::Text: return std::make_unique<TextFilter>();
    case PrintFormat::Pdf: return make_pdf_filter(info);
  }
  return nullptr;
}

}  // namespace dt
