/*
 * Lets the user type and edit one line on the screen, with Tab completing file names where the
 * entry asks for it. enter_line works on a code page 437 copy of the text and loops: draw shows
 * the copy, a key is read, and edit_key or the completion changes it. The caller's UTF-8 text is
 * written only on Enter, so leaving with Esc needs no restoring.
 */
#include "engine/line_entry.h"

#include <algorithm>
#include <vector>

#include "runtime/desktop/path_completion.h"
#include "runtime/screen/keys.h"
#include "runtime/value/cp437.h"

namespace dt {

namespace {

// The screen's bytes: code page 437, one a character, so the cursor moves by characters.
void draw(Screen& screen, const LineEntry& e, const std::string& cp, std::size_t at, std::string_view note) {
  const int label = static_cast<int>(e.label.size());
  const int room = e.width;
  // A cursor past the room scrolls the text just far enough to stay in the last cell: with a width
  // of 40 and the cursor at 45, first is 6 and the cursor stands in cell 39, counted from 0.
  const std::size_t first = at >= static_cast<std::size_t>(room) ? at - static_cast<std::size_t>(room) + 1 : 0;
  std::string shown = cp.substr(std::min(first, cp.size()), static_cast<std::size_t>(room));
  shown.resize(static_cast<std::size_t>(room), ' ');
  screen.show(e.row, e.col, e.label, e.attr);
  screen.show(e.row, e.col + label, shown, e.attr);
  if (!note.empty()) screen.say(std::string(note));
  screen.place_cursor(e.row, e.col + label + static_cast<int>(at - first));
}

std::string choices_note(const std::vector<std::string>& choices) {
  std::string note;
  for (const std::string& c : choices) {
    if (note.size() + c.size() + 2 > 78) return note + " ...";
    note += (note.empty() ? "" : "  ") + c;
  }
  return note;
}

// The keys that move in the text or change it; false for any other.
bool edit_key(int k, std::string& cp, std::size_t& at) {
  if (k == key::Left) at -= at > 0 ? 1 : 0;
  else if (k == key::Right) at += at < cp.size() ? 1 : 0;
  else if (k == key::Home) at = 0;
  else if (k == key::End) at = cp.size();
  else if (k == key::Backspace) {
    if (at > 0) cp.erase(--at, 1);
  } else if (k == key::Del) {
    if (at < cp.size()) cp.erase(at, 1);
  } else if (k == key::CtrlU) {
    cp.clear();
    at = 0;
  } else if (k >= 32 && k <= 254 && k != 127) {
    // One byte goes in and the cursor steps past it, so the next character follows this one.
    cp.insert(at++, 1, static_cast<char>(k));
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool enter_line(Screen& screen, const LineEntry& e, std::string& text) {
  std::string cp = utf8_to_cp437(text);
  std::size_t at = cp.size();
  std::string note;
  for (;;) {
    draw(screen, e, cp, at, note);
    // A note lasts for one drawing; the choices have to be asked for again with Tab.
    note.clear();
    const int k = screen.read_key();
    if (k == key::Enter) {
      text = cp437_to_utf8(cp);
      screen.hide_cursor();
      return true;
    }
    if (k == key::Esc || k == key::CtrlEsc) {
      screen.hide_cursor();
      return false;
    }
    if (edit_key(k, cp, at)) continue;
    if (k == key::Tab && e.path) {
      const desktop::Completion c = desktop::complete_path(cp437_to_utf8(cp));
      cp = utf8_to_cp437(c.text);
      at = cp.size();
      // A single choice needs no note, since the completed text already shows it.
      if (c.choices.size() > 1) note = choices_note(c.choices);
      else if (c.choices.empty()) screen.beep();
    }
  }
}

}  // namespace dt
