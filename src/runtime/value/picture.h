#pragma once
// Pictures: how a field shows its value and what typing into it may hold. The screens, the
// browses and the reports format through them, so a field looks the same everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value/local_style.h"

namespace dt {

struct Picture {
  enum Kind : std::uint8_t { None, Text, Date, Number, ZeroFilled, Grouped, Money, Phone };
  Kind kind = None;
  int width = 0;        // characters on the screen
  int digits = 0;       // Number/ZeroFilled: digits; Grouped: digits; Money: integer digits
  bool groups = false;  // Money with "," groups
};

constexpr Picture pic_text(int n) { return {Picture::Text, n, 0, false}; }
constexpr Picture pic_date() { return {Picture::Date, 8, 0, false}; }
constexpr Picture pic_number(int digits) { return {Picture::Number, digits, digits, false}; }
constexpr Picture pic_zero_filled(int digits) { return {Picture::ZeroFilled, digits, digits, false}; }
constexpr Picture pic_grouped(int width, int digits) { return {Picture::Grouped, width, digits, false}; }
// Money: width characters, at most int_digits before the point, two decimals.
constexpr Picture pic_money(int width, int int_digits, bool groups = false) {
  return {Picture::Money, width, int_digits, groups};
}
constexpr Picture pic_phone() { return {Picture::Phone, 12, 10, false}; }

// Decimals a picture's value is scaled by (money: cents).
constexpr int picture_places(const Picture& p) { return p.kind == Picture::Money ? 2 : 0; }

// A number in its picture; `places` are the decimals `value` is scaled by. Text and None
// pictures show blanks. Dates and money show in the user's `style`.
std::string format_picture(const Picture& p, std::int64_t value, int places, const LocalStyle& style = {});
// Text in a text picture: cut or padded to its width.
std::string format_picture(const Picture& p, std::string_view text);

// Typed text as the picture's value, scaled by picture_places; nullopt when it is none (and
// for Text and None pictures, whose value is the text itself).
std::optional<std::int64_t> parse_picture(const Picture& p, std::string_view text, std::int32_t today,
                                          const LocalStyle& style = {});

// Whether a typed character may go into the picture at all.
bool picture_takes(const Picture& p, int ch);
// Whether text typed so far can still become a value of the picture: keeps the digit
// limits, so a field never holds more digits than its picture stores.
bool picture_accepts(const Picture& p, std::string_view text);

// Why a refused character or text cannot go in, and why finished text is no value.
std::string picture_wrong_key(const Picture& p);
std::string picture_too_much(const Picture& p, std::string_view text);
std::string picture_no_value(const Picture& p, std::string_view text);

}  // namespace dt
