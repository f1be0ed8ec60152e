// Accept on an entry field: typing into its picture.
#include <algorithm>
#include <string>
#include <utility>

#include "runtime/screen/window_state.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

// One visit of the input to an entry field, from arrival to leaving it.
class EntryEdit {
 public:
  EntryEdit(WindowOps& ops, int n, bool refused)
      : ops_(ops),
        s_(ops.s),
        w_(ops.w),
        n_(n),
        f_(ops.w.fs(n)),
        e_(ops.w.el(f_.elem)),
        size_(e_.pic.kind == Picture::Date ? std::max(e_.width, 10) : e_.width),
        phone_(e_.pic.kind == Picture::Phone && e_.width == 12),
        marked_(refused) {
    f_.text.resize(static_cast<std::size_t>(size_), ' ');
  }

  WindowOps::Outcome run() {
    show();
    for (;;) {
      s_.place_cursor(ops_.sr(e_.row), ops_.sc(e_.col + std::min(pos_ - shift_, e_.width - 1)));
      int k = ops_.read(e_);
      if (ops_.alerted(k)) return WindowOps::Outcome::Alerted;
      if (e_.capitals && k >= 'a' && k <= 'z') k -= 32;
      if (k == key::Esc) return WindowOps::Outcome::Backward;
      if (leaves(k)) {
        if (f_.edited && !ops_.store(f_)) {
          // The refused value is marked: the next typed key replaces it, a cursor key keeps it.
          s_.refuse(picture_no_value(e_.pic, f_.text));
          fresh_ = marked_ = true;
          show();
          continue;
        }
        if (f_.edited) ops_.display_field(n_);
        return (k == key::Up || k == key::ShiftTab) ? WindowOps::Outcome::Backward : WindowOps::Outcome::Forward;
      }
      if (k == key::CtrlU) {
        empty();
      } else if (!move(k)) {
        edit(k);
      }
    }
  }

 private:
  static bool leaves(int k) {
    return k == key::Enter || k == key::Tab || k == key::Down || k == key::Up || k == key::ShiftTab;
  }
  // Phone fields keep their hyphens where the picture has them.
  bool fixed_hyphen(int pos) const { return phone_ && (pos == 3 || pos == 7); }

  // The cells show the text from `shift_`, keeping the cursor inside them.
  void show() {
    const int most = std::min(pos_, size_ - e_.width);
    shift_ = std::clamp(shift_, std::min(std::max(0, pos_ - e_.width + 1), most), most);
    ops_.put_text(e_.row, e_.col, f_.text.substr(static_cast<std::size_t>(shift_), static_cast<std::size_t>(e_.width)),
                  marked_ ? kSelectedAttr : ops_.edit_attr(e_));
  }

  // Cursor keys; false for any other key.
  bool move(int k) {
    switch (k) {
      case key::Left:
        pos_ = std::max(0, pos_ - 1);
        if (fixed_hyphen(pos_)) --pos_;
        break;
      case key::Right:
        pos_ = std::min(size_, pos_ + 1);
        if (fixed_hyphen(pos_)) ++pos_;
        break;
      case key::Home: pos_ = 0; break;
      case key::End: pos_ = std::min(size_, static_cast<int>(trim_right(f_.text).size())); break;
      case key::Ins: w_.overwrite = !w_.overwrite; return true;
      default: return false;
    }
    fresh_ = false;
    marked_ = false;
    show();
    return true;
  }

  void empty() {
    f_.text = phone_ ? std::string("   -   -    ") : std::string(static_cast<std::size_t>(size_), ' ');
    f_.edited = true;
    pos_ = shift_ = 0;
    fresh_ = marked_ = false;
    show();
  }

  // A character out at `at`: phone digits leave a blank in their place, others close up.
  void take_out(std::string& t, int at) const {
    if (phone_) {
      t[static_cast<std::size_t>(at)] = ' ';
    } else {
      t.erase(static_cast<std::size_t>(at), 1);
      t.push_back(' ');
    }
  }

  // A key that changes nothing (a refused one) leaves the text marked or not.
  void edit(int k) {
    const std::string before = f_.text;
    const int pos_before = pos_;
    change(k);
    if (f_.text != before || pos_ != pos_before) marked_ = false;
    show();
  }

  // Backspace, Del and typed characters; the text changes only when the picture can still
  // hold what it becomes.
  void change(int k) {
    std::string t = f_.text;
    const int pos_before = pos_;
    const bool fresh_before = fresh_;
    if (k == key::Backspace || k == key::Del) {
      fresh_ = false;
      if (k == key::Backspace) {
        if (pos_ == 0) return;
        --pos_;
        if (fixed_hyphen(pos_)) --pos_;
      } else if (pos_ >= size_) {
        return;
      }
      take_out(t, pos_);
    } else if (!type(k, t)) {
      pos_ = pos_before;
      fresh_ = fresh_before;
      return;
    }
    if (!picture_accepts(e_.pic, t)) {
      s_.refuse(picture_too_much(e_.pic, t));
      pos_ = pos_before;
      fresh_ = fresh_before;
      return;
    }
    f_.text = t;
    f_.edited = true;
  }

  // A typed character into `t`; false when it does not go in.
  bool type(int k, std::string& t) {
    if (!WindowOps::is_char(k)) return false;
    if (phone_ && k == '-') return false;  // the hyphens are there already
    if (!picture_takes(e_.pic, k)) {
      s_.refuse(picture_wrong_key(e_.pic));
      return false;
    }
    if (fresh_) {  // the first typed key replaces the shown value
      t = phone_ ? std::string("   -   -    ") : std::string(static_cast<std::size_t>(size_), ' ');
      pos_ = 0;
      fresh_ = false;
    }
    if (pos_ >= size_ || (!phone_ && !w_.overwrite && t.back() != ' ')) {
      const bool text = e_.pic.kind == Picture::Text || e_.pic.kind == Picture::Date;
      s_.refuse(text ? "No room: " + std::to_string(size_) + " characters at most" : picture_too_much(e_.pic, t));
      return false;
    }
    if (w_.overwrite || phone_) {
      t[static_cast<std::size_t>(pos_)] = static_cast<char>(k);
    } else {
      t.insert(static_cast<std::size_t>(pos_), 1, static_cast<char>(k));
      t.pop_back();
    }
    ++pos_;  // a full field keeps the input until Enter, Tab or Down
    if (fixed_hyphen(pos_)) ++pos_;
    return true;
  }

  WindowOps& ops_;
  Screen& s_;
  WindowState& w_;
  int n_;
  FieldState& f_;
  const Element& e_;
  const int size_;    // characters held while edited: a date also takes a four-digit year
  const bool phone_;  // pos_ runs 0..size_; size_ is just after a full field
  int pos_ = 0;
  int shift_ = 0;      // first character shown in the field's cells
  bool fresh_ = true;  // nothing typed or moved yet
  bool marked_;        // a refused value: shown as selected
};

}  // namespace

WindowOps::Outcome WindowOps::run_entry(int n) {
  FieldState& f = w.fs(n);
  const Element& e = w.el(f.elem);
  if (e.width == 0) return Outcome::Forward;
  bool refused = std::exchange(f.refused, false);
  if (w.edit_all) {
    if (!f.edited || store(f)) {
      if (f.edited) display_field(n);
      return Outcome::Forward;
    }
    s.refuse(picture_no_value(e.pic, f.text));
    refused = true;
    w.edit_all = false;  // a value that is no value stops the pass here
  }
  const SavedCursor cursor{s};
  const Outcome out = EntryEdit(*this, n, refused).run();
  draw_entry(f, false);
  cursor.restore();
  return out;
}

}  // namespace dt
