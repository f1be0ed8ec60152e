#pragma once
// Key codes the procedures test. Printable characters are their own codes, 32 to 254.
namespace dt::key {

inline constexpr int Esc = 256;
inline constexpr int Enter = 257;
inline constexpr int Backspace = 258;
inline constexpr int Tab = 259;
inline constexpr int Home = 261;
inline constexpr int Up = 262;
inline constexpr int PgUp = 263;
inline constexpr int Left = 265;
inline constexpr int Right = 266;
inline constexpr int End = 268;
inline constexpr int Down = 269;
inline constexpr int PgDn = 270;
inline constexpr int Ins = 271;
inline constexpr int Del = 272;
inline constexpr int ShiftTab = 276;
inline constexpr int CtrlEsc = 279;
inline constexpr int CtrlEnter = 280;
inline constexpr int CtrlHome = 283;
inline constexpr int CtrlPgUp = 284;
inline constexpr int CtrlLeft = 285;
inline constexpr int CtrlRight = 286;
inline constexpr int CtrlEnd = 287;
inline constexpr int CtrlPgDn = 288;
inline constexpr int F1 = 2049;
inline constexpr int ShiftF1 = 2061;  // shows help like F1
inline constexpr int F5 = 2053;       // the map of a finds browse
inline constexpr int F7 = 2055;       // the photos of a find
// Ctrl+letter: 512 plus the capital letter (Ctrl+P 592, Ctrl+C 579).
constexpr int ctrl(char upper) { return 512 + upper; }
inline constexpr int CtrlC = ctrl('C');
inline constexpr int CtrlP = ctrl('P');
inline constexpr int CtrlT = ctrl('T');  // the tally of a browse; F3 stands in
inline constexpr int CtrlF = ctrl('F');  // the text search; F4 gives it too
inline constexpr int CtrlU = ctrl('U');  // empties the field
inline constexpr int CtrlZ = ctrl('Z');
// Where a find came out of the ground: the finds form's Where window; F6 stands in.
inline constexpr int CtrlG = ctrl('G');
// A typed character that code page 437 has no byte for: this base plus its code point. It
// reaches the fields so that they can say why it is refused.
inline constexpr int kUnstorableBase = 0x200000;
constexpr int unstorable(char32_t cp) { return kUnstorableBase + static_cast<int>(cp); }
constexpr bool is_unstorable(int k) { return k >= kUnstorableBase && k <= kUnstorableBase + 0x10ffff; }
constexpr char32_t unstorable_char(int k) { return static_cast<char32_t>(k - kUnstorableBase); }

// A mouse report: its kind and the 0-based cell (row, column up to 4095). The terminal gives
// them in its own cells, the console in the screen's; the screen turns them into keys.
enum class Mouse { Click = 0, DoubleClick = 1, WheelUp = 2, WheelDown = 3 };
inline constexpr int kMouseBase = 0x1000000;
constexpr int mouse(Mouse kind, int row, int col) {
  return kMouseBase + static_cast<int>(kind) * kMouseBase + (row & 0xfff) * 0x1000 + (col & 0xfff);
}
constexpr bool is_mouse(int k) { return k >= kMouseBase && k < 5 * kMouseBase; }
constexpr Mouse mouse_kind(int k) { return static_cast<Mouse>(k / kMouseBase - 1); }
constexpr int mouse_row(int k) { return (k / 0x1000) & 0xfff; }
constexpr int mouse_col(int k) { return k & 0xfff; }

}  // namespace dt::key
