#include "runtime/term/key_decoder.h"

#include <algorithm>

#include "runtime/screen/keys.h"
#include "runtime/value/cp437.h"
#include "runtime/value/utf8.h"

namespace dt {
namespace {

// Modifier bits as the terminals report them (parameter - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// A key with the modifiers our key codes tell apart; the other modifiers fall away.
int with_mods(int base, int mods) {
  const bool ctrl = mods & kCtrl, alt = mods & kAlt, shift = mods & kShift;
  switch (base) {
    case key::Home: return ctrl ? key::CtrlHome : key::Home;
    case key::End: return ctrl ? key::CtrlEnd : key::End;
    // Alt too: some terminals keep Ctrl+PgUp/PgDn for their own tabs.
    case key::PgUp: return ctrl || alt ? key::CtrlPgUp : key::PgUp;
    case key::PgDn: return ctrl || alt ? key::CtrlPgDn : key::PgDn;
    case key::Left: return ctrl ? key::CtrlLeft : key::Left;
    case key::Right: return ctrl ? key::CtrlRight : key::Right;
    case key::Tab: return shift ? key::ShiftTab : key::Tab;
    case key::Enter: return ctrl ? key::CtrlEnter : key::Enter;
    case key::Esc: return ctrl ? key::CtrlEsc : key::Esc;
    case key::F1: return shift ? key::ShiftF1 : key::F1;
    default: return base;
  }
}

// Function key number n (1..) as our key; 0 when it has no use.
int function_key(int n, int mods) {
  switch (n) {
    case 1: return with_mods(key::F1, mods);
    case 2: return key::CtrlEnter;  // fallback every terminal can send
    case 3: return key::CtrlT;      // the tally's own key, for terminals that take Ctrl+T
    case 4: return key::CtrlF;      // the search, where a terminal keeps Ctrl+F for itself
    case 5: return key::F5;
    case 6: return key::CtrlG;  // the Where window, for terminals that take Ctrl+G
    case 7: return key::F7;
    case 9: return key::CtrlEsc;   // fallback (F10 is the menu key of some terminals)
    case 11: return key::ShiftF1;  // the Linux console and rxvt send F11's bytes for Shift+F1
    case 13: return key::ShiftF1;  // xterm's F13
    default: return 0;
  }
}

// CSI n ~ (and rxvt's CSI n ^ / n $ with Ctrl / Shift built in).
int tilde_key(int n, int mods) {
  switch (n) {
    case 1:
    case 7: return with_mods(key::Home, mods);
    case 2: return key::Ins;
    case 3: return key::Del;
    case 4:
    case 8: return with_mods(key::End, mods);
    case 5: return with_mods(key::PgUp, mods);
    case 6: return with_mods(key::PgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(n - 11, mods);
    case 23:
    case 24: return function_key(n - 12, mods);
    case 25: return function_key(13, mods);
    default: return 0;
  }
}

int control_byte_key(unsigned char c) {
  switch (c) {
    case 0x0d: return key::Enter;
    case 0x0a: return key::CtrlEnter;  // Ctrl+J, and Windows Terminal's Ctrl+Enter
    case 0x09: return key::Tab;
    case 0x08:
    case 0x7f: return key::Backspace;
    case 0x1b: return key::Esc;
    default: break;
  }
  if (c >= 1 && c <= 26) return key::ctrl(static_cast<char>('A' + c - 1));
  return 0;
}

// A code point with modifiers, as CSI cp;mod u and CSI 27;mod;cp ~ report it.
int codepoint_key(long cp, int mods) {
  switch (cp) {
    case 13: return with_mods(key::Enter, mods);
    case 27: return with_mods(key::Esc, mods);
    case 9: return with_mods(key::Tab, mods);
    case 8:
    case 127: return key::Backspace;
    default: break;
  }
  if (cp >= 'a' && cp <= 'z') cp -= 32;
  if (mods & kCtrl) {
    // The same key as the control byte a legacy terminal sends (Ctrl+J is Ctrl+Enter, Ctrl+M Enter).
    if (cp >= '@' && cp <= '_') return control_byte_key(static_cast<unsigned char>(cp & 0x1f));
    // No key of ours is Ctrl+digit: the digit, as a legacy xterm sends for Ctrl+1.
    if (cp >= '0' && cp <= '9') return static_cast<int>(cp);
    return 0;
  }
  if (!(mods & kShift) && cp >= 'A' && cp <= 'Z') cp += 32;  // the report gives the base key
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  if (cp > 127) {
    const unsigned char c = unicode_to_cp437(static_cast<char32_t>(cp));
    if (c >= 128 && c < 255) return c;
    if (cp >= 0xa0 && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff) && !(mods & kAlt))
      return key::unstorable(static_cast<char32_t>(cp));
  }
  return 0;
}

// Keys of CSI/SS3 sequences that end in a letter.
int letter_key(char final_byte, int mods) {
  switch (final_byte) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return with_mods(key::Right, mods);
    case 'D': return with_mods(key::Left, mods);
    case 'H': return with_mods(key::Home, mods);
    case 'F': return with_mods(key::End, mods);
    case 'P': return function_key(1, mods);
    case 'Q': return function_key(2, mods);
    case 'R': return function_key(3, mods);  // SS3 only: CSI R is a cursor position report
    case 'S': return function_key(4, mods);
    case 'Z': return key::ShiftTab;
    case 'M':
      return with_mods(key::Enter, mods);  // keypad Enter
    // rxvt's Ctrl+arrows
    case 'c': return key::CtrlRight;
    case 'd': return key::CtrlLeft;
    case 'a': return key::Up;
    case 'b': return key::Down;
    default: return 0;
  }
}

// Splits "a;b:c;d" into the numbers of each field (sub-parameters after ':' are dropped; an
// empty field is 1); nullopt for a byte no number has or a number past any code point.
std::optional<std::vector<long>> split_params(std::string_view params) {
  std::vector<long> nums;
  long cur = -1;
  bool in_sub = false;
  for (char ch : params) {
    if (ch >= '0' && ch <= '9') {
      if (!in_sub) cur = (cur < 0 ? 0 : cur) * 10 + (ch - '0');
      if (cur > 0x10ffff) return std::nullopt;
    } else if (ch == ';') {
      nums.push_back(cur < 0 ? 1 : cur);
      cur = -1;
      in_sub = false;
    } else if (ch == ':') {
      in_sub = true;
    } else {
      return std::nullopt;
    }
  }
  if (!params.empty()) nums.push_back(cur < 0 ? 1 : cur);
  return nums;
}

// The key of a whole CSI (intro '[') or SS3 (intro 'O') sequence; 0 for none of ours.
int sequence_key(char intro, char final_byte, const std::vector<long>& nums) {
  const int mods = nums.size() >= 2 && nums[1] >= 1 ? static_cast<int>(nums[1] - 1) : 0;
  if (intro == 'O') {
    // SS3: application cursor keys and F1..F4; Konsole puts a modifier digit first (ESC O 2 P).
    const int m = nums.size() == 1 && nums[0] >= 1 ? static_cast<int>(nums[0] - 1) : 0;
    return letter_key(final_byte, m);
  }
  switch (final_byte) {
    case '~':
    case '^':
    case '$':
    case '@': {
      const long n = nums.empty() ? 0 : nums[0];
      if (n == 27 && nums.size() >= 3) return codepoint_key(nums[2], mods);  // modifyOtherKeys: CSI 27;mod;code ~
      const int m = final_byte == '^' ? mods | kCtrl : final_byte == '$' ? mods | kShift : mods;
      return tilde_key(static_cast<int>(n), m);
    }
    case 'u': return nums.empty() ? 0 : codepoint_key(nums[0], mods);
    case 'R': return 0;  // a cursor position report (and Shift+F3 of some terminals): never a key of ours
    default: return letter_key(final_byte, mods);
  }
}

}  // namespace

void KeyDecoder::add_sequence(std::string seq, int code) {
  if (seq.size() < 2 || seq[0] != '\x1b') return;  // single bytes keep their built-in meaning
  for (auto& e : extra_)
    if (e.first == seq) return;
  extra_.emplace_back(std::move(seq), code);
}

KeyDecoder::Result KeyDecoder::parse_utf8(std::string_view s) const {
  const auto c = static_cast<unsigned char>(s[0]);
  if (!utf8_) {  // a single-byte locale: take the byte as Latin-1
    const unsigned char k = unicode_to_cp437(c);
    return k >= 128 && k < 255 ? Result{Status::Key, k, 1} : Result{Status::Ignore, 0, 1};
  }
  // A sequence the input holds only the start of may be completed by the next read.
  const Utf8Char ch = decode_utf8(s);
  if (ch.kind == Utf8Char::Kind::Cut) return {Status::NeedMore};
  if (ch.kind == Utf8Char::Kind::Bad) return {Status::Ignore, 0, ch.length};
  const int k = codepoint_key(ch.code, 0);
  return k ? Result{Status::Key, k, ch.length} : Result{Status::Ignore, 0, ch.length};
}

KeyDecoder::Result KeyDecoder::parse_escape(std::string_view s) const {
  if (s.size() < 2) return {Status::NeedMore};
  const char intro = s[1];
  if (intro == '[' || intro == 'O') return parse_sequence(s);
  if (intro == '\x1b') {
    // ESC ESC [...: a terminal that sends Alt as an ESC prefix (Alt+PgUp is ESC ESC [ 5 ~).
    const Result inner = parse_escape(s.substr(1));
    if (inner.status == Status::NeedMore) return inner;
    if (inner.status == Status::Key && inner.length >= 2) {
      const int k = inner.code == key::PgUp ? key::CtrlPgUp : inner.code == key::PgDn ? key::CtrlPgDn : inner.code;
      return {Status::Key, k, inner.length + 1};
    }
    return {Status::Key, key::Esc, 1};  // two Esc presses
  }
  // ESC and another key at once: Alt+key, which we take as the key itself.
  return {Status::Ignore, 0, 1};
}

// The two CSI forms of a fixed count of bytes after the introducer: the Linux console's F1..F5
// (CSI [ A..E) and the legacy mouse report (CSI M and three bytes).
KeyDecoder::Result KeyDecoder::parse_csi_bytes(std::string_view s) {
  if (s[2] == '[') {
    if (s.size() < 4) return {Status::NeedMore};
    const char f = s[3];
    const int k = f >= 'A' && f <= 'E' ? function_key(f - 'A' + 1, 0) : 0;
    return {k ? Status::Key : Status::Ignore, k, 4};
  }
  if (s.size() < 6) return {Status::NeedMore};
  const int b = static_cast<unsigned char>(s[3]) - 32;
  const int col = static_cast<unsigned char>(s[4]) - 33, row = static_cast<unsigned char>(s[5]) - 33;
  return mouse_report(b, col, row, (b & 3) != 3, 6);
}

// CSI or SS3: parameters (digits, ';', ':', and private markers), then one final byte.
KeyDecoder::Result KeyDecoder::parse_sequence(std::string_view s) {
  const char intro = s[1];
  size_t i = 2;
  if (intro == '[' && i < s.size() && (s[i] == '[' || s[i] == 'M')) return parse_csi_bytes(s);
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x3f) ++i;
  if (i >= s.size()) return i > 40 ? Result{Status::Ignore, 0, i} : Result{Status::NeedMore};
  const char final_byte = s[i];
  const size_t length = i + 1;
  if (static_cast<unsigned char>(final_byte) < 0x40 || static_cast<unsigned char>(final_byte) > 0x7e)
    return {Status::Ignore, 0, i};  // broken sequence: drop what came so far
  const std::string_view params = s.substr(2, i - 2);
  if (intro == '[' && !params.empty() && params[0] == '<' && (final_byte == 'M' || final_byte == 'm'))
    return parse_sgr_mouse(params.substr(1), final_byte == 'M', length);
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<' || params[0] == '='))
    return {Status::Ignore, 0, length};  // a reply to a query, not a key
  const auto nums = split_params(params);
  const int k = nums ? sequence_key(intro, final_byte, *nums) : 0;
  return {k ? Status::Key : Status::Ignore, k, length};
}

// Left presses and the wheel; releases, drags and the other buttons mean nothing here.
KeyDecoder::Result KeyDecoder::mouse_report(int b, int col, int row, bool press, size_t length) {
  if (!press || (b & 32) || row < 0 || col < 0) return {Status::Ignore, 0, length};
  if (b & 64) {
    if ((b & 3) > 1) return {Status::Ignore, 0, length};  // sideways
    return {Status::Key, key::mouse((b & 1) ? key::Mouse::WheelDown : key::Mouse::WheelUp, row, col), length};
  }
  if ((b & 3) != 0 || (b & 128)) return {Status::Ignore, 0, length};
  return {Status::Key, key::mouse(key::Mouse::Click, row, col), length};
}

// CSI < button ; column ; row M (press) or m (release), 1-based cells without limit.
KeyDecoder::Result KeyDecoder::parse_sgr_mouse(std::string_view params, bool press, size_t length) {
  long v[3] = {0, 0, 0};
  int at = 0;
  for (char ch : params) {
    if (ch == ';') {
      if (++at > 2) return {Status::Ignore, 0, length};
    } else if (ch >= '0' && ch <= '9') {
      v[at] = v[at] * 10 + (ch - '0');
      if (v[at] > 100000) return {Status::Ignore, 0, length};
    } else {
      return {Status::Ignore, 0, length};
    }
  }
  if (at != 2 || v[1] < 1 || v[2] < 1) return {Status::Ignore, 0, length};
  return mouse_report(static_cast<int>(v[0]), static_cast<int>(std::min(v[1], 4096L)) - 1,
                      static_cast<int>(std::min(v[2], 4096L)) - 1, press, length);
}

KeyDecoder::Result KeyDecoder::parse(std::string_view s) const {
  for (const auto& [seq, code] : extra_) {
    if (s.substr(0, seq.size()) == seq) return {Status::Key, code, seq.size()};
    if (s.size() < seq.size() && seq.compare(0, s.size(), s) == 0) return {Status::NeedMore};
  }
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == 0x1b) return parse_escape(s);
  if (c < 0x20 || c == 0x7f) {
    const int k = control_byte_key(c);
    return {k ? Status::Key : Status::Ignore, k, 1};
  }
  if (c < 0x80) return {Status::Key, c, 1};
  return parse_utf8(s);
}

std::optional<int> KeyDecoder::take(bool idle) {
  while (!buffer_.empty()) {
    Result r = parse(buffer_);
    if (r.status == Status::NeedMore) {
      if (!idle) return std::nullopt;
      // Nothing more is coming: a lone ESC is the Esc key; other fragments are dropped.
      if (buffer_[0] == '\x1b') {
        r = buffer_.size() == 1 || buffer_[1] == '\x1b' ? Result{Status::Key, key::Esc, 1}
                                                        : Result{Status::Ignore, 0, buffer_.size()};
      } else {
        r = {Status::Ignore, 0, buffer_.size()};
      }
    }
    buffer_.erase(0, r.length ? r.length : 1);
    if (r.status == Status::Key) return r.code;
  }
  return std::nullopt;
}

std::vector<int> KeyDecoder::decode_all(std::string_view bytes, bool utf8) {
  KeyDecoder d(utf8);
  d.feed(bytes);
  std::vector<int> keys;
  while (auto k = d.take(true)) keys.push_back(*k);
  return keys;
}

}  // namespace dt
