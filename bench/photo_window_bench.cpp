// Opening the photo window of a find with 20 photos: the references read, the first page's ten
// thumbnails decoded and drawn (true colour and sixel), against the chafa command drawing the
// same ten thumbnail files.
//
//   digtally_photo_window_bench [DIR]   (default DIR $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench)
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "engine/photo_window.h"
#include "runtime/image/image.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/store/photo_store.h"
#include "runtime/term_image/painter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A 2000 x 1500 photo-like JPEG.
std::string photo_jpeg(int seed) {
  // As in any libvips chain, the pixels are computed during the JPEG save. Here the blurred noise
  // gets no grain, so the picture is smooth throughout.
  VipsImage *noise = nullptr, *blur = nullptr, *rgb = nullptr, *u8 = nullptr;
  // The seed makes the photos of the find differ from one another.
  vips_gaussnoise(&noise, 2000, 1500, "sigma", 60.0, "mean", 128.0, "seed", seed, nullptr);
  vips_gaussblur(noise, &blur, 8.0, nullptr);
  // The same band three times: a grey picture stored as a colour JPEG.
  VipsImage* bands[3] = {blur, blur, blur};
  vips_bandjoin(bands, &rgb, 3, nullptr);
  vips_cast_uchar(rgb, &u8, nullptr);
  void* buf = nullptr;
  std::size_t len = 0;
  vips_jpegsave_buffer(u8, &buf, &len, "Q", 85, nullptr);
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  for (VipsImage* i : {noise, blur, rgb, u8}) g_object_unref(i);
  return out;
}

// Presses Esc at once and keeps what the window last handed over.
class EscConsole : public dt::Console {
 public:
  // Drops the cells, so the opening time holds no terminal output.
  void present(const dt::CellGrid&, int, int, bool) override {}
  // An empty list is ignored, so clearing the pictures on closing can't wipe the page that the
  // painters are timed on afterwards.
  void set_pictures(const std::vector<dt::ImagePlace>& p) override {
    if (!p.empty()) pictures = p;
  }
  // A key is always reported as ready, and it is always Esc, so the window closes by itself
  // without waiting for anyone.
  bool key_waiting() override { return true; }
  int read_key() override { return dt::key::Esc; }
  bool wait_key(int) override { return true; }
  void beep() override {}
  std::int32_t today() override { return 0; }
  std::int32_t clock() override { return 0; }
  std::vector<dt::ImagePlace> pictures;
};

}  // namespace

int main(int argc, char** argv) {
  // libvips has to be started before the first picture is made.
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const char* cache = std::getenv("DIGTALLY_BENCH_CACHE");
  // The argument wins over the environment variable, and that over the path in /tmp. Only the
  // "window" folder below it is emptied, so other cached files stay.
  const fs::path dir = fs::path(argc > 1 ? argv[1] : cache != nullptr ? cache : "/tmp/digtally-bench") / "window";
  fs::remove_all(dir);
  fs::create_directories(dir / "thumbs");
  // The context keeps plain pointers to the console and the screen. Declared before it, they are
  // destroyed after it.
  EscConsole console;
  dt::Screen screen(console);
  dt::AppContext ctx;
  ctx.console = &console;
  ctx.screen = &screen;
  ctx.store.set_directory(dir);
  ctx.FINDS.create();
  ctx.FINDS.share();
  ctx.FIN.FIND = "Hammered Coin";
  ctx.FINDS.add();
  // Works on the directory the context uses, so the window finds the photos and references stored
  // here.
  auto photos = ctx.store.backend().make_photos(dir, "bench");
  std::vector<dt::PhotoRef> refs;
  std::string files;
  for (int i = 0; i < dt::kMaxPhotosPerFind; ++i) {
    const std::string bytes = photo_jpeg(i + 1);
    dt::TakenImage t;
    std::string why;
    if (!dt::take_image(bytes, t, why)) return std::fprintf(stderr, "%s\n", why.c_str()), 1;
    const dt::PhotoInfo info{
        0, t.sha256, static_cast<std::int64_t>(bytes.size()), t.info.width, t.info.height, "", {}, {}, t.info.format};
    std::int64_t id = 0;
    if (photos->add(info, bytes, t.thumbnail, id) != dt::kOk) return 1;
    // replace_refs is given the list as it stood as well as the new one, so the copy must be made
    // before the push_back. The first photo passes an empty list and a list of one.
    const std::vector<dt::PhotoRef> before = refs;
    refs.push_back({id, "photo " + std::to_string(i + 1)});
    if (photos->replace_refs(ctx.FINDS.pointer(), before, refs) != dt::kOk) return 1;
    // Only the first page's thumbnails go to files, so chafa draws the same ten pictures as the
    // window.
    if (i < 10) {
      const fs::path f = dir / "thumbs" / ("t" + std::to_string(i) + ".jpg");
      std::ofstream(f, std::ios::binary) << t.thumbnail;
      // The leading space lets the names be appended straight to the command, and the quotes keep
      // a path with spaces whole.
      files += " '" + f.string() + "'";
    }
  }
  const long recno = ctx.FINDS.pointer();
  double open_ms = 1e300, truecolor_ms = 1e300, sixel_ms = 1e300;
  // One painter a terminal, as the terminal console keeps it for the program's run.
  dt::term_image::Painter truecolor, sixel;
  truecolor.set_mode(dt::term_image::ImageMode::Truecolor, 10, 20);
  sixel.set_mode(dt::term_image::ImageMode::Sixel, 10, 20);
  auto untouched = [](const dt::ImagePlace&) { return false; };
  for (int round = 0; round < 5; ++round) {
    // Puts the cursor on the find again before each opening, outside the timing.
    ctx.FINDS.get(recno);
    // Covers the window's whole run, from opening to the return on Esc.
    const auto t0 = Clock::now();
    dt::run_photo_window(ctx);
    open_ms = std::min(open_ms, ms_since(t0));
    // Each painter is paired with a pointer to its own best time, so one loop body updates both.
    // The plan with an empty list comes after the time is taken and clears the painter, so the
    // next round draws the whole page again instead of finding it already shown.
    for (auto [p, best] : {std::pair{&truecolor, &truecolor_ms}, std::pair{&sixel, &sixel_ms}}) {
      const auto t1 = Clock::now();
      (void)p->plan(console.pictures, 0, 0, false, untouched);
      *best = std::min(*best, ms_since(t1));
      (void)p->plan({}, 0, 0, false, untouched);  // the window closed
    }
  }
  double chafa_ms = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    // Unlike the painters, chafa also starts a process and reads and decodes its files within this
    // time. Its output is discarded, so no terminal slows it.
    if (std::system(("chafa -f symbols --size 15x7" + files + " > /dev/null").c_str()) != 0) break;
    chafa_ms = std::min(chafa_ms, ms_since(t0));
  }
  std::printf("photo window of a find with 20 photos (10 on its first page)\n");
  std::printf("  open: refs, 10 thumbnails decoded, cells   %8.2f ms\n", open_ms);
  std::printf("  draw the page in true colour               %8.2f ms\n", truecolor_ms);
  std::printf("  draw the page in sixel                     %8.2f ms\n", sixel_ms);
  // Adds two separate minimums, which may come from different rounds.
  std::printf("  open + true colour                         %8.2f ms   (limit 50 ms)\n", open_ms + truecolor_ms);
  std::printf("  chafa -f symbols on the 10 thumbnails      %8.2f ms\n", chafa_ms);
  return 0;
}
