// Bytes from the terminal, cut at any point, and key names as the help file and tests write
// them.
#include <string>

#include "runtime/screen/key_names.h"
#include "runtime/screen/keys.h"
#include "runtime/term/key_decoder.h"
#include "targets.h"

namespace dt::fuzz {

void key_input(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t mode = in.byte();
  KeyDecoder d(mode & 1);
  std::size_t keys = 0;
  // Feed in pieces, taking keys between them, as reads from a terminal arrive.
  while (!in.empty()) {
    const std::size_t piece = 1 + in.byte() % 16;
    d.feed(in.take(piece));
    const bool idle = in.byte() & 1;
    while (auto k = d.take(idle)) {
      fuzz_check(*k > 0 && (*k < 4096 || key::is_unstorable(*k) || key::is_mouse(*k)), "a decoded key has a key code");
      fuzz_check(++keys <= size, "every key takes at least one byte");
    }
  }
  while (auto k = d.take(true)) {
    fuzz_check(*k > 0 && (*k < 4096 || key::is_unstorable(*k) || key::is_mouse(*k)), "a decoded key has a key code");
    fuzz_check(++keys <= size, "every key takes at least one byte");
  }
  fuzz_check(d.empty(), "idle input leaves nothing behind to glue onto the next key");

  const std::string_view text(reinterpret_cast<const char*>(data), size < 24 ? size : 24);
  if (const auto code = parse_key_name(text)) {
    const std::string name = key_name(*code);
    if (!name.empty()) {
      const auto again = parse_key_name(name);
      fuzz_check(again && *again == *code, "a key's name reads back as the key");
    }
  }
}

}  // namespace dt::fuzz
