// The test picture (red left half, blue right half) drawn by the real terminal backend: in
// tmux as coloured cells, through a pty as kitty and sixel bytes decoded here, and in a real
// xterm as sixel pixels on its window. Each time it must also go when its box closes.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x_display.h"

namespace dt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The box's inside, where the picture goes (0-based terminal cells of an 80x25 terminal).
constexpr int kTop = 6, kBottom = 15, kLeft = 21, kRight = 58;

// The -1 defaults stand for a colour that is not known, which is neither red nor blue. The
// thresholds leave room for rounding on the way through a terminal: 201,59,59 still counts as red,
// while 200,0,0 does not.
struct Rgb {
  int r = -1, g = -1, b = -1;
  bool red() const { return r > 200 && g < 60 && b < 60; }
  bool blue() const { return b > 200 && r < 60 && g < 60; }
};

// ---- cells of tmux's capture-pane -e: the colour each plain or full cell shows -------------

struct CellColours {
  // One entry per line of the capture. The rows can differ in length, and a closing newline leaves
  // an empty row at the end, so readers check both sizes before indexing.
  std::vector<std::vector<Rgb>> rows;
};

// Applies one SGR sequence to the state the caller carries from cell to cell. Only 24-bit colours
// keep their value. Default and palette colours become the unknown Rgb, so they can never count as
// part of the picture.
void apply_sgr(const std::vector<int>& n, Rgb& fg, Rgb& bg, bool& reverse) {
  for (std::size_t i = 0; i < n.size(); ++i) {
    const int v = n[i];
    if (v == 0) fg = bg = Rgb{}, reverse = false;
    else if (v == 7) reverse = true;
    else if (v == 27) reverse = false;
    else if ((v == 38 || v == 48) && i + 4 < n.size() + 0 && n[i + 1] == 2) {
      (v == 38 ? fg : bg) = Rgb{n[i + 2], n[i + 3], n[i + 4]};
      // Steps over the operands just used. In 38;2;255;0;0 the index goes from 0 to 4 and the loop
      // moves it to 5; without this the zeros would be taken as resets.
      i += 4;
    } else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5) {
      // The palette index is skipped for the same reason: in 48;5;7 the 7 must not turn on
      // reverse.
      i += 2;
      (v == 38 ? fg : bg) = Rgb{};
    } else if ((v >= 30 && v <= 37) || v == 39) fg = Rgb{};
    else if ((v >= 40 && v <= 47) || v == 49) bg = Rgb{};
  }
}

// The numbers of the CSI sequence at `i` (ESC [), and where it ends.
std::size_t read_csi(const std::string& s, std::size_t i, std::vector<int>& n, char& final) {
  std::size_t j = i + 2;
  // Starts with a single 0 because an omitted parameter means 0: ESC [ m gives {0}, a reset, and
  // 1; gives {1, 0}.
  n.assign(1, 0);
  for (; j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';'); ++j) {
    if (s[j] == ';') n.push_back(0);
    else n.back() = n.back() * 10 + (s[j] - '0');
  }
  // A capture that ends inside the sequence gives 0 as the final byte, which the caller ignores.
  // The returned index then lies past the end, so its loop stops.
  final = j < s.size() ? s[j] : 0;
  return j + 1;
}

// Judges by the lead byte alone. The full block starts with 0xe2, so its three bytes are taken
// together and fill one cell.
std::size_t utf8_length(unsigned char c) { return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4; }

// Turns the capture into one colour per character, so a column number can index a row directly.
// The colour state is kept across newlines, since a colour set on one line holds until another
// sequence changes it.
CellColours read_cells(const std::string& capture) {
  CellColours out;
  out.rows.emplace_back();
  Rgb fg, bg;
  bool reverse = false;
  for (std::size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      out.rows.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && capture.compare(i, 2, "\x1b[") == 0) {
      std::vector<int> n;
      char final = 0;
      i = read_csi(capture, i, n, final);
      if (final == 'm') apply_sgr(n, fg, bg, reverse);
      continue;
    }
    const std::size_t len = utf8_length(c);
    const std::string ch = capture.substr(i, len);
    // Mixed symbols show two colours; only blanks and full blocks show one.
    out.rows.back().push_back(ch == " " ? (reverse ? fg : bg) : ch == "\u2588" ? (reverse ? bg : fg) : Rgb{});
    i += len;
  }
  return out;
}

TEST(PictureE2E, SymbolsInTmuxAreRedCellsLeftAndBlueRightAndGoWithTheBox) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t("env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 COLORTERM=truecolor DIGTALLY_IMAGES=symbols " +
                shell_quote(DIGTALLY_PICTURE_SHOW));
  ASSERT_TRUE(t.started());
  // Takes a fresh capture at each call and counts from zero, so the polls below always judge the
  // current screen.
  auto counts = [&](int& red_left, int& blue_right, int& wrong) {
    const CellColours cells = read_cells(t.capture_with_attributes());
    red_left = blue_right = wrong = 0;
    for (int r = kTop; r <= kBottom && r < static_cast<int>(cells.rows.size()); ++r)
      for (int c = kLeft; c <= kRight && c < static_cast<int>(cells.rows[r].size()); ++c) {
        const Rgb& x = cells.rows[r][c];
        // The columns around the seam are not judged, as a cell there may hold both colours. With
        // 21 and 58 the middle is 39, so left means columns below 38 and right means columns above
        // 40.
        const bool left = c<(kLeft + kRight) / 2 - 1, right = c>(kLeft + kRight) / 2 + 1;
        if (left && x.red()) ++red_left;
        else if (right && x.blue()) ++blue_right;
        else if ((left && x.blue()) || (right && x.red())) ++wrong;
      }
  };
  int red = 0, blue = 0, wrong = 0;
  // Works out as 8 rows of 15 cells, 120 in all, out of the 170 left and 180 right cells that are
  // judged. The margin allows for mixed symbols at the picture's edges.
  const int half = (kBottom - kTop - 1) * ((kRight - kLeft) / 2 - 3);  // nearly every cell of a half
  EXPECT_TRUE(poll_until([&] {
    counts(red, blue, wrong);
    return red >= half && blue >= half;
  })) << red
      << " red, " << blue << " blue\n"
      << t.capture_with_attributes();
  EXPECT_EQ(wrong, 0);
  // Any key but Esc toggles the box in the picture program, so it keeps running and the empty
  // screen can be checked before Escape ends it.
  t.send_keys({"x"});  // the box closes
  EXPECT_TRUE(poll_until([&] {
    counts(red, blue, wrong);
    return red + blue + wrong == 0;
  })) << t.capture_with_attributes();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);
}

// ---- a pty: kitty's and sixel's bytes decoded ----------------------------------------------

struct Pixels {
  // Pixels lie row after row from the top left. at() does no range check, so callers stay within
  // width and height.
  int width = 0, height = 0;
  std::vector<Rgb> px;
  const Rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y * width + x)]; }
};

// Gathers six bits per character and puts out a byte whenever eight are there. For "/wAA" the
// first two values, 63 and 48, make 4080 in 12 bits; shifting off the 4 spare bits gives 0xff.
// Padding and other characters outside the alphabet are skipped.
std::string base64_decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// Looks up one key in a comma-separated list such as f=32,s=64. The match is tied to the start of
// a part, and a missing key gives -1. Ask only for keys with numeric values, since std::stoi
// throws on others.
int key_number(const std::string& control, const std::string& key) {
  for (std::size_t at = 0; at < control.size();) {
    const std::size_t end = std::min(control.find(',', at), control.size());
    const std::string part = control.substr(at, end - at);
    if (part.rfind(key + "=", 0) == 0) return std::stoi(part.substr(key.size() + 1));
    at = end + 1;
  }
  return -1;
}

// The first kitty image sent (f=32 RGBA, in chunks), and its id.
std::optional<Pixels> decode_kitty(const std::string& bytes, int& id) {
  std::string payload;
  Pixels p;
  for (std::size_t at = bytes.find("\x1b_G"); at != std::string::npos; at = bytes.find("\x1b_G", at + 1)) {
    const std::size_t end = bytes.find("\x1b\\", at);
    if (end == std::string::npos) return std::nullopt;
    const std::string body = bytes.substr(at + 3, end - at - 3);
    const std::size_t semi = body.find(';');
    const std::string control = body.substr(0, semi);
    // A width of 0 means that the image has not begun. Sequences without f=32 are passed over
    // until then; later chunks need not repeat the format or size, so they are not tested for
    // them.
    if (p.width == 0) {
      if (key_number(control, "f") != 32) continue;
      p.width = key_number(control, "s");
      p.height = key_number(control, "v");
      id = key_number(control, "i");
    }
    // Each chunk is base64 of its own, padded.
    if (semi != std::string::npos) payload += base64_decode(body.substr(semi + 1));
    // m=0 marks the last chunk. Stopping here keeps the data of a later image out of the payload.
    if (key_number(control, "m") == 0) break;
  }
  const std::string& data = payload;
  // Four bytes per pixel must match the announced size exactly: 64 by 32 needs 8192 bytes. A lost
  // or doubled chunk therefore fails here instead of shifting the pixels. The alpha byte is
  // dropped below.
  if (p.width <= 0 || data.size() != static_cast<std::size_t>(p.width * p.height * 4)) return std::nullopt;
  for (std::size_t i = 0; i < data.size(); i += 4)
    p.px.push_back(Rgb{static_cast<unsigned char>(data[i]), static_cast<unsigned char>(data[i + 1]),
                       static_cast<unsigned char>(data[i + 2])});
  return p;
}

// The first sixel image: raster size, colour registers in percent, sixels with repeats.
class SixelReader {
 public:
  // Keeps a reference to the bytes, so they must outlive the reader. The range starts just after
  // the q and stops before the closing ESC \.
  SixelReader(const std::string& bytes, std::size_t from, std::size_t end) : s_(bytes), i_(from), end_(end) {}
  // Runs the sixel commands one by one, moving a column and a band of six rows. The raster command
  // has to come before the sixels, because it sizes the pixel buffer; until then every dot is
  // clipped away.
  std::optional<Pixels> read() {
    while (i_ < end_) {
      const char c = s_[i_++];
      if (c == '"') raster();
      else if (c == '#') colour();
      else if (c == '$') x_ = 0;
      else if (c == '-') x_ = 0, ++band_;
      else if (c == '!') {
        // A repeat count applies to the one sixel after it: !10~ fills ten columns of six dots.
        const int repeat = number();
        sixel(s_[i_++], repeat);
      } else sixel(c, 1);
    }
    if (p_.width <= 0) return std::nullopt;
    return p_;
  }

 private:
  int number() {
    int n = 0;
    while (i_ < end_ && std::isdigit(static_cast<unsigned char>(s_[i_]))) n = n * 10 + (s_[i_++] - '0');
    return n;
  }
  // Returns at least one number, 0 if no digit follows, so colour() can read n[0] without a check.
  std::vector<int> numbers() {
    std::vector<int> n{number()};
    while (i_ < end_ && s_[i_] == ';') {
      ++i_;
      n.push_back(number());
    }
    return n;
  }
  void raster() {
    const std::vector<int> n = numbers();
    // The first two numbers give the pixel aspect ratio; the last two are the width and height
    // used here.
    if (n.size() != 4) return;
    p_.width = n[2];
    p_.height = n[3];
    p_.px.assign(static_cast<std::size_t>(p_.width * p_.height), Rgb{});
  }
  void colour() {
    const std::vector<int> n = numbers();
    // The mask keeps the register within the 256 entries of colours_.
    colour_ = n[0] & 255;
    // A bare #n only selects a register; five numbers with 2 as the second also define it as RGB
    // in percent. 100 becomes 255 and 50 becomes 127.
    if (n.size() == 5 && n[1] == 2) colours_[colour_] = Rgb{n[2] * 255 / 100, n[3] * 255 / 100, n[4] * 255 / 100};
  }
  void sixel(char c, int repeat) {
    // Sixel characters count from '?', with the lowest bit as the top dot: '?' is 0 and draws
    // nothing, '@' is 1 and sets the top dot, '~' is 63 and sets all six.
    const int six = c - '?';
    for (int k = 0; k < repeat; ++k, ++x_)
      for (int bit = 0; bit < 6; ++bit) set(x_, band_ * 6 + bit, (six >> bit & 1) != 0);
  }
  void set(int x, int y, bool on) {
    // Dots that are off leave the pixel alone, so after a $ another colour can be laid over the
    // same band. The bounds test cuts off the rows of a last band that reach below the height.
    if (on && x < p_.width && y < p_.height) p_.px[static_cast<std::size_t>(y * p_.width + x)] = colours_[colour_];
  }
  const std::string& s_;
  std::size_t i_, end_;
  Pixels p_;
  std::vector<Rgb> colours_ = std::vector<Rgb>(256);
  int colour_ = 0, x_ = 0, band_ = 0;
};

std::optional<Pixels> decode_sixel(const std::string& bytes) {
  const std::size_t start = bytes.find("\x1bP");
  if (start == std::string::npos) return std::nullopt;
  const std::size_t q = bytes.find('q', start), end = bytes.find("\x1b\\", start);
  if (q == std::string::npos || end == std::string::npos) return std::nullopt;
  return SixelReader(bytes, q + 1, end).read();
}

class PtyPicture {
 public:
  // Starts the picture program on a new pty of 80x25 cells. The child either becomes that program
  // or leaves through _exit, so it never returns into the test code.
  PtyPicture(const std::string& images) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      // An empty choice also removes an inherited variable, so that the program has to find out
      // from the terminal's answers.
      if (images.empty()) ::unsetenv("DIGTALLY_IMAGES");
      else ::setenv("DIGTALLY_IMAGES", images.c_str(), 1);
      ::execl(DIGTALLY_PICTURE_SHOW, DIGTALLY_PICTURE_SHOW, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The program may still be waiting for a key, so it is killed, then waited for so that no zombie
  // stays behind.
  ~PtyPicture() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  // A copy would kill the same process and close the same descriptor a second time.
  PtyPicture(const PtyPicture&) = delete;
  PtyPicture& operator=(const PtyPicture&) = delete;
  bool started() const { return pid_ > 0; }
  // Reads until `text` has come after `from` (or the time is up); answers the start-up
  // questions with `answer` once their device attributes question has come.
  bool read_until(const std::string& text, std::size_t from = 0, const std::string& answer = {}) {
    // One deadline covers the whole wait, however many reads it takes.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      if (!answered_ && !answer.empty() && out_.find("\x1b[c") != std::string::npos) {
        send(answer);
        answered_ = true;
      }
      // Searches all the output gathered so far, so a text split over two reads is found, as is
      // one that arrived during an earlier call.
      if (out_.find(text, from) != std::string::npos) return true;
      pollfd p{master_, POLLIN, 0};
      // The short timeout brings the loop back to its deadline even when the program writes
      // nothing.
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[8192];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }
  // The result is dropped on purpose, and the ! quiets the compiler's unused-result warning. Lost
  // bytes show up as a wait that times out.
  void send(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
  const std::string& out() const { return out_; }

 private:
  int pid_ = -1, master_ = -1;
  bool answered_ = false;
  std::string out_;
};

// Red in the left half and blue in the right of the decoded picture, its shape the test
// picture's (2:1) within a cell's rounding.
void expect_red_and_blue(const Pixels& p) {
  EXPECT_NEAR(static_cast<double>(p.width) / p.height, 2.0, 0.35) << p.width << "x" << p.height;
  int wrong = 0;
  for (int y = 0; y < p.height; y += 3)
    for (int x = 0; x < p.width; x += 3) {
      // Samples every third pixel in both directions and leaves the middle fifth unjudged, where
      // scaling may blend the colours. At a width of 304, x below 121 must be red and x above 182
      // blue.
      if (x < p.width * 4 / 10 && !p.at(x, y).red()) ++wrong;
      if (x > p.width * 6 / 10 && !p.at(x, y).blue()) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << p.width << "x" << p.height;
}

TEST(PictureE2E, KittyAndSixelBytesDecodeToThePicture) {
  struct Case {
    const char* images;
    const char* answer;  // the terminal's answer to the start-up questions
    bool kitty;
  };
  const Case kCases[] = {
      {"kitty", "", true},
      {"sixel", "", false},
      {"", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", true},  // a kitty terminal says so
      {"", "\x1b[?63;1;4c", false},                   // sixel among the device attributes
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.images) + (c.kitty ? " kitty" : " sixel"));
    PtyPicture pty(c.images);
    ASSERT_TRUE(pty.started());
    // The literal is split because a hex escape takes all the hex digits after it: "\x1b8" would
    // be read as one character.
    const std::string image_end =
        "\x1b\\\x1b"
        "8";  // the picture's last sequence, then the cursor back
    ASSERT_TRUE(pty.read_until(image_end, 0, c.answer)) << pty.out().size() << " bytes";
    // The search for the delete command starts here, so one sent while the picture was being drawn
    // does not count.
    const std::size_t drawn = pty.out().size();
    if (c.kitty) {
      int id = -1;
      const std::optional<Pixels> p = decode_kitty(pty.out(), id);
      ASSERT_TRUE(p.has_value());
      expect_red_and_blue(*p);
      pty.send("x");  // the box closes: its image goes by id
      EXPECT_TRUE(pty.read_until("\x1b_Ga=d,d=I,q=2,i=" + std::to_string(id) + "\x1b\\", drawn));
    } else {
      const std::optional<Pixels> p = decode_sixel(pty.out());
      ASSERT_TRUE(p.has_value());
      expect_red_and_blue(*p);
    }
  }
}

// ---- a real xterm with sixel graphics, on a virtual display --------------------------------

// An X window dump (xwd) of 24 or 32 bits a pixel in ZPixmap form.
std::optional<Pixels> read_xwd(const std::string& f) {
  // Reads the i-th 32-bit header field, high byte first, whatever the byte order of the machine.
  auto card = [&](std::size_t i) {
    const auto* b = reinterpret_cast<const unsigned char*>(f.data() + i * 4);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 | b[2] << 8 | b[3];
  };
  if (f.size() < 100) return std::nullopt;
  const std::uint32_t header = card(0), format = card(2), width = card(4), height = card(5), order = card(7);
  const std::uint32_t bpp = card(11), line = card(12), ncolours = card(19);
  if (format != 2 || bpp != 32) return std::nullopt;
  // The pixels come after the header and a colour table of 12 bytes per entry.
  const std::size_t data = header + ncolours * 12;
  // Uses the stated bytes per line, not width times four, since lines may be padded; the row
  // offsets below do the same.
  if (f.size() < data + static_cast<std::size_t>(line) * height) return std::nullopt;
  Pixels p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* b = reinterpret_cast<const unsigned char*>(f.data() + data + y * line + x * 4);
      // Order 0 puts the low byte first: the bytes 00 00 ff 00 make 0x00ff0000, which is red.
      const std::uint32_t v = order == 0 ? (b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0])
                                         : (static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
      p.px.push_back(
          Rgb{static_cast<int>(v >> 16 & 0xff), static_cast<int>(v >> 8 & 0xff), static_cast<int>(v & 0xff)});
    }
  return p;
}

TEST(PictureE2E, RealXtermShowsTheSixelPictureInTheBoxAndLosesItWhenTheBoxCloses) {
  if (run_command("command -v Xvfb && command -v xterm && command -v xdotool && command -v xwd").status != 0)
    GTEST_SKIP() << "Xvfb, xterm, xdotool or xwd is not installed";
  // Declared before the display and xterm, so it is destroyed after them and their files keep a
  // place until the end.
  TempDir side;
  XDisplay x(side.path());
  ASSERT_TRUE(x.started()) << x.log();
  // No DIGTALLY_IMAGES: the program learns of sixel from xterm's device attributes.
  Background xterm("exec env -u DIGTALLY_IMAGES " + x.env() +
                   "LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -ti vt340 -geometry 80x25+0+0 -bg black -fg white -e " +
                   shell_quote(DIGTALLY_PICTURE_SHOW) + " >" + shell_quote((side.path() / "xterm.log").string()) +
                   " 2>&1");
  ASSERT_GT(xterm.pid(), 0);
  std::string window;
  ASSERT_TRUE(poll_until([&] {
    window = run_command(x.env() + "xdotool search --onlyvisible --class xterm 2>/dev/null").out;
    return !window.empty();
  })) << read_all(side.path() / "xterm.log");
  // The search prints one window id per line; only the first is kept, ready to go into the
  // commands below.
  window.erase(window.find('\n'));

  // Red and blue pixels on the xterm window: how many, and the middle of each.
  struct Seen {
    int red = 0, blue = 0;
    long red_x = 0, blue_x = 0;
  };
  // Dumps the window and counts its pixels. red_x and blue_x first add up the columns, then become
  // their mean. An unreadable dump gives zero counts, which the first poll takes as not drawn yet.
  auto look = [&] {
    Seen s;
    const fs::path dump = side.path() / "shot.xwd";
    run_command(x.env() + "xwd -silent -id " + window + " > " + shell_quote(dump.string()));
    const std::optional<Pixels> p = read_xwd(read_all(dump));
    if (!p) return s;
    for (int yy = 0; yy < p->height; ++yy)
      for (int xx = 0; xx < p->width; ++xx) {
        const Rgb& c = p->at(xx, yy);
        if (c.red()) ++s.red, s.red_x += xx;
        if (c.blue()) ++s.blue, s.blue_x += xx;
      }
    if (s.red > 0) s.red_x /= s.red;
    if (s.blue > 0) s.blue_x /= s.blue;
    return s;
  };
  Seen seen;
  ASSERT_TRUE(poll_until([&] {
    seen = look();
    return seen.red > 2000 && seen.blue > 2000;
  })) << seen.red
      << " red, " << seen.blue << " blue";
  // The mean columns prove the order of the halves without knowing where xterm places its cells.
  EXPECT_LT(seen.red_x, seen.blue_x);
  // About as many of each (the halves are the same size).
  EXPECT_NEAR(static_cast<double>(seen.red) / seen.blue, 1.0, 0.2);
  // The key goes to the focused window, so the focus must have arrived first; --sync waits for it.
  run_command(x.env() + "xdotool windowfocus --sync " + window + " key x");
  EXPECT_TRUE(poll_until([&] {
    seen = look();
    return seen.red == 0 && seen.blue == 0;
  })) << seen.red
      << " red, " << seen.blue << " blue left after the box closed";
}

}  // namespace
}  // namespace dt::test
