#pragma once
// Turns the bytes a terminal sends into key codes (keys.h). Pure: no terminal needed, so the
// tables can be tested byte for byte. Knows the legacy forms (xterm, tmux, VTE, Konsole, rxvt,
// the Linux console), the generic CSI ... ~ / CSI ... u / CSI 27;m;k~ reports of the CSI u
// keyboard protocol and of modifyOtherKeys, and any extra strings the terminal description
// names (added with add_sequence), and mouse reports (SGR and legacy) as key::mouse codes in
// the terminal's 0-based cells.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dt {

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // An exact byte string that means `code`, tried before the built-in forms.
  void add_sequence(std::string seq, int code);

  // The next key, if the buffer starts with a whole one. When the buffer holds only the start
  // of a sequence, waits for more unless `idle` (no byte came within the Esc delay): then a lone
  // ESC is Esc. Bytes that mean no key of ours are dropped.
  std::optional<int> take(bool idle);
  bool empty() const { return buffer_.empty(); }

  // Everything `bytes` decodes to when the input then goes idle.
  static std::vector<int> decode_all(std::string_view bytes, bool utf8 = true);

 private:
  enum class Status { Key, Ignore, NeedMore, Invalid };
  struct Result {
    Status status;
    int code = 0;
    size_t length = 0;
  };
  Result parse(std::string_view s) const;
  Result parse_escape(std::string_view s) const;
  static Result parse_sequence(std::string_view s);
  static Result parse_csi_bytes(std::string_view s);
  Result parse_utf8(std::string_view s) const;
  static Result parse_sgr_mouse(std::string_view params, bool press, size_t length);
  static Result mouse_report(int button, int col, int row, bool press, size_t length);

  bool utf8_;
  std::string buffer_;
  std::vector<std::pair<std::string, int>> extra_;
};

}  // namespace dt
