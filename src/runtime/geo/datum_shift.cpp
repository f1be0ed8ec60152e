#include "runtime/geo/datum_shift.h"

#include <proj.h>

#include <cmath>

namespace dt::geo {

// EPSG's "OSGB36 to WGS 84 (6)": the Ordnance Survey's published seven parameters, good to
// a few metres. Named by its code so that a grid file installed later (OSTN15) does not
// change what the program computes behind its tests.
constexpr const char* kOsgb36ToWgs84 = "urn:ogc:def:coordinateOperation:EPSG::1314";

DatumShift::DatumShift() {
  ctx_ = proj_context_create();
  if (!ctx_) return;
  proj_context_set_enable_network(ctx_, 0);
  proj_log_level(ctx_, PJ_LOG_NONE);
  PJ* op = proj_create(ctx_, kOsgb36ToWgs84);
  if (!op) return;
  // Longitude first, in degrees, whatever the CRS's axis order.
  op_ = proj_normalize_for_visualization(ctx_, op);
  proj_destroy(op);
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
