/*
 * Turns the environment and the terminal's raw reply into one ImageMode.
 * surroundings_from_environment gathers the variables, needs_question says whether the terminal's
 * reply matters, read_answer parses that reply, and pick_mode weighs the two results. Nothing is
 * kept between calls: the caller carries both structs, and `colours` and `utf8` stay at their
 * defaults unless it sets them.
 */
#include "runtime/term_image/image_mode.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace dt::term_image {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The numbers of a CSI reply from `at` (just past "ESC [" and any private marker) up to
// `final`; empty when the reply is not that.
bool csi_numbers(std::string_view r, std::size_t at, char final, std::string_view& params) {
  std::size_t i = at;
  while (i < r.size() && (std::isdigit(static_cast<unsigned char>(r[i])) || r[i] == ';')) ++i;
  // A reply cut off before its final byte is no match, and `params` is then left as it was. A
  // reply without digits still matches, with empty `params`.
  if (i >= r.size() || r[i] != final) return false;
  params = r.substr(at, i - at);
  return true;
}

// An omitted number counts as 0: "1;;4" gives 1, 0, 4, and empty text gives a single 0. The text
// must hold only digits and semicolons, which csi_numbers sees to.
std::vector<int> split_numbers(std::string_view p) {
  std::vector<int> out;
  int n = 0;
  bool any = false;
  for (char c : p) {
    if (c == ';') {
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    } else {
      n = n * 10 + (c - '0');
      any = true;
    }
  }
  out.push_back(any ? n : 0);
  return out;
}

bool symbols_setting(std::string_view s) { return s == "symbols"; }

ImageMode symbols_mode(const Surroundings& s) {
  if (s.colorterm == "truecolor" || s.colorterm == "24bit") return ImageMode::Truecolor;
  if (s.colours >= 256) return ImageMode::Colours256;
  return ImageMode::Shades16;
}

}  // namespace

TerminalAnswer read_answer(std::string_view r) {
  TerminalAnswer a;
  // 31 is the image id sent in kQuestion, so the two must change together.
  a.kitty = r.find("\x1b_Gi=31;OK") != std::string_view::npos;
  for (std::size_t at = r.find("\x1b["); at != std::string_view::npos; at = r.find("\x1b[", at + 1)) {
    std::string_view params;
    if (r.substr(at + 2, 1) == "?" && csi_numbers(r, at + 3, 'c', params)) {
      const std::vector<int> n = split_numbers(params);
      // The first number is the terminal's class; the attributes follow it.
      for (std::size_t i = 1; i < n.size(); ++i) a.sixel = a.sixel || n[i] == 4;
    } else if (csi_numbers(r, at + 2, 't', params)) {
      // Height comes before width: "6;20;10" means cells 20 pixels high and 10 wide.
      const std::vector<int> n = split_numbers(params);
      if (n.size() == 3 && n[0] == 6) {
        a.cell_height = n[1];
        a.cell_width = n[2];
      }
    }
  }
  return a;
}

Surroundings surroundings_from_environment() {
  Surroundings s;
  s.images = env("DIGTALLY_IMAGES");
  s.term = env("TERM");
  s.colorterm = env("COLORTERM");
  s.term_program = env("TERM_PROGRAM");
  if (s.term_program.empty()) s.term_program = env("LC_TERMINAL");
  return s;
}

// A value accepted here needs its own case in pick_mode, or it would be handled there as if unset.
// The match is exact: "Kitty" is unknown and turns pictures off.
bool images_setting_unknown(std::string_view v) {
  return !(v.empty() || v == "kitty" || v == "sixel" || v == "iterm" || symbols_setting(v) || v == "off");
}

bool needs_question(std::string_view v) { return v.empty(); }

ImageMode pick_mode(const Surroundings& s, const TerminalAnswer& a) {
  if (s.images == "off" || images_setting_unknown(s.images)) return ImageMode::Off;
  if (s.images == "kitty") return ImageMode::Kitty;
  if (s.images == "sixel") return ImageMode::Sixel;
  if (s.images == "iterm") return ImageMode::Iterm;
  // Matches by prefix, so "linux-16color" counts too. A mode forced above has already returned,
  // even on this console.
  const bool linux_console = s.term.rfind("linux", 0) == 0;
  if (!symbols_setting(s.images) && !linux_console) {
    if (a.kitty || s.term == "xterm-kitty") return ImageMode::Kitty;
    if (s.term_program == "iTerm.app" || s.term_program == "iTerm2") return ImageMode::Iterm;
    if (a.sixel) return ImageMode::Sixel;
  }
  // Blocks need a UTF-8 terminal; shades come from code page 437 through the same.
  if (!s.utf8) return ImageMode::Off;
  if (linux_console) return ImageMode::Shades16;
  return symbols_mode(s);
}

const char* mode_name(ImageMode m) {
  switch (m) {
    case ImageMode::Off: return "off";
    case ImageMode::Kitty: return "kitty";
    case ImageMode::Iterm: return "iterm";
    case ImageMode::Sixel: return "sixel";
    case ImageMode::Truecolor: return "truecolor";
    case ImageMode::Colours256: return "256";
    case ImageMode::Shades16: return "16";
  }
  return "off";
}

}  // namespace dt::term_image
