#include "runtime/geo/datum_shift.h"

#include <proj.h>

#include <cmath>
#include <mutex>
#include <string>

namespace dt::geo {

// EPSG's "OSGB36 to WGS 84 (6)": the Ordnance Survey's published seven parameters, good to
// a few metres. Named by its code so that a grid file installed later (OSTN15) does not
// change what the program computes behind its tests.
constexpr const char* kOsgb36ToWgs84 = "urn:ogc:def:coordinateOperation:EPSG::1314";

namespace {

// The operation as PROJ spells it, looked up in the database once a process (some
// milliseconds); each thread's own PJ is then made from the text, without the database.
std::once_flag g_looked_up;
std::string g_definition;

void look_up() {
  PJ_CONTEXT* ctx = proj_context_create();
  if (!ctx) return;
  proj_context_set_enable_network(ctx, 0);
  proj_log_level(ctx, PJ_LOG_NONE);
  if (PJ* op = proj_create(ctx, kOsgb36ToWgs84)) {
    // Longitude first, in degrees, whatever the CRS's axis order.
    if (PJ* norm = proj_normalize_for_visualization(ctx, op)) {
      if (const char* def = proj_as_proj_string(ctx, norm, PJ_PROJ_5, nullptr)) g_definition = def;
      proj_destroy(norm);
    }
    proj_destroy(op);
  }
  proj_context_destroy(ctx);
}

}  // namespace

void prepare_datum_shift() { std::call_once(g_looked_up, look_up); }

DatumShift::DatumShift() {
  prepare_datum_shift();
  if (g_definition.empty()) return;
  ctx_ = proj_context_create();
  if (!ctx_) return;
  proj_context_set_enable_network(ctx_, 0);
  proj_log_level(ctx_, PJ_LOG_NONE);
  op_ = proj_create(ctx_, g_definition.c_str());
}

DatumShift::~DatumShift() {
  if (op_) proj_destroy(op_);
  if (ctx_) proj_context_destroy(ctx_);
}

std::optional<LatLon> DatumShift::run(LatLon p, bool forward) const {
  if (!op_) return std::nullopt;
  PJ_COORD out = proj_trans(op_, forward ? PJ_FWD : PJ_INV, proj_coord(p.lon, p.lat, 0, 0));
  if (!std::isfinite(out.lp.lam) || !std::isfinite(out.lp.phi) || out.lp.lam == HUGE_VAL) return std::nullopt;
  return LatLon{out.lp.phi, out.lp.lam};
}

std::optional<LatLon> DatumShift::to_wgs84(LatLon osgb36) const { return run(osgb36, true); }
std::optional<LatLon> DatumShift::to_osgb36(LatLon wgs84) const { return run(wgs84, false); }

const DatumShift& DatumShift::for_this_thread() {
  thread_local const DatumShift shift;
  return shift;
}

}  // namespace dt::geo
