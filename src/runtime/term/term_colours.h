#pragma once
// Text attributes (background x 16 + foreground, 0x80 blink) as the terminal can show them:
// 16 colours as 128 colour pairs, 8 colours with bold for the bright ones, or none.
namespace dt::term {

enum class ColourDepth { None, Eight, Sixteen };

// How one attribute looks on the terminal: a colour pair and the video attributes.
struct Look {
  short pair = 0;
  bool blink = false, bold = false, reverse = false;
};

// The terminal's colour number (red 1, blue 4) of a code page 437 colour (blue 1, red 4).
constexpr short kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The pair that shows foreground `fg` on background `bg` (both 0-15 / 0-7); 0 for none.
constexpr short pair_for(ColourDepth depth, int fg, int bg) {
  if (depth == ColourDepth::Sixteen) return static_cast<short>(bg * 16 + fg + 1);
  if (depth == ColourDepth::Eight) return static_cast<short>(bg * 8 + (fg & 7));
  return 0;
}

// How the blink bit shows: blinking, or (DIGTALLY_BLINK=bright) as a bright background, which
// takes the pairs after the 128 of sixteen colours; where those are missing, as nothing.
enum class BlinkAs { Blink, BrightBackground, Nothing };

// The pair of a bright background (bg 0-7 is made bright); 0 unless sixteen colours.
constexpr short bright_pair_for(ColourDepth depth, int fg, int bg) {
  return depth == ColourDepth::Sixteen ? static_cast<short>(128 + bg * 16 + fg + 1) : 0;
}

Look look_for(unsigned char attr, ColourDepth depth, BlinkAs blink = BlinkAs::Blink);

}  // namespace dt::term
