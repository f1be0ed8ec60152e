#pragma once
// Report operations: open, print a section, close. A section is the exact byte image of its
// printed lines (CR, LF, FF included) with fields overlaid at fixed offsets; it occupies as
// many lines as it has LF bytes. The page rules live here and nowhere else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/print/printer_sink.h"

namespace dt {

struct Overlay {
  std::size_t offset;  // into the image
  std::size_t width;
  int source;  // what fills it; meaning is the caller's
};

struct Section {
  std::string image;
  std::vector<Overlay> fields;
  int lines = 0;  // LF bytes in the image

  bool empty() const { return image.empty(); }
};

// Builds a section line by line: text and fields at 1-based columns over spaces, then the
// control bytes that end the line.
class SectionBuilder {
 public:
  SectionBuilder& text(int column, std::string_view s);
  SectionBuilder& field(int column, int width, int source);
  // Pads the current line with spaces to `width` characters.
  SectionBuilder& width(int width);
  // Ends the current line with these bytes (CR, LF, FF); the next text starts a new line.
  SectionBuilder& end(std::string_view controls);
  Section build();

 private:
  void reach(std::size_t n);
  Section section_;
  std::size_t line_start_ = 0;
};

// Fills the fields of a section as it is printed.
class FieldSource {
 public:
  virtual ~FieldSource() = default;
  // Writes exactly `width` bytes at `dest`.
  virtual void fill(int source, char* dest, std::size_t width) = 0;
};

struct ReportLayout {
  int body_length = 0;               // lines between page heading and page footer
  const Section* heading = nullptr;  // null: none
  const Section* footer = nullptr;   // null: none, and no feed to a footer line either
};

class Report {
 public:
  // `page` and `line` are the shared page and line counters; they keep their values after
  // the report ends.
  Report(const ReportLayout& layout, PrinterSink& sink, std::int32_t& page, std::int16_t& line,
         FieldSource* fields = nullptr);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void open();
  void print(const Section& section);
  void close();
  bool is_open() const { return open_; }
  int body_used() const { return body_used_; }

 private:
  void heading();
  void footer();
  void write(const Section& section);

  ReportLayout layout_;
  PrinterSink& sink_;
  std::int32_t& page_;
  std::int16_t& line_;
  FieldSource* fields_;
  std::string scratch_;
  int body_used_ = 0;
  bool open_ = false;
};

}  // namespace dt
