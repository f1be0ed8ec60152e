// The processor time one added find costs: a process adds N finds one by one (each its own
// durable transaction, as the entry form writes them) to an empty FINDS.DAT, and prints the
// user and system time per find from getrusage. With a position, a scheme reference and a
// status on every find, as a user logging with a phone does. Run it on tmpfs to leave the
// disk out; built against an earlier tree with -DDT_ADD_NO_POSITIONS, it gives that tree's
// figure from the same input.
//
//   digtally_add_cpu_bench DIR [N]   (DIR must not hold FINDS.DAT; default N 2000)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "data/app_context.h"

namespace {

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void must(dt::AppContext& ctx, const char* what) {
  if (ctx.store.errorcode() == 0) return;
  std::fprintf(stderr, "%s: %s\n", what, ctx.store.error().c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: digtally_add_cpu_bench DIR [N]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const long n = argc > 2 ? std::atol(argv[2]) : 2000;
  std::filesystem::create_directories(dir);
  dt::AppContext ctx;
  ctx.store.set_directory(dir);
  ctx.FINDS.create();
  must(ctx, "create");
  ctx.FINDS.close();
  ctx.FINDS.share();
  must(ctx, "share");
  const char* places[] = {"Old Mill Field", "Church Lane", "Beach North", "Top Pasture", "Ridgeway"};
  const char* items[] = {"Hammered penny", "Button", "Musket ball", "Buckle", "Token"};
  std::mt19937 rng(7);
  const double t0 = cpu_seconds();
  for (long i = 0; i < n; ++i) {
    ctx.FIN = dt::FinRecord{};
    ctx.FIN.DATE = 700000 + static_cast<int>(rng() % 10000);
    ctx.FIN.LOCATION = places[rng() % 5];
    ctx.FIN.FIND = items[rng() % 5];
    ctx.FIN.DETECTOR = "Deus";
    ctx.FIN.DEPTH.set_scaled(1 + static_cast<long>(rng() % 24));
    ctx.FIN.VALUE.set_scaled(static_cast<long>(rng() % 50000));
    ctx.FIN.NOTES = "Signal at the fence line   dug 6 inches";
#ifndef DT_ADD_NO_POSITIONS
    ctx.FIN.LATITUDE.set_scaled(5220531000 + static_cast<long>(rng() % 1000000));
    ctx.FIN.LONGITUDE.set_scaled(12182000 + static_cast<long>(rng() % 1000000));
    ctx.FIN.ACCURACY.set_scaled(50);
    ctx.FIN.FIXED_BY = "gps";
    ctx.FIN.SCHEME_REF = "PAS-" + std::to_string(i);
    ctx.FIN.STATUS = "recorded";
#endif
    ctx.FINDS.add();
    must(ctx, "add");
  }
  const double used = cpu_seconds() - t0;
  std::printf("%ld finds added: %.1f us of processor time each (user+sys)\n", n, used / static_cast<double>(n) * 1e6);
  return 0;
}
