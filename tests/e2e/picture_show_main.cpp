// A small program for the picture tests: a box on the terminal Console with a test picture
// in it (red left half, blue right half). A key other than Esc closes the box, taking the
// picture away; another opens it again. Esc ends it.
#include <cstdio>
#include <exception>
#include <memory>

#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/program_end.h"
#include "runtime/screen/rgba_image.h"
#include "runtime/term/terminal_console.h"

namespace {

constexpr int kTop = 5, kBottom = 16, kLeft = 20, kRight = 59;

std::shared_ptr<const dt::RgbaImage> red_and_blue() {
  auto p = std::make_shared<dt::RgbaImage>();
  p->width = 64;
  p->height = 32;
  p->rgba.resize(static_cast<std::size_t>(p->width * p->height * 4));
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) {
      std::uint8_t* px = &p->rgba[static_cast<std::size_t>((y * p->width + x) * 4)];
      const bool left = x < p->width / 2;
      px[0] = left ? 255 : 0;
      px[2] = left ? 0 : 255;
      px[3] = 255;
    }
  return p;
}

void run(dt::Console& console) {
  dt::CellGrid under{};
  for (auto& row : under)
    for (auto& c : row) c = dt::Cell{' ', 0x07};
  dt::CellGrid open = under;
  for (int r = kTop; r <= kBottom; ++r)
    for (int c = kLeft; c <= kRight; ++c)
      open[r][c] = dt::Cell{r == kTop || r == kBottom || c == kLeft || c == kRight ? static_cast<unsigned char>('#')
                                                                                   : static_cast<unsigned char>(' '),
                            0x70};
  const std::vector<dt::ImagePlace> pictures{
      {kTop + 1, kLeft + 1, kBottom - kTop - 1, kRight - kLeft - 1, red_and_blue()}};
  bool shown = true;
  for (;;) {
    console.set_pictures(shown ? pictures : std::vector<dt::ImagePlace>{});
    console.present(shown ? open : under, 0, 0, false);
    const int k = console.read_key();
    if (k == dt::key::Esc || k == dt::key::CtrlEsc) return;
    shown = !shown;
  }
}

}  // namespace

int main() {
  try {
    dt::TerminalConsole console;
    run(console);
    return 0;
  } catch (const dt::ProgramEnd& end) {
    return end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "digtally: %s\n", e.what());
    return 1;
  }
}
