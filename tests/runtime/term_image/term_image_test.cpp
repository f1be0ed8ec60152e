// Which way pictures are drawn, and the painter's bookkeeping of what stands on the terminal.
#include <gtest/gtest.h>

#include <memory>

#include "harness/script_console.h"
#include "runtime/screen/screen.h"
#include "runtime/term_image/draw.h"
#include "runtime/term_image/image_mode.h"
#include "runtime/term_image/painter.h"

namespace dt::term_image {
namespace {

TEST(ImageMode, PickedFromTheSettingTheAnswerAndTheTerminal) {
  struct Case {
    const char* images;
    const char* term;
    const char* colorterm;
    const char* program;
    int colours;
    bool utf8;
    TerminalAnswer answer;
    ImageMode want;
  };
  const TerminalAnswer none{}, kitty{true, false}, sixel{false, true};
  const Case kCases[] = {
      {"", "xterm-256color", "", "", 256, true, kitty, ImageMode::Kitty},
      {"", "xterm-kitty", "truecolor", "", 256, true, none, ImageMode::Kitty},  // no answer in time
      {"", "xterm-256color", "", "iTerm.app", 256, true, none, ImageMode::Iterm},
      {"", "xterm", "", "", 8, true, sixel, ImageMode::Sixel},
      {"", "xterm-256color", "truecolor", "", 256, true, none, ImageMode::Truecolor},
      {"", "xterm-256color", "", "", 256, true, none, ImageMode::Colours256},
      {"", "xterm", "", "", 8, true, none, ImageMode::Shades16},
      {"", "linux", "", "", 8, true, sixel, ImageMode::Shades16},
      {"", "xterm-256color", "", "", 256, false, none, ImageMode::Off},  // no blocks without UTF-8
      {"kitty", "xterm", "", "", 8, true, sixel, ImageMode::Kitty},
      {"sixel", "xterm-256color", "", "", 256, true, kitty, ImageMode::Sixel},
      {"symbols", "xterm-256color", "truecolor", "", 256, true, kitty, ImageMode::Truecolor},
      {"symbols", "xterm", "", "", 16, true, sixel, ImageMode::Shades16},
      {"off", "xterm-kitty", "", "", 256, true, kitty, ImageMode::Off},
      {"pictures", "xterm-kitty", "", "", 256, true, kitty, ImageMode::Off},  // unknown: none
  };
  for (const Case& c : kCases) {
    const Surroundings s{c.images, c.term, c.colorterm, c.program, c.colours, c.utf8};
    EXPECT_EQ(pick_mode(s, c.answer), c.want) << c.images << " " << c.term << " " << mode_name(c.want);
  }
  EXPECT_TRUE(images_setting_unknown("pictures"));
  EXPECT_FALSE(images_setting_unknown("sixel"));
  EXPECT_TRUE(needs_question(""));
  EXPECT_FALSE(needs_question("symbols"));
}

TEST(ImageMode, TheTerminalsAnswerIsRead) {
  // The keyboard flags, kitty's OK, the cell size and device attributes with sixel (4).
  const TerminalAnswer a = read_answer("\x1b[?1u\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?63;1;2;4;6c");
  EXPECT_TRUE(a.kitty);
  EXPECT_TRUE(a.sixel);
  EXPECT_EQ(a.cell_width, 10);
  EXPECT_EQ(a.cell_height, 20);
  // A terminal of class 64 without sixel; kitty's refusal is no OK; the 4 of the class is not.
  const TerminalAnswer b = read_answer("\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?4;22c");
  EXPECT_FALSE(b.kitty);
  EXPECT_FALSE(b.sixel);
  EXPECT_EQ(b.cell_width, 0);
}

std::shared_ptr<const RgbaImage> grey(int w, int h) {
  auto p = std::make_shared<RgbaImage>();
  p->width = w;
  p->height = h;
  p->rgba.assign(static_cast<std::size_t>(w * h * 4), 128);
  return p;
}

TEST(Painter, DrawsOnceErasesWhatGoesAndDrawsAgainWhatWasWrittenOver) {
  const auto pic = grey(8, 8);
  const ImagePlace a{2, 10, 4, 8, pic}, b{10, 10, 4, 8, grey(4, 4)};
  auto untouched = [](const ImagePlace&) { return false; };
  for (ImageMode mode : {ImageMode::Sixel, ImageMode::Truecolor, ImageMode::Kitty}) {
    SCOPED_TRACE(mode_name(mode));
    Painter p;
    p.set_mode(mode, 10, 20);
    Painter::Plan first = p.plan({a, b}, 0, 0, false, untouched);
    EXPECT_FALSE(first.after.empty());
    EXPECT_TRUE(first.redraw_rows.empty());
    EXPECT_TRUE(p.plan({a, b}, 0, 0, false, untouched).after.empty()) << "standing pictures are not sent again";
    // b goes: kitty deletes it by id; the others write its rows again, a untouched.
    Painter::Plan gone = p.plan({a}, 0, 0, false, untouched);
    if (mode == ImageMode::Kitty) {
      EXPECT_EQ(gone.after, kitty_delete(2));
      EXPECT_TRUE(gone.redraw_rows.empty());
    } else {
      EXPECT_EQ(gone.redraw_rows, (std::vector<int>{10, 11, 12, 13}));
      EXPECT_TRUE(gone.after.empty());
    }
    // Cells written over a, or the whole screen again: a is drawn again.
    EXPECT_FALSE(p.plan({a}, 0, 0, false, [](const ImagePlace&) { return true; }).after.empty());
    EXPECT_FALSE(p.plan({a}, 0, 0, true, untouched).after.empty());
    // Moved on the terminal (a resize centres the screen elsewhere), and gone at the end.
    EXPECT_NE(p.plan({a}, 3, 5, false, untouched).after.find("\x1b[6;16H"), std::string::npos);
    EXPECT_EQ(p.forget().empty(), mode != ImageMode::Kitty);
  }
  Painter off;
  EXPECT_TRUE(off.plan({a}, 0, 0, false, untouched).after.empty());
}

// An 80x24 terminal shows 24 of the 25 screen rows, moved up by the view: the pictures it
// holds whole are drawn there, one it would cut is not.
TEST(Painter, ATerminalOneRowShortShowsThePicturesItHolds) {
  auto untouched = [](const ImagePlace&) { return false; };
  const ImagePlace held{3, 10, 4, 8, grey(8, 8)}, cut{22, 10, 4, 8, grey(8, 8)};
  for (ImageMode mode : {ImageMode::Sixel, ImageMode::Truecolor, ImageMode::Kitty}) {
    SCOPED_TRACE(mode_name(mode));
    Painter p;
    p.set_mode(mode, 10, 20);
    const Painter::Plan plan = p.plan({held, cut}, -1, 0, false, untouched, 24);
    EXPECT_NE(plan.after.find("\x1b[3;11H"), std::string::npos);
    EXPECT_EQ(plan.after.find("\x1b[22;11H"), std::string::npos) << "its last row is below the terminal";
  }
}

TEST(Painter, TheSymbolsFitInsideTheBoxKeepingTheShape) {
  // A wide picture in a tall box: the rows it needs (200 x 60 pixels of 10 x 20 cells), centred
  // down the box, every row from the box's left column.
  const std::string bytes = draw_bytes(*grey(100, 30), ImageMode::Truecolor, {4, 6, 10, 20, 10, 20}, 1);
  EXPECT_EQ(bytes.rfind("\x1b"
                        "7",
                        0),
            0U);
  EXPECT_EQ(bytes.substr(bytes.size() - 2),
            "\x1b"
            "8");
  for (int row = 0; row < 10; ++row) {
    const std::string at = "\x1b[" + std::to_string(row + 5) + ";7H";
    EXPECT_EQ(bytes.find(at) != std::string::npos, row >= 3 && row < 6) << row;
  }
}

constexpr Element kFrameEls[] = {fill(1, 1, 8, 30, 0x70)};
constexpr ScreenDef kFrame = window(8, 30, 0x70, kFrameEls).at(3, 5);
constexpr ScreenDef kQuestion = window(3, 20, 0x4F, {}).at(6, 10);

TEST(ScreenPictures, AWindowsPicturesShowWhileItIsOnTopAndGoWhenItCloses) {
  test::Station st;
  const auto pic = grey(4, 4);
  {
    Window w = st.screen.open(kFrame);
    w.show_picture(2, 3, 4, 10, pic);
    st.screen.present();
    ASSERT_EQ(st.con.pictures().size(), 1U);
    EXPECT_EQ(st.con.pictures()[0], (ImagePlace{3, 6, 4, 10, pic}));  // 0-based screen cells
    {
      Window q = st.screen.open(kQuestion);
      st.screen.present();
      EXPECT_TRUE(st.con.pictures().empty()) << "a window over it hides it";
    }
    st.screen.present();
    EXPECT_EQ(st.con.pictures().size(), 1U);
    w.clear_pictures();
    st.screen.present();
    EXPECT_TRUE(st.con.pictures().empty());
    w.show_picture(1, 1, 2, 2, pic);
  }
  st.screen.present();
  EXPECT_TRUE(st.con.pictures().empty());
}

}  // namespace
}  // namespace dt::term_image
