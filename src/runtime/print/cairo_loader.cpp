// The cairo and fontconfig calls of the PDF output, loaded at the first PDF
// (src/runtime/sys/lazy_lib.h): cairo brings X11, freetype and pixman, some twenty libraries.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "runtime/sys/lazy_lib.h"

namespace {
// The static inside the function is built at the first call, once even if threads race for it, so
// a run that makes no PDF never constructs it. The reference stays good until the program's
// statics are destroyed, which lets every cairo entry below share this one object.
const dt::LazyLib& cairo() {
  static const dt::LazyLib lib(DIGTALLY_CAIRO_SONAME);
  return lib;
}
// Kept apart from cairo() because fontconfig has its own soname; monospace_face reaches this one
// first, as it looks the font up before it asks cairo for a face.
const dt::LazyLib& fc() {
  static const dt::LazyLib lib(DIGTALLY_FONTCONFIG_SONAME);
  return lib;
}
}  // namespace

// Each entry names the library, return type, function, parameters, the same parameters as
// arguments, and last the answer for when the call cannot be made. The types must agree with the
// headers included above. The last values are failures the callers test for: a null face stops a
// document in its constructor, CAIRO_STATUS_NO_MEMORY differs from success when it is finished,
// and FcResultNoMatch reads as a missing font. A further cairo or fontconfig function used for
// PDFs needs its own entry to be loaded this way.
DT_LAZY(cairo(), cairo_surface_t*, cairo_pdf_surface_create_for_stream,
        (cairo_write_func_t write_func, void* closure, double width, double height),
        (write_func, closure, width, height), nullptr)
DT_LAZY(cairo(), void, cairo_pdf_surface_set_metadata,
        (cairo_surface_t * surface, cairo_pdf_metadata_t metadata, const char* utf8), (surface, metadata, utf8), void())
DT_LAZY(cairo(), cairo_status_t, cairo_surface_status, (cairo_surface_t * surface), (surface), CAIRO_STATUS_NO_MEMORY)
DT_LAZY(cairo(), const char*, cairo_status_to_string, (cairo_status_t status), (status), cairo().error().c_str())
DT_LAZY(cairo(), void, cairo_surface_finish, (cairo_surface_t * surface), (surface), void())
DT_LAZY(cairo(), void, cairo_surface_destroy, (cairo_surface_t * surface), (surface), void())
DT_LAZY(cairo(), cairo_t*, cairo_create, (cairo_surface_t * target), (target), nullptr)
DT_LAZY(cairo(), void, cairo_destroy, (cairo_t * cr), (cr), void())
DT_LAZY(cairo(), void, cairo_show_page, (cairo_t * cr), (cr), void())
DT_LAZY(cairo(), cairo_font_face_t*, cairo_ft_font_face_create_for_pattern, (FcPattern * pattern), (pattern), nullptr)
DT_LAZY(cairo(), void, cairo_font_face_destroy, (cairo_font_face_t * face), (face), void())
DT_LAZY(cairo(), void, cairo_set_font_face, (cairo_t * cr, cairo_font_face_t* face), (cr, face), void())
DT_LAZY(cairo(), void, cairo_set_font_size, (cairo_t * cr, double size), (cr, size), void())
DT_LAZY(cairo(), void, cairo_show_text, (cairo_t * cr, const char* utf8), (cr, utf8), void())
DT_LAZY(cairo(), void, cairo_set_source_rgb, (cairo_t * cr, double r, double g, double b), (cr, r, g, b), void())
DT_LAZY(cairo(), void, cairo_set_line_width, (cairo_t * cr, double width), (cr, width), void())
DT_LAZY(cairo(), void, cairo_set_dash, (cairo_t * cr, const double* dashes, int n, double offset),
        (cr, dashes, n, offset), void())
DT_LAZY(cairo(), void, cairo_move_to, (cairo_t * cr, double x, double y), (cr, x, y), void())
DT_LAZY(cairo(), void, cairo_line_to, (cairo_t * cr, double x, double y), (cr, x, y), void())
DT_LAZY(cairo(), void, cairo_new_sub_path, (cairo_t * cr), (cr), void())
DT_LAZY(cairo(), void, cairo_close_path, (cairo_t * cr), (cr), void())
DT_LAZY(cairo(), void, cairo_arc, (cairo_t * cr, double xc, double yc, double r, double a1, double a2),
        (cr, xc, yc, r, a1, a2), void())
DT_LAZY(cairo(), void, cairo_rectangle, (cairo_t * cr, double x, double y, double w, double h), (cr, x, y, w, h),
        void())
DT_LAZY(cairo(), void, cairo_fill, (cairo_t * cr), (cr), void())
DT_LAZY(cairo(), void, cairo_stroke, (cairo_t * cr), (cr), void())

DT_LAZY(fc(), FcPattern*, FcNameParse, (const FcChar8* name), (name), nullptr)
DT_LAZY(fc(), FcBool, FcConfigSubstitute, (FcConfig * config, FcPattern* p, FcMatchKind kind), (config, p, kind),
        FcFalse)
DT_LAZY(fc(), void, FcDefaultSubstitute, (FcPattern * pattern), (pattern), void())
DT_LAZY(fc(), FcPattern*, FcFontMatch, (FcConfig * config, FcPattern* p, FcResult* result), (config, p, result),
        nullptr)
DT_LAZY(fc(), void, FcPatternDestroy, (FcPattern * p), (p), void())
DT_LAZY(fc(), FcResult, FcPatternGetString, (const FcPattern* p, const char* object, int n, FcChar8** s),
        (p, object, n, s), FcResultNoMatch)
