#pragma once
// Text of another character set converted to UTF-8 through iconv, a block at a time: a
// character cut by the end of one block is finished with the next.
#include <cstddef>
#include <optional>
#include <string>

namespace dt {

class ToUtf8 {
 public:
  // `charset` as iconv names it ("CP1252", "UTF-16LE"). Check ok() before use.
  explicit ToUtf8(const char* charset);
  ~ToUtf8();
  ToUtf8(const ToUtf8&) = delete;
  ToUtf8& operator=(const ToUtf8&) = delete;

  bool ok() const;

  struct Fault {
    long long offset;  // of the first byte not converted, from the start of all input
    std::string what;  // "byte 0x81 is not a CP1252 character"
  };
  // Appends the UTF-8 of the next `n` bytes to `out`. `last`: no more input follows, so a
  // character left unfinished is a fault.
  std::optional<Fault> convert(const char* in, std::size_t n, std::string& out, bool last);

 private:
  void* cd_;
  std::string charset_;
  std::string carry_;  // the start of a character the last block cut off
  long long done_ = 0;
};

}  // namespace dt
