/*
 * Moves values between screen fields and the variables they are bound to, switching on the type
 * tag to read or write through the untyped pointer. Numbers travel as 64-bit integers scaled by a
 * power of ten, which rescale converts between the caller's decimal places and the variable's own.
 * Text and number calls on the wrong type do nothing or return an empty or zero value.
 */
#include "runtime/screen/var.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dt {

namespace {

// Growing saturates at the 64-bit limits instead of overflowing; shrinking truncates toward zero,
// so 199 with two places becomes 1 and -199 becomes -1.
std::int64_t rescale(std::int64_t v, int from, int to) {
  while (from < to) {
    if (v > std::numeric_limits<std::int64_t>::max() / 10) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min() / 10) return std::numeric_limits<std::int64_t>::min();
    v *= 10;
    ++from;
  }
  while (from > to) {
    v /= 10;
    --from;
  }
  return v;
}

template <class T>
T clamp_to(std::int64_t v) {
  return static_cast<T>(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

std::string Var::text() const {
  if (type_ != Type::Text) return {};
  return std::string(static_cast<const char*>(p_), static_cast<std::size_t>(size_));
}

void Var::set_text(std::string_view s) {
  if (type_ != Type::Text) return;
  char* d = static_cast<char*>(p_);
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(size_));
  std::memcpy(d, s.data(), n);
  std::memset(d + n, ' ', static_cast<std::size_t>(size_) - n);
}

std::int64_t Var::scaled(int places) const {
  switch (type_) {
    case Type::Text: return 0;
    case Type::Int16: return rescale(*static_cast<const std::int16_t*>(p_), 0, places);
    case Type::Int32: return rescale(*static_cast<const std::int32_t*>(p_), 0, places);
    case Type::Int64: return rescale(*static_cast<const std::int64_t*>(p_), 0, places);
    case Type::Decimal: return rescale(*static_cast<const std::int64_t*>(p_), places_, places);
    case Type::Real: {
      const double v = std::round(*static_cast<const double*>(p_) * static_cast<double>(pow10i(places)));
      // Written as a negated test so that NaN, which fails every comparison, is caught too and
      // gives the minimum. The bound lies just under 2^63, which keeps the cast below defined.
      if (!(std::fabs(v) < 9.2e18))
        return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(v);
    }
  }
  return 0;
}

void Var::set_scaled(std::int64_t v, int places) {
  switch (type_) {
    case Type::Text: return;
    case Type::Int16: *static_cast<std::int16_t*>(p_) = clamp_to<std::int16_t>(rescale(v, places, 0)); return;
    case Type::Int32: *static_cast<std::int32_t*>(p_) = clamp_to<std::int32_t>(rescale(v, places, 0)); return;
    case Type::Int64: *static_cast<std::int64_t*>(p_) = rescale(v, places, 0); return;
    case Type::Decimal: {
      // The digits include the decimal places: 5 digits with 2 places stop at 99999, which is
      // 999.99.
      const std::int64_t max = pow10i(size_) - 1;
      *static_cast<std::int64_t*>(p_) = std::clamp(rescale(v, places, places_), -max, max);
      return;
    }
    case Type::Real: *static_cast<double*>(p_) = static_cast<double>(v) / static_cast<double>(pow10i(places)); return;
  }
}

}  // namespace dt
