#pragma once
// What every PDF the program draws shares: the paper's size in points, the monospaced font
// the pages are set in, and the creation date written into the document.
#include <cairo.h>

#include <string>

#include "runtime/print/page_format.h"

namespace dt {

struct PaperSize {
  double width, height;  // points
};
PaperSize paper_size(Paper p);

// DejaVu Sans Mono as fontconfig resolves it; null (and `why`) when it resolves elsewhere.
// The caller destroys the face.
cairo_font_face_t* monospace_face(std::string& why);

// Now, local time with its offset: "2027-01-05T01:40:00+00:00".
std::string pdf_creation_date();

}  // namespace dt
