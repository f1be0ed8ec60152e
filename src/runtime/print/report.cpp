/*
 * Turns sections into byte images and prints them through the sink, page by page. The builder pads
 * with spaces so text and fields land at their columns, and counts LF bytes to give a section its
 * height. Printing opens the report if needed, then compares that height with the body lines left;
 * a section that does not fit first brings the footer and the next heading. The page and line
 * counters belong to the caller and are updated as output is sent.
 */
#include "runtime/print/report.h"

#include <algorithm>

namespace dt {

void SectionBuilder::reach(std::size_t n) {
  const std::size_t have = section_.image.size() - line_start_;
  if (have < n) section_.image.append(n - have, ' ');
}

SectionBuilder& SectionBuilder::text(int column, std::string_view s) {
  // Columns must be 1 or more, as 0 would wrap to a huge offset. With "AB" at column 5 of an empty
  // line, the line grows to 6 bytes and the text starts at offset 4.
  const std::size_t at = static_cast<std::size_t>(column - 1);
  reach(at + s.size());
  section_.image.replace(line_start_ + at, s.size(), s);
  return *this;
}

SectionBuilder& SectionBuilder::field(int column, int width, int source) {
  const std::size_t at = static_cast<std::size_t>(column - 1);
  const std::size_t w = static_cast<std::size_t>(width);
  reach(at + w);
  // The offset counts from the start of the image, so it stays valid as later lines are added.
  section_.fields.push_back(Overlay{line_start_ + at, w, source});
  return *this;
}

SectionBuilder& SectionBuilder::width(int width) {
  reach(static_cast<std::size_t>(width));
  return *this;
}

SectionBuilder& SectionBuilder::end(std::string_view controls) {
  section_.image.append(controls);
  line_start_ = section_.image.size();
  return *this;
}

Section SectionBuilder::build() {
  section_.lines = static_cast<int>(std::count(section_.image.begin(), section_.image.end(), '\n'));
  Section out = std::move(section_);
  section_ = Section{};
  line_start_ = 0;
  return out;
}

Report::Report(const ReportLayout& layout, PrinterSink& sink, std::int32_t& page, std::int16_t& line,
               FieldSource* fields)
    : layout_(layout), sink_(sink), page_(page), line_(line), fields_(fields) {}

Report::~Report() = default;

void Report::write(const Section& section) {
  if (section.fields.empty() || fields_ == nullptr) {
    sink_.write(section.image);
    return;
  }
  // Fields are filled in a copy, which leaves the section's own image unchanged for its next
  // printing.
  scratch_ = section.image;
  for (const Overlay& f : section.fields) fields_->fill(f.source, scratch_.data() + f.offset, f.width);
  sink_.write(scratch_);
}

void Report::open() {
  if (open_) return;
  open_ = true;
  body_used_ = 0;
  // The sink passes bytes unchanged: there is no cooked mode to leave.
  line_ = 1;
  page_ = 0;
  heading();
}

void Report::heading() {
  ++page_;
  line_ = 1;
  int lines = 0;
  if (layout_.heading != nullptr) {
    write(*layout_.heading);
    lines = layout_.heading->lines;
  }
  line_ = static_cast<std::int16_t>(lines + 1);
  body_used_ = 0;
}

void Report::footer() {
  if (layout_.footer == nullptr) return;
  // With a body of 50 lines and 47 used, 3 line feeds bring the paper to the footer.
  const int fill = layout_.body_length - body_used_;
  std::string feed(1, '\r');
  feed.append(static_cast<std::size_t>(std::max(fill, 0)), '\n');
  sink_.write(feed);
  line_ = static_cast<std::int16_t>(line_ + fill);
  write(*layout_.footer);
  line_ = static_cast<std::int16_t>(line_ + layout_.footer->lines);
  // The sum is the body length plus the footer's lines, so after a footer of one line or more the
  // tests in print() and close() do not print it twice.
  body_used_ = fill + layout_.footer->lines + body_used_;
}

void Report::print(const Section& section) {
  if (!open_) open();
  const int n = section.lines;
  // With 50 body lines and 48 used, 2 more lines still fit; 3 start a new page.
  if (body_used_ + n > layout_.body_length) {
    if (body_used_ <= layout_.body_length) footer();
    heading();
  }
  write(section);
  line_ = static_cast<std::int16_t>(line_ + n);
  body_used_ += n;
}

void Report::close() {
  if (!open_) return;
  if (body_used_ <= layout_.body_length) footer();
  open_ = false;
}

}  // namespace dt
