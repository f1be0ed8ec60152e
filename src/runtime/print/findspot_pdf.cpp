/*
 * Lays out two kinds of document, the findspot report and a sheet of labels, through one small
 * class that owns the cairo objects and gathers the PDF's bytes in memory. Both builders check
 * ok() first, place text and lines at positions in points measured from the top left, call page()
 * after each sheet and end with finish(), which hands over the bytes. Cairo's drawing state
 * (colour, line width, dash) lasts from one step to the next and across pages, so each step sets
 * what it depends on.
 */
#include "runtime/print/findspot_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/print/pdf_font.h"

namespace dt {
namespace {

constexpr double kMargin = 36.0;              // half an inch
constexpr double kAdvance = 1233.0 / 2048.0;  // the font's advance, in ems
constexpr double kFontSize = 8.0;
constexpr double kPitch = 10.5;  // points a line
constexpr double kMapSize = 260.0;

// One PDF being drawn: its surface, the font and the bytes made so far.
class Pdf {
 public:
  // A missing font ends the constructor early with `cr_` null and the reason in `why_`, which
  // finish() passes on. Cairo keeps `this` for its writes, so the object must stay where it is;
  // that is why copying is deleted below.
  Pdf(Paper paper, const std::string& title) : size_(paper_size(paper)) {
    face_ = monospace_face(why_);
    if (face_ == nullptr) return;
    surface_ = cairo_pdf_surface_create_for_stream(&Pdf::put, this, size_.width, size_.height);
    if (!title.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "DIGTALLY " DIGTALLY_VERSION);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, pdf_creation_date().c_str());
    cr_ = cairo_create(surface_);
    cairo_set_font_face(cr_, face_);
    cairo_set_font_size(cr_, kFontSize);
  }
  ~Pdf() {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (face_ != nullptr) cairo_font_face_destroy(face_);
  }
  Pdf(const Pdf&) = delete;
  Pdf& operator=(const Pdf&) = delete;

  // Tells only whether drawing can start. A cairo error met later shows in the surface's status,
  // which finish() reads.
  bool ok() const { return cr_ != nullptr; }
  cairo_t* cr() { return cr_; }
  PaperSize size() const { return size_; }

  // A line of text whose top is at `top`, in the font at `points`.
  void text(const std::string& line, double left, double top, double points = kFontSize) {
    if (line.empty()) return;
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_font_size(cr_, points);
    // Cairo places text by its baseline, so the ascent is added to the top: 8-point text with its
    // top at 36 has its baseline at 42.08.
    cairo_move_to(cr_, left, top + 0.76 * points);
    cairo_show_text(cr_, line.c_str());
    cairo_set_font_size(cr_, kFontSize);
  }
  void page() { cairo_show_page(cr_); }

  // The document; empty (and `why`) when cairo failed.
  std::string finish(std::string& why) {
    if (cr_ == nullptr) {
      why = why_;
      return {};
    }
    // The context goes before the surface is finished, and the null keeps the destructor from
    // releasing it again. After this ok() is false and a second finish() gives an empty string.
    cairo_destroy(cr_);
    cr_ = nullptr;
    // Finishing writes the rest of the document through put(), so `out_` is complete only after
    // this line.
    cairo_surface_finish(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      why = std::string("PDF not made: ") + cairo_status_to_string(cairo_surface_status(surface_));
      return {};
    }
    return std::move(out_);
  }

 private:
  static cairo_status_t put(void* self, const unsigned char* data, unsigned int length) {
    static_cast<Pdf*>(self)->out_.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }
  PaperSize size_;
  std::string why_, out_;
  cairo_font_face_t* face_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// The map in a square of `side` points at (x, y): a frame, the dots, a scale bar under the
// bottom left corner and a north arrow at the top right.
void draw_map(Pdf& pdf, const FindspotSheet& s, double x, double y, double side) {
  cairo_t* cr = pdf.cr();
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, x, y, side, side);
  cairo_stroke(cr);
  if (s.points.empty()) {
    pdf.text(s.no_map, x + 12, y + side / 2 - kPitch / 2);
    return;
  }
  // Points on paper per metre of ground: a 260-point square with `half_m` 130 gives 1. `half_m`
  // must be above zero once there are dots, and dots farther out than that land outside the frame,
  // as nothing clips them.
  const double per_m = side / (2 * s.half_m);
  cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
  for (const SheetPoint& p : s.points) {
    // Without a new sub-path cairo would join each circle to the one before with a line, and the
    // single fill below would colour the slivers between. North is subtracted because y grows down
    // the page.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side / 2 + p.east_m * per_m, y + side / 2 - p.north_m * per_m, 2.6, 0, 2 * M_PI);
  }
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Scale bar: a line with end ticks, its length under it.
  const double bar_m = scale_bar_m(2 * s.half_m), bar = bar_m * per_m;
  // Fourteen points above the lower edge leaves room inside the frame for the 7-point label under
  // the bar.
  const double bx = x + 10, by = y + side - 14;
  cairo_move_to(cr, bx, by - 4);
  cairo_line_to(cr, bx, by);
  cairo_line_to(cr, bx + bar, by);
  cairo_line_to(cr, bx + bar, by - 4);
  cairo_stroke(cr);
  pdf.text(length_text(bar_m), bx, by + 2, 7);
  // North arrow: a filled head over a shaft, N above.
  const double ax = x + side - 18, ay = y + 22;
  cairo_move_to(cr, ax, ay);
  cairo_line_to(cr, ax - 5, ay + 12);
  cairo_line_to(cr, ax + 5, ay + 12);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_move_to(cr, ax, ay + 12);
  cairo_line_to(cr, ax, ay + 26);
  cairo_stroke(cr);
  pdf.text("N", ax - 2.5, ay - 12, 9);
}

}  // namespace

double scale_bar_m(double across_m) {
  // The floor of 1 m keeps the result a whole number of metres, as length_text prints no decimals
  // below a kilometre. For 260 m across, a quarter is 65, the power is 10 and 5 times 10 fits, so
  // the bar is 50 m.
  const double want = std::max(across_m / 4, 1.0);
  const double power = std::pow(10.0, std::floor(std::log10(want)));
  for (const double step : {5.0, 2.0, 1.0})
    if (step * power <= want) return step * power;
  return power;
}

std::string length_text(double metres) {
  char b[32];
  // The choice is made before rounding, so 999.6 prints as "1000 m", while 1500 prints as "1.5
  // km".
  if (metres < 1000) {
    std::snprintf(b, sizeof b, "%.0f m", metres);
  } else {
    std::snprintf(b, sizeof b, "%g km", metres / 1000);
  }
  return b;
}

std::string findspot_pdf(const FindspotSheet& s, Paper paper, std::string& why) {
  Pdf pdf(paper, s.title);
  if (!pdf.ok()) return pdf.finish(why);
  const PaperSize size = pdf.size();
  const double left = kMargin, bottom = size.height - kMargin;
  double y = kMargin;
  pdf.text(s.title, left, y, 13);
  y += 20;
  // Neither the intro nor the map starts a new page, so together they must fit on the first sheet.
  for (const std::string& line : s.intro) {
    pdf.text(line, left, y);
    y += kPitch;
  }
  y += kPitch;
  const double side = std::min(kMapSize, size.width - 2 * kMargin);
  draw_map(pdf, s, left, y, side);
  y += side + 2 * kPitch;
  std::size_t columns = s.heading.size();
  for (const std::string& row : s.rows)
    columns = std::max<std::size_t>(columns, std::count_if(row.begin(), row.end(), [](char c) {
                                      // UTF-8 continuation bytes are skipped, so a two-byte letter
                                      // counts as one column and the rule under the heading
                                      // matches the printed width.
                                      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                    }));
  // Moves `y` by reference past the heading and its rule, so the rows that follow start beneath it
  // on the first page and on each later one.
  auto heading = [&] {
    pdf.text(s.heading, left, y);
    y += kPitch;
    cairo_set_line_width(pdf.cr(), 0.5);
    cairo_move_to(pdf.cr(), left, y - 1.5);
    cairo_line_to(pdf.cr(), left + static_cast<double>(columns) * kAdvance * kFontSize, y - 1.5);
    cairo_stroke(pdf.cr());
    y += 2;
  };
  heading();
  for (const std::string& row : s.rows) {
    // Tests the bottom of the row about to be drawn, not its top, so no row reaches into the
    // margin.
    if (y + kPitch > bottom) {
      pdf.page();
      y = kMargin;
      heading();
    }
    pdf.text(row, left, y);
    y += kPitch;
  }
  // The totals move to a new page together rather than being split. The extra 1 is the blank line
  // above them: three totals need 42 points.
  if (y + kPitch * static_cast<double>(s.totals.size() + 1) > bottom) {
    pdf.page();
    y = kMargin;
  }
  y += kPitch;
  for (const std::string& line : s.totals) {
    pdf.text(line, left, y);
    y += kPitch;
  }
  pdf.page();
  return pdf.finish(why);
}

std::string labels_pdf(const std::vector<std::vector<std::string>>& labels, const std::string& title, Paper paper,
                       std::string& why) {
  constexpr int kAcross = 2, kDown = 4;
  Pdf pdf(paper, title);
  if (!pdf.ok()) return pdf.finish(why);
  const PaperSize size = pdf.size();
  const double w = (size.width - 2 * kMargin) / kAcross, h = (size.height - 2 * kMargin) / kDown;
  const std::size_t per_page = kAcross * kDown;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Labels fill a sheet row by row: index 5 falls in column 1 of row 2, and index 8 is back at 0
    // and starts the next sheet.
    const std::size_t at = i % per_page;
    if (at == 0) {
      if (i != 0) pdf.page();
      // Cut lines, dashed, round the grid.
      cairo_t* cr = pdf.cr();
      const double dash[] = {3.0, 3.0};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_line_width(cr, 0.4);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      for (int c = 0; c <= kAcross; ++c) {
        cairo_move_to(cr, kMargin + c * w, kMargin);
        cairo_line_to(cr, kMargin + c * w, kMargin + kDown * h);
      }
      for (int r = 0; r <= kDown; ++r) {
        cairo_move_to(cr, kMargin, kMargin + r * h);
        cairo_line_to(cr, kMargin + kAcross * w, kMargin + r * h);
      }
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    }
    const std::size_t column = at % kAcross, row = at / kAcross;
    const double x = kMargin + static_cast<double>(column) * w + 14;
    double y = kMargin + static_cast<double>(row) * h + 16;
    // Lines are neither wrapped nor cut. On Letter a label is 180 points high, which holds ten
    // lines: the tenth ends 171 points down.
    for (const std::string& line : labels[i]) {
      pdf.text(line, x, y, 11);
      y += 16;
    }
  }
  pdf.page();  // none: one blank page, as a PDF needs one
  return pdf.finish(why);
}

}  // namespace dt
