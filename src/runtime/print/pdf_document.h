#pragma once
// Report pages as a PDF: one PDF page per printed page, the 66 lines of a line printer's page
// spread over the paper, in DejaVu Sans Mono (found through fontconfig, embedded), which has
// every box-drawing and code-page-437 glyph. The text is real text: a PDF reader searches it
// and pdftotext gives the lines back. The only code that knows cairo.
#include <memory>

#include "runtime/print/page_format.h"

namespace dt {

// The PDF form of a printer job.
std::unique_ptr<OutputFilter> make_pdf_filter(const DocumentInfo& info);

}  // namespace dt
