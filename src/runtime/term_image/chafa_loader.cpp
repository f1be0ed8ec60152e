// The chafa calls of the pictures in the terminal, loaded at the first picture
// (src/runtime/sys/lazy_lib.h): chafa brings GLib and its own, a few libraries more.
#include <chafa.h>

#include "runtime/sys/lazy_lib.h"

namespace {
// The static is built at the first call and only once, so this handle costs nothing at program
// start. The chafa entries below share it and none of them owns it.
const dt::LazyLib& chafa() {
  static const dt::LazyLib lib(DIGTALLY_CHAFA_SONAME);
  return lib;
}
// GLib needs a handle of its own for g_string_free: chafa_canvas_print hands its text back as a
// GString, which GLib itself must free, not delete or free().
const dt::LazyLib& glib() {
  static const dt::LazyLib lib(DIGTALLY_GLIB_SONAME);
  return lib;
}
}  // namespace

// The last argument is what a call returns when the library cannot be loaded. Drawer::draw relies
// on it: without chafa the config and the canvas are null, chafa_canvas_print gives nullptr, and
// draw returns no bytes; the unique_ptr owners there skip their unref on null. draw.cpp calls
// these functions by their ordinary names, so a further chafa call there needs an entry here, with
// the parameters and return type that chafa.h declares.
DT_LAZY(chafa(), void, chafa_set_n_threads, (gint n), (n), void())
DT_LAZY(chafa(), ChafaTermDb*, chafa_term_db_get_default, (void), (), nullptr)
DT_LAZY(chafa(), ChafaTermInfo*, chafa_term_db_get_fallback_info, (ChafaTermDb * db), (db), nullptr)
DT_LAZY(chafa(), void, chafa_term_info_unref, (ChafaTermInfo * info), (info), void())
DT_LAZY(chafa(), ChafaSymbolMap*, chafa_symbol_map_new, (void), (), nullptr)
DT_LAZY(chafa(), void, chafa_symbol_map_add_by_tags, (ChafaSymbolMap * map, ChafaSymbolTags tags), (map, tags), void())
DT_LAZY(chafa(), void, chafa_symbol_map_unref, (ChafaSymbolMap * map), (map), void())
DT_LAZY(chafa(), void, chafa_calc_canvas_geometry,
        (gint src_width, gint src_height, gint* width, gint* height, gfloat font_ratio, gboolean zoom,
         gboolean stretch),
        (src_width, src_height, width, height, font_ratio, zoom, stretch), void())
DT_LAZY(chafa(), ChafaCanvasConfig*, chafa_canvas_config_new, (void), (), nullptr)
DT_LAZY(chafa(), void, chafa_canvas_config_set_pixel_mode, (ChafaCanvasConfig * config, ChafaPixelMode mode),
        (config, mode), void())
DT_LAZY(chafa(), void, chafa_canvas_config_set_canvas_mode, (ChafaCanvasConfig * config, ChafaCanvasMode mode),
        (config, mode), void())
DT_LAZY(chafa(), void, chafa_canvas_config_set_geometry, (ChafaCanvasConfig * config, gint width, gint height),
        (config, width, height), void())
DT_LAZY(chafa(), void, chafa_canvas_config_set_cell_geometry, (ChafaCanvasConfig * config, gint width, gint height),
        (config, width, height), void())
DT_LAZY(chafa(), void, chafa_canvas_config_set_symbol_map, (ChafaCanvasConfig * config, const ChafaSymbolMap* map),
        (config, map), void())
DT_LAZY(chafa(), void, chafa_canvas_config_unref, (ChafaCanvasConfig * config), (config), void())
DT_LAZY(chafa(), ChafaCanvas*, chafa_canvas_new, (const ChafaCanvasConfig* config), (config), nullptr)
DT_LAZY(chafa(), void, chafa_canvas_draw_all_pixels,
        (ChafaCanvas * canvas, ChafaPixelType type, const guint8* pixels, gint width, gint height, gint rowstride),
        (canvas, type, pixels, width, height, rowstride), void())
DT_LAZY(chafa(), GString*, chafa_canvas_print, (ChafaCanvas * canvas, ChafaTermInfo* info), (canvas, info), nullptr)
DT_LAZY(chafa(), void, chafa_canvas_unref, (ChafaCanvas * canvas), (canvas), void())
DT_LAZY(glib(), gchar*, g_string_free, (GString * string, gboolean free_segment), (string, free_segment), nullptr)
