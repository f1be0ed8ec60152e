// The PROJ calls of the datum shift, loaded at the first shift (src/runtime/sys/lazy_lib.h):
// PROJ brings its network and TIFF libraries, some forty in all.
#include <proj.h>

#include <cmath>

#include "runtime/sys/lazy_lib.h"

namespace {
const dt::LazyLib& proj() {
  static const dt::LazyLib lib(DIGTALLY_PROJ_SONAME);
  return lib;
}
const PJ_COORD kNoCoord{{HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL}};
}  // namespace

DT_LAZY(proj(), PJ_CONTEXT*, proj_context_create, (void), (), nullptr)
DT_LAZY(proj(), PJ_CONTEXT*, proj_context_destroy, (PJ_CONTEXT * ctx), (ctx), nullptr)
DT_LAZY(proj(), int, proj_context_set_enable_network, (PJ_CONTEXT * ctx, int enabled), (ctx, enabled), 0)
DT_LAZY(proj(), PJ_LOG_LEVEL, proj_log_level, (PJ_CONTEXT * ctx, PJ_LOG_LEVEL level), (ctx, level), PJ_LOG_NONE)
DT_LAZY(proj(), PJ*, proj_create, (PJ_CONTEXT * ctx, const char* definition), (ctx, definition), nullptr)
DT_LAZY(proj(), PJ*, proj_destroy, (PJ * p), (p), nullptr)
DT_LAZY(proj(), PJ*, proj_normalize_for_visualization, (PJ_CONTEXT * ctx, const PJ* obj), (ctx, obj), nullptr)
DT_LAZY(proj(), const char*, proj_as_proj_string,
        (PJ_CONTEXT * ctx, const PJ* obj, PJ_PROJ_STRING_TYPE type, const char* const* options),
        (ctx, obj, type, options), nullptr)
DT_LAZY(proj(), PJ_COORD, proj_trans, (PJ * p, PJ_DIRECTION direction, PJ_COORD coord), (p, direction, coord), kNoCoord)
// A plain constructor: no reason to load the library for it.
extern "C" PJ_COORD proj_coord(double x, double y, double z, double t) { return PJ_COORD{{x, y, z, t}}; }
