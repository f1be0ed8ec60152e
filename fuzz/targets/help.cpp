// The help file reader and the help window over any file a user might put in place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/help/help.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "scratch_dir.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

// Keys from the input's tail, then Esc; never waits.
class KeyFeed : public Console {
 public:
  // Keeps a view and no copy, so the input bytes must outlive the console.
  explicit KeyFeed(std::string_view keys) : keys_(keys) {}
  void present(const CellGrid&, int, int, bool) override {}
  bool key_waiting() override { return true; }
  int read_key() override {
    static constexpr int kKeys[] = {key::Down, key::Up, key::PgDn, key::PgUp, key::Home, key::End, key::CtrlEnd, 'x'};
    // Once the keys or the 64 reads are used up, Esc is returned from then on, so the help window
    // gets a key to close it.
    if (++reads_ > 64 || i_ >= keys_.size()) return key::Esc;
    // The byte modulo 8 picks the key: 'A' is 65, which gives entry 1, Up. The unsigned cast keeps
    // bytes from 0x80 up from giving a negative index.
    return kKeys[static_cast<unsigned char>(keys_[i_++]) % 8];
  }
  bool wait_key(int) override { return true; }
  void beep() override {}
  std::int32_t today() override { return 69035; }
  std::int32_t clock() override { return 0; }
  int reads_ = 0;

 private:
  std::string_view keys_;
  std::size_t i_ = 0;
};

void check_topic(const help::Topic& t) {
  // An error is an accepted answer to a malformed file; the limits are checked for topics that
  // were read.
  if (!t.error.empty()) return;
  fuzz_check(static_cast<int>(t.lines.size()) <= help::kMaxLines, "a topic keeps at most its line limit");
  for (const auto& l : t.lines) fuzz_check(static_cast<int>(l.size()) <= help::kMaxWidth, "help lines fit the window");
}

}  // namespace

void help_file(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + "/FIND.HLP";
  {
    // The path is the same for each input, so truncating is needed to drop the tail of a longer
    // one before it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fuzz_check(fd >= 0, "the scratch help file can be written");
    fuzz_check(::write(fd, data, size) == static_cast<ssize_t>(size), "the scratch help file takes the input");
    ::close(fd);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Ask for the general topic and for the first topic the file names, whatever it is.
  std::string named = "KEYS";
  // The marker is 7 characters long, so the name starts at at + 7 and runs to the next white space
  // or the end of the text: ".topic DATES" gives "DATES".
  if (const auto at = text.find(".topic "); at != std::string_view::npos)
    named = std::string(text.substr(at + 7, text.substr(at + 7).find_first_of(" \t\r\n")));
  check_topic(help::read_topic(path, help::kGeneralTopic));
  check_topic(help::read_topic(path, named));

  // The last 16 bytes serve as keys as well as file text; with 40 bytes, the keys start at 24.
  KeyFeed console(text.substr(size > 16 ? size - 16 : 0));
  Screen screen(console);
  screen.set_help_file(path);
  screen.show(1, 1, "under the help window", 0x17);
  const CellGrid before = screen.cells();
  // Set beforehand so that the last check can tell whether keys read inside the help window
  // replaced it.
  screen.set_last_key(key::F1);
  help::show_help(screen, named);
  fuzz_check(screen.cells() == before, "the help window restores the screen");
  fuzz_check(screen.last_key() == key::F1, "the help window keeps the last key");
}

}  // namespace dt::fuzz
