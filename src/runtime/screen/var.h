#pragma once
// A field's variable: a typed reference to a record-buffer member or a procedure local,
// made with var(x). Screens keep these, never copies, so a field always shows and stores
// the live variable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value/decimal.h"
#include "runtime/value/fixed_string.h"

namespace dt {

class Var {
 public:
  enum class Type : std::uint8_t { Text, Int16, Int32, Int64, Decimal, Real };

  Type type() const { return type_; }
  // Text: number of characters; Decimal: digits.
  int size() const { return size_; }
  int places() const { return places_; }
  const void* address() const { return p_; }
  bool numeric() const { return type_ != Type::Text; }

  std::string text() const;           // Text only
  void set_text(std::string_view s);  // Text only; cut or padded to the size
  // The value scaled by 10^places (rounded for Real).
  std::int64_t scaled(int places) const;
  // Stores a value scaled by 10^places; clamped to what the variable holds.
  void set_scaled(std::int64_t v, int places);

  static Var make(Type t, void* p, int size, int places = 0) { return Var(t, p, size, places); }

 private:
  Var(Type t, void* p, int size, int places) : type_(t), size_(size), places_(places), p_(p) {}
  Type type_;
  int size_;
  int places_;
  void* p_;
};

template <std::size_t N>
Var var(FixedString<N>& s) {
  return Var::make(Var::Type::Text, s.data(), static_cast<int>(N));
}
inline Var var(std::int16_t& v) { return Var::make(Var::Type::Int16, &v, 2); }
inline Var var(std::int32_t& v) { return Var::make(Var::Type::Int32, &v, 4); }
inline Var var(std::int64_t& v) { return Var::make(Var::Type::Int64, &v, 8); }
inline Var var(double& v) { return Var::make(Var::Type::Real, &v, 8); }
template <int D, int P>
Var var(Decimal<D, P>& d) {
  return Var::make(Var::Type::Decimal, &d.scaled, D, P);
}

}  // namespace dt
