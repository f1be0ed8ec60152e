/*
 * Feeds blocks of bytes through one iconv descriptor and appends the UTF-8 to the caller's string.
 * Each convert call puts the bytes held back by the call before in front of the new block, then
 * runs iconv until the input is used up, a character is cut off at the end, or a byte cannot be
 * converted. Calls must follow the order of the input, because the held-back bytes and the
 * descriptor carry over between them.
 */
#include "runtime/iconv/to_utf8.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dt {
namespace {

iconv_t handle(void* cd) { return static_cast<iconv_t>(cd); }
// iconv_open reports failure as the pointer value -1, not null, so a null test would miss it.
const auto kFailed = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

}  // namespace

ToUtf8::ToUtf8(const char* charset) : cd_(iconv_open("UTF-8", charset)), charset_(charset) {}

ToUtf8::~ToUtf8() {
  if (ok()) iconv_close(handle(cd_));
}

bool ToUtf8::ok() const { return cd_ != kFailed; }

std::optional<ToUtf8::Fault> ToUtf8::convert(const char* in, std::size_t n, std::string& out, bool last) {
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(in, n);
    in = joined.data();
    n = joined.size();
    done_ -= static_cast<long long>(carry_.size());
    carry_.clear();
  }
  char* src = const_cast<char*>(in);  // iconv's own signature; it does not write there
  std::size_t left = n;
  while (left > 0) {
    const std::size_t at = out.size();
    out.resize(at + left * 4 + 16);  // UTF-8 of one input byte takes at most 4 (UTF-16: 2 for 3)
    char* dst = out.data() + at;
    std::size_t room = out.size() - at;
    const std::size_t r = iconv(handle(cd_), &src, &left, &dst, &room);
    // Saved at once, since the resize below may change errno.
    const int e = errno;
    out.resize(static_cast<std::size_t>(dst - out.data()));
    if (r != static_cast<std::size_t>(-1)) break;
    // Out of room: src and left have moved past what was converted, so the next round goes on from
    // there with new space.
    if (e == E2BIG) continue;
    const long long offset = done_ + static_cast<long long>(n - left);
    // In UTF-16LE a block ending in a lone 0x41 holds that byte back; a next block starting with
    // 0x00 completes the letter A.
    if (e == EINVAL && !last) {
      carry_.assign(src, left);
      done_ = offset;
      return std::nullopt;
    }
    char b[96];
    if (e == EINVAL) std::snprintf(b, sizeof b, "the file ends inside a %s character", charset_.c_str());
    else
      std::snprintf(b, sizeof b, "byte 0x%02X is not a %s character", static_cast<unsigned char>(*src),
                    charset_.c_str());
    return Fault{offset, b};
  }
  done_ += static_cast<long long>(n);
  return std::nullopt;
}

}  // namespace dt
