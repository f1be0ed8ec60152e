// Entering a position: each form read, then shown back as the Where window shows it (decimal,
// grid reference, distance to another point), against a 5 ms budget. PROJ's database is
// looked up once a process (timed apart: a screen can have it done ahead).
//
//   digtally_geo_bench
#include <chrono>
#include <cstdio>

#include "bench_files.h"
#include "runtime/geo/datum_shift.h"
#include "runtime/geo/position.h"

namespace {

constexpr const char* kTexts[] = {
    "52.20531, 0.12182",
    "52°12'19.1\"N 0°07'18.6\"E",
    "N 52° 12.318 E 000° 07.309",
    "geo:52.2053,0.1218;u=35",
    "https://www.openstreetmap.org/#map=17/52.2053/0.1218",
    "https://www.google.com/maps/@52.2053,0.1218,17z",
    "TL 45123 58123",
    "31U 303000 5786000",
    "31U CT 03000 86000",
    "53.3498, -6.2603",  // Dublin: MGRS shown
};

double shown(const char* text) {
  const auto r = dt::geo::parse_position(text);
  if (!r.value) {
    std::fprintf(stderr, "refused: %s: %s\n", text, r.error.c_str());
    std::exit(1);
  }
  const std::string a = dt::geo::decimal_text(r.value->pos), b = dt::geo::grid_text(r.value->pos);
  return dt::geo::distance_m(r.value->pos, {52.2, 0.1}) + static_cast<double>(a.size() + b.size());
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  const auto ns_since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
  };
  auto t = Clock::now();
  dt::geo::prepare_datum_shift();
  std::printf("PROJ's database looked up (once a process, may run ahead): %s\n",
              bench::show_ns(ns_since(t), 1).c_str());
  t = Clock::now();
  volatile double sink = shown("TL 45123 58123");
  const double first_ns = ns_since(t);
  std::printf("first entry of the thread after it: %s\n", bench::show_ns(first_ns, 1).c_str());
  std::printf("%-56s %12s %8s\n", "text", "parse+show", "of 5 ms");
  double worst = 0;
  for (const char* text : kTexts) {
    const double ns = bench::time_ns(2000, [&] { sink = sink + shown(text); });
    worst = std::max(worst, ns);
    std::printf("%-56s %12s %7.3f%%\n", text, bench::show_ns(ns, 1).c_str(), ns / 5e6 * 100);
  }
  std::printf("worst %s: %s\n", bench::show_ns(worst, 1).c_str(), worst < 5e6 ? "within 5 ms" : "OVER 5 ms");
  return worst < 5e6 && first_ns < 5e6 ? 0 : 1;
}
