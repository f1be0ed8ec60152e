#pragma once
// Fuzz targets: each takes one input and must neither crash nor trip a sanitizer; a broken
// property (a parsed value that does not print back, a screen not restored) aborts through
// fuzz_check. The same functions serve libFuzzer, the standalone driver and the corpus
// replay test.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dt::fuzz {

using TargetFn = void (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the folder of its seeds and kept inputs
  TargetFn run;
};

std::span<const Target> targets();
const Target* find_target(std::string_view name);

void help_file(const std::uint8_t* data, std::size_t size);
void date_picture(const std::uint8_t* data, std::size_t size);
void number_picture(const std::uint8_t* data, std::size_t size);
void phone_picture(const std::uint8_t* data, std::size_t size);
void key_input(const std::uint8_t* data, std::size_t size);
void damaged_dat(const std::uint8_t* data, std::size_t size);
void entry_keys(const std::uint8_t* data, std::size_t size);
void csv_reader(const std::uint8_t* data, std::size_t size);
void vcard_reader(const std::uint8_t* data, std::size_t size);
void search_query(const std::uint8_t* data, std::size_t size);
void mouse_reports(const std::uint8_t* data, std::size_t size);
void photo_bytes(const std::uint8_t* data, std::size_t size);
void position_text(const std::uint8_t* data, std::size_t size);
void gpx_reader(const std::uint8_t* data, std::size_t size);

// Aborts with the message when cond is false (a finding, like a sanitizer report).
void fuzz_check(bool cond, const char* what);

// Reads input bytes front to back; past the end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
  std::uint32_t u16() { return static_cast<std::uint32_t>(byte()) | static_cast<std::uint32_t>(byte()) << 8; }
  std::uint32_t u32() { return u16() | u16() << 16; }
  std::uint64_t u64() { return static_cast<std::uint64_t>(u32()) | static_cast<std::uint64_t>(u32()) << 32; }
  std::string_view rest() {
    std::string_view s(reinterpret_cast<const char*>(d_ + i_), n_ - i_);
    i_ = n_;
    return s;
  }
  std::string_view take(std::size_t k) {
    k = k < n_ - i_ ? k : n_ - i_;
    std::string_view s(reinterpret_cast<const char*>(d_ + i_), k);
    i_ += k;
    return s;
  }
  bool empty() const { return i_ >= n_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

}  // namespace dt::fuzz
