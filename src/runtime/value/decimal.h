#pragma once
// DECIMAL(d,p): signed fixed point, d digits of which p after the point, held as a scaled
// integer. Every assignment keeps the value within +-(10^d - 1) units of 10^-p.
#include <cstdint>
#include <iterator>

namespace dt {

inline constexpr std::int64_t kPow10[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000};

// A lookup: a pass works out field bounds with it on every number of every record.
constexpr std::int64_t pow10i(int n) {
  if (n >= 0 && n < static_cast<int>(std::size(kPow10))) return kPow10[n];
  std::int64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// a / b rounded half away from zero, as money is rounded on paper; 0 when b is 0.
constexpr std::int64_t divide_rounded(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  const std::uint64_t ua = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  const std::uint64_t ub = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
  const std::uint64_t q = ua / ub + (ua % ub >= ub - ua % ub ? 1 : 0);
  return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

template <int D, int P>
struct Decimal {
  static_assert(D > 0 && D <= 18 && P >= 0 && P <= D);
  static constexpr int kDigits = D;
  static constexpr int kPlaces = P;
  static constexpr std::int64_t kMaxScaled = pow10i(D) - 1;
  static constexpr std::int64_t kScale = pow10i(P);

  std::int64_t scaled = 0;  // value * 10^P

  static constexpr std::int64_t clamp(std::int64_t v) {
    return v > kMaxScaled ? kMaxScaled : (v < -kMaxScaled ? -kMaxScaled : v);
  }
  static constexpr Decimal from_scaled(std::int64_t v) { return Decimal{clamp(v)}; }
  static constexpr Decimal from_whole(std::int64_t v) {
    // Guard the multiplication itself against overflow before clamping.
    if (v > kMaxScaled / kScale) return Decimal{kMaxScaled};
    if (v < -kMaxScaled / kScale) return Decimal{-kMaxScaled};
    return Decimal{clamp(v * kScale)};
  }
  void set_scaled(std::int64_t v) { scaled = clamp(v); }
  constexpr std::int64_t whole() const { return scaled / kScale; }
  constexpr double as_double() const { return static_cast<double>(scaled) / static_cast<double>(kScale); }
  constexpr bool zero() const { return scaled == 0; }
  friend constexpr bool operator==(const Decimal&, const Decimal&) = default;
  friend constexpr auto operator<=>(const Decimal&, const Decimal&) = default;
};

}  // namespace dt
