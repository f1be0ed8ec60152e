// Each libgps call takes its type from gps.h, so a signature that does not match the header
// does not compile.
#include "runtime/gps/gps_fix.h"

#include <dlfcn.h>
#include <gps.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace dt {
namespace {

// The libgps calls, found at run time so that the program starts without the library. A missing
// library or symbol leaves its pointer null, so usable() must be true before a call is made. The
// handle stays open because the pointers are used for as long as the program runs.
struct Libgps {
  void* handle = nullptr;
  decltype(&::gps_open) open = nullptr;
  decltype(&::gps_close) close = nullptr;
  decltype(&::gps_stream) stream = nullptr;
  decltype(&::gps_waiting) waiting = nullptr;
  decltype(&::gps_read) read = nullptr;

  Libgps() {
    for (const char* name : {"libgps.so.28", "libgps.so"})
      if ((handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    if (!handle) return;
    open = reinterpret_cast<decltype(open)>(::dlsym(handle, "gps_open"));
    close = reinterpret_cast<decltype(close)>(::dlsym(handle, "gps_close"));
    stream = reinterpret_cast<decltype(stream)>(::dlsym(handle, "gps_stream"));
    waiting = reinterpret_cast<decltype(waiting)>(::dlsym(handle, "gps_waiting"));
    read = reinterpret_cast<decltype(read)>(::dlsym(handle, "gps_read"));
  }
  bool usable() const { return open && close && stream && waiting && read; }
};

Libgps& libgps() {
  // The load is tried once and its outcome kept, so a libgps installed later is noticed only after
  // a restart.
  static Libgps lib;
  return lib;
}

struct Endpoint {
  std::string host = "localhost", port = "2947";
};

Endpoint endpoint(std::string_view where) {
  std::string text(where);
  if (text.empty())
    if (const char* env = std::getenv("DIGTALLY_GPSD")) text = env;
  Endpoint e;
  if (text.empty()) return e;
  // The last colon splits host from port, and an empty side keeps its default: ":3000" is
  // localhost:3000 and "pi" is pi:2947.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    e.host = text;
  } else {
    if (colon > 0) e.host = text.substr(0, colon);
    if (colon + 1 < text.size()) e.port = text.substr(colon + 1);
  }
  return e;
}

std::optional<double> accuracy_of(const gps_fix_t& f) {
  if (std::isfinite(f.eph) && f.eph > 0) return f.eph;
  // Without a usable eph the two axis errors are combined: 3 m and 4 m give 5 m.
  if (std::isfinite(f.epx) && std::isfinite(f.epy)) return std::hypot(f.epx, f.epy);
  return std::nullopt;
}

}  // namespace

GpsAnswer gps_current_fix(std::string_view where, int wait_ms) {
  Libgps& lib = libgps();
  if (!lib.usable()) return {std::nullopt, "No GPS: libgps is not installed"};
  const Endpoint e = endpoint(where);
  auto data = std::make_unique<gps_data_t>();
  if (lib.open(e.host.c_str(), e.port.c_str(), data.get()) != 0)
    return {std::nullopt, "No GPS: no gpsd answers on " + e.host + ":" + e.port};
  lib.stream(data.get(), WATCH_ENABLE | WATCH_JSON, nullptr);
  // This answer stands when the wait runs out; a fix or a lost connection replaces it.
  GpsAnswer answer{std::nullopt, "No GPS fix yet from gpsd on " + e.host + ":" + e.port};
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    // Measured afresh in each round, in the microseconds gps_waiting takes, so reports without a
    // fix do not restart the wait.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    if (!lib.waiting(data.get(), static_cast<int>(left))) break;
    if (lib.read(data.get(), nullptr, 0) < 0) {
      answer.why = "No GPS: gpsd on " + e.host + ":" + e.port + " closed the connection";
      break;
    }
    const gps_fix_t& f = data->fix;
    if (f.mode >= MODE_2D && std::isfinite(f.latitude) && std::isfinite(f.longitude)) {
      answer = {GpsFix{f.latitude, f.longitude, accuracy_of(f)}, {}};
      break;
    }
  }
  // Every way out of the loop leads here, so the watch ends and the connection is closed once.
  lib.stream(data.get(), WATCH_DISABLE, nullptr);
  lib.close(data.get());
  return answer;
}

}  // namespace dt
