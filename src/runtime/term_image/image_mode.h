#pragma once
// How the terminal can show a picture, from best to plainest, and how the program picks one:
// DIGTALLY_IMAGES first, then what the terminal answered at start-up, then TERM and
// COLORTERM.
#include <string>
#include <string_view>

namespace dt::term_image {

enum class ImageMode { Off, Kitty, Iterm, Sixel, Truecolor, Colours256, Shades16 };

// What the terminal said to the start-up questions, read from the raw reply.
struct TerminalAnswer {
  bool kitty = false;                   // a kitty graphics reply "OK" to our query image
  bool sixel = false;                   // primary device attributes list 4
  int cell_width = 0, cell_height = 0;  // pixels of one cell (CSI 16 t), 0 when not told
};

TerminalAnswer read_answer(std::string_view reply);

struct Surroundings {
  std::string images;        // DIGTALLY_IMAGES
  std::string term;          // TERM
  std::string colorterm;     // COLORTERM
  std::string term_program;  // TERM_PROGRAM (iTerm2 says itself there, and in LC_TERMINAL)
  int colours = 8;           // the terminfo entry's colours
  bool utf8 = true;
};

// The environment's part (ignoring `colours`, which the caller takes from terminfo).
Surroundings surroundings_from_environment();

// Off also when DIGTALLY_IMAGES names no mode we know (the manual page says so).
ImageMode pick_mode(const Surroundings& s, const TerminalAnswer& a);
// True when DIGTALLY_IMAGES is set to something other than kitty, sixel, symbols or off.
bool images_setting_unknown(std::string_view setting);
// Whether the terminal's answer matters: not when DIGTALLY_IMAGES decides.
bool needs_question(std::string_view setting);

// The questions to send before primary device attributes: a 1x1 kitty query image and the
// cell size report.
inline constexpr std::string_view kQuestion = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t";

const char* mode_name(ImageMode m);

}  // namespace dt::term_image
