#pragma once
// What the environment says about the terminal's feel.
#include <string>

#include "runtime/term/term_colours.h"
#include "runtime/term_image/painter.h"

namespace dt::term {

// How long an Esc waits for the rest of a sequence: ESCDELAY (milliseconds) wins, as in every
// ncurses program, for links that deliver an arrow key's bytes apart.
int esc_delay_ms();
// DIGTALLY_BLINK=bright shows blinking as a bright background.
BlinkAs blink_wanted();

// A second click on the same cell within this long is a double click.
inline constexpr int kDoubleClickMs = 400;
// Button presses, drags (so a drag is not taken as text selection by the terminal either way)
// and SGR reports; Shift+drag still selects in the terminals that offer it.
inline constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
inline constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// How pictures are drawn here: from DIGTALLY_IMAGES, the terminal's answer to the start-up
// questions, its colours and the cell size the kernel knows.
void pick_pictures(term_image::Painter& painter, const std::string& reply, int colours, bool utf8);

}  // namespace dt::term
