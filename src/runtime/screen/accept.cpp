// Accept: the field loop, and the two fields that only read keys (pause, point bar).
#include <algorithm>

#include "runtime/screen/window_state.h"

namespace dt {

// Runs the input over a window's fields, one completed field per call of accept(). Starting at the
// selected field, it hands control to the runner for that kind, and the returned Outcome decides
// the rest: Forward records where it stopped, advances the selection and returns, Backward stays
// in the loop on an earlier field, and Alerted returns with the selection unchanged.
bool WindowOps::alerted(int k) const {
  return std::any_of(w.alerts.begin(), w.alerts.end(), [k](const auto& a) { return k >= a.first && k <= a.second; });
}

int WindowOps::read(const Element& e) { return s.read_key(e.help.empty() ? w.def->help : e.help); }

WindowOps::Outcome WindowOps::run_pause(int n) {
  const Element& e = w.fel(n);
  if (w.edit_all) return Outcome::Forward;
  const int k = read(e);
  if (alerted(k)) return Outcome::Alerted;
  // Either flag, on the element or on the field state, turns Esc and Up into keys that complete
  // the pause like any other.
  if ((k == key::Esc || k == key::Up) && !e.back_completes && !w.fs(n).back_completes) return Outcome::Backward;
  return Outcome::Forward;
}

WindowOps::Outcome WindowOps::run_point_bar(int n) {
  const Element& e = w.fel(n);
  if (w.edit_all || w.bar_rows() == 0) return Outcome::Forward;
  w.bar = std::clamp(w.bar, 1, w.bar_rows());
  for (;;) {
    const int k = read(e);
    const int rows = w.bar_rows();  // the wait may have built the page again (Screen::Idle)
    if (alerted(k)) return Outcome::Alerted;
    switch (k) {
      case key::Up:
        if (w.bar > 1) {
          --w.bar;
          continue;
        }
        return Outcome::Forward;
      case key::Down:
        if (w.bar < rows) {
          ++w.bar;
          continue;
        }
        return Outcome::Forward;
      case key::Esc: return Outcome::Backward;
      case key::Enter:
      case key::Backspace:
      case key::Ins:
      case key::Del:
      case key::PgUp:
      case key::PgDn:
      case key::CtrlPgUp:
      case key::CtrlPgDn: return Outcome::Forward;
      default:
        if (is_char(k)) return Outcome::Forward;
    }
  }
}

void WindowOps::accept() {
  w.choice = 0;
  if (w.count() == 0) {
    w.stopped = 0;
    return;
  }
  w.selected = std::clamp(w.selected, 1, w.count());
  for (;;) {
    const int n = w.selected;
    const bool pass = w.edit_all;
    Outcome o = Outcome::Forward;
    switch (w.fel(n).kind) {
      case Element::Entry: o = run_entry(n); break;
      case Element::Menu: o = run_menu(n); break;
      case Element::Pause: o = run_pause(n); break;
      case Element::PointBar: o = run_point_bar(n); break;
      case Element::TextBox: o = run_text_box(n); break;
      default: break;
    }
    if (o == Outcome::Alerted) {
      w.stopped = n;
      return;
    }
    if (o == Outcome::Backward) {
      // On field 1 the selection stays put, so going back there runs the same field again.
      if (n > 1) --w.selected;
      continue;
    }
    // A field that refuses its value clears edit_all and then reads keys; only when the flag
    // survived was no key read here.
    if (pass && w.edit_all) s.last_key_ = 0;
    w.stopped = n;
    // The next call resumes at this field; after the last one the selection stays on it.
    if (n < w.count()) w.selected = n + 1;
    else w.edit_all = false;  // the pass ends on the last field
    return;
  }
}

}  // namespace dt
