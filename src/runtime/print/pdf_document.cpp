#include "runtime/print/pdf_document.h"

#include "runtime/print/pdf_font.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#define DIGTALLY_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIGTALLY_LSAN 1
#endif
#endif
#ifdef DIGTALLY_LSAN
// fontconfig loses a few bytes while it parses its configuration files, once a process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }  // NOLINT
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }          // NOLINT
// Here because every program of the test build links this file. With the image libraries
// loaded at run time, the address sanitizer's watch on __tls_get_addr misreads the grown TLS
// vector and its leak check dies at exit; the leak check itself stays on.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }  // NOLINT
#endif

namespace dt {
namespace {

constexpr const char* kFamily = "DejaVu Sans Mono";
constexpr double kPoint = 72.0;  // points an inch
constexpr double kMargin = 0.5 * kPoint;
constexpr int kColumns = 82;                  // the widest report line is 81 characters
constexpr double kAdvance = 1233.0 / 2048.0;  // the font's advance, in ems
constexpr double kAscent = 0.76;              // baseline below the top of a line, in ems

}  // namespace

PaperSize paper_size(Paper p) { return p == Paper::Letter ? PaperSize{612.0, 792.0} : PaperSize{595.28, 841.89}; }

cairo_font_face_t* monospace_face(std::string& why) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  if (pattern == nullptr) return nullptr;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* family = nullptr;
  if (match == nullptr || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(family), kFamily) != 0) {
    if (match != nullptr) FcPatternDestroy(match);
    why = std::string("the font ") + kFamily + " is not installed (Debian: fonts-dejavu-core)";
    return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);  // the face keeps its own reference
  return face;
}

std::string pdf_creation_date() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &tm);  // +0100
  std::string s = buf;
  if (std::strlen(zone) == 5) s += std::string(zone, 3) + ":" + std::string(zone + 3, 2);
  return s;
}

namespace {

class PdfFilter final : public OutputFilter {
 public:
  explicit PdfFilter(const DocumentInfo& info)
      : size_(paper_size(info.paper)), reader_([this](const PrintedPage& p) { draw(p); }) {
    face_ = monospace_face(failure_);
    if (face_ == nullptr) return;
    surface_ = cairo_pdf_surface_create_for_stream(&PdfFilter::put, this, size_.width, size_.height);
    if (!info.title.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, info.title.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "DIGTALLY " DIGTALLY_VERSION);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, pdf_creation_date().c_str());
    cr_ = cairo_create(surface_);
    // The grid follows the font: a column is one advance, and the lines fill the height.
    pitch_ = (size_.height - 2 * kMargin) / PageReader::kPageLines;
    font_size_ = std::min((size_.width - 2 * kMargin) / (kColumns * kAdvance), pitch_);
    cairo_set_font_face(cr_, face_);
    cairo_set_font_size(cr_, font_size_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  ~PdfFilter() override {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (face_ != nullptr) cairo_font_face_destroy(face_);
  }
  PdfFilter(const PdfFilter&) = delete;
  PdfFilter& operator=(const PdfFilter&) = delete;

  void feed(std::string_view bytes, std::string& out) override {
    if (cr_ == nullptr) return;
    out_ = &out;
    reader_.feed(bytes);
    out_ = nullptr;
  }

  void finish(std::string& out) override {
    if (cr_ == nullptr) return;
    out_ = &out;
    reader_.finish();
    // A PDF needs a page: an empty job gets a blank one.
    if (pages_ == 0) cairo_show_page(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS && failure_.empty())
      failure_ = std::string("PDF not made: ") + cairo_status_to_string(cairo_surface_status(surface_));
    out_ = nullptr;
  }

  std::string failure() const override { return failure_; }

 private:
  static cairo_status_t put(void* self, const unsigned char* data, unsigned int length) {
    auto* f = static_cast<PdfFilter*>(self);
    if (f->out_ != nullptr) f->out_->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }

  void draw(const PrintedPage& page) {
    const double left = (size_.width - kColumns * kAdvance * font_size_) / 2;
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
      if (page.lines[i].empty()) continue;
      draw_line(page.lines[i], left, kMargin + static_cast<double>(i) * pitch_ + kAscent * font_size_);
    }
    cairo_show_page(cr_);
    ++pages_;
  }

  // The font's advance is the column, so a line drawn whole lands on the grid.
  void draw_line(const std::string& line, double left, double baseline) {
    cairo_move_to(cr_, left, baseline);
    cairo_show_text(cr_, line.c_str());
  }

  PaperSize size_;
  PageReader reader_;
  std::string failure_;
  cairo_font_face_t* face_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string* out_ = nullptr;
  double pitch_ = 0, font_size_ = 0;
  long pages_ = 0;
};

}  // namespace

std::unique_ptr<OutputFilter> make_pdf_filter(const DocumentInfo& info) { return std::make_unique<PdfFilter>(info); }

}  // namespace dt
