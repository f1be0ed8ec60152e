#pragma once
// PROJ's transformation from OSGB36 to WGS84, from its EPSG database and never the network.
// One per thread: a PJ and its context may not be shared between threads.
#include <optional>

#include "runtime/geo/position.h"

struct pj_ctx;
struct PJconsts;

namespace dt::geo {

// Looks the shift up in PROJ's database, once a process; a screen may call it ahead (from
// any thread) so that the first position entered does not wait for it.
void prepare_datum_shift();

class DatumShift {
 public:
  DatumShift();
  ~DatumShift();
  DatumShift(const DatumShift&) = delete;
  DatumShift& operator=(const DatumShift&) = delete;

  bool ok() const { return op_ != nullptr; }
  std::optional<LatLon> to_wgs84(LatLon osgb36) const;
  std::optional<LatLon> to_osgb36(LatLon wgs84) const;

  // This thread's one, made on first use.
  static const DatumShift& for_this_thread();

 private:
  std::optional<LatLon> run(LatLon p, bool forward) const;
  ::pj_ctx* ctx_ = nullptr;
  ::PJconsts* op_ = nullptr;
};

}  // namespace dt::geo
