#pragma once
// STRING(n): exactly n code page 437 bytes, padded on the right with spaces.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/value/trim.h"

namespace dt {

template <std::size_t N>
struct FixedString {
  static constexpr std::size_t kSize = N;
  std::array<char, N> bytes;

  FixedString() { bytes.fill(' '); }
  FixedString(std::string_view s) { assign(s); }  // NOLINT: assignment from text is the point
  FixedString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  // Longer text is cut to N, shorter text padded with spaces.
  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, bytes.data());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), ' ');
  }
  void fill(char c) { bytes.fill(c); }
  std::string_view view() const { return {bytes.data(), N}; }
  std::string str() const { return std::string(view()); }
  // Without trailing blanks.
  std::string trimmed() const { return std::string(trim_right(view())); }
  bool blank() const {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
  }
  char* data() { return bytes.data(); }
  const char* data() const { return bytes.data(); }
  friend bool operator==(const FixedString&, const FixedString&) = default;
};

}  // namespace dt
