/*
 * Sends each operation on a field to the formatter or parser that fits its picture's kind. While
 * text is being typed, picture_takes judges a single key and picture_accepts the whole text;
 * parse_picture then turns finished text into a value. The last three functions word the refusals,
 * and their limits have to stay in step with those checks. Nothing is kept between calls.
 */
#include "runtime/value/picture.h"

#include "runtime/value/format.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

bool is_digit(int k) { return k >= '0' && k <= '9'; }

// Going to fewer decimals cuts towards zero and does not round: 1299 from 2 places to 0 gives 12,
// and -1299 gives -12.
std::int64_t rescale(std::int64_t v, int from, int to) {
  for (; from < to; ++from) v *= 10;
  for (; from > to; --from) v /= 10;
  return v;
}

std::string grouped_nines(int digits) {
  std::string s;
  for (int i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) s += ',';
    s += '9';
  }
  // With no integer digits allowed the limit reads "0", so a money message ends in "0.99".
  return s.empty() ? "0" : s;
}

// Characters other than digits that text in the picture may hold.
bool takes_other(const Picture& p, char ch, int& points) {
  switch (p.kind) {
    case Picture::Text: return true;
    case Picture::Date: return ch == '/' || ch == '-' || ch == '.' || ch == ' ';
    case Picture::Money:
      if (ch == '.') return ++points <= 1;
      return ch == ' ' || ch == '$' || ch == '\x9C' || ch == ',';
    case Picture::Phone: return ch == '-' || ch == ' ';
    default: return ch == ' ' || ch == ',';
  }
}

}  // namespace

std::string format_picture(const Picture& p, std::int64_t v, int places, const LocalStyle& style) {
  switch (p.kind) {
    // A date is a day number, not a scaled value, so places plays no part.
    case Picture::Date: return format_date(static_cast<std::int32_t>(v), style.dates);
    case Picture::Number: return format_number(rescale(v, places, 0), p.width);
    case Picture::ZeroFilled: return format_zero_filled(rescale(v, places, 0), p.width);
    case Picture::Grouped: return format_grouped(rescale(v, places, 0), p.width, p.digits);
    case Picture::Money: return format_money(rescale(v, places, 2), p.width, p.digits, p.groups, style.money_sign);
    case Picture::Phone: return format_phone(rescale(v, places, 0));
    case Picture::None:
    case Picture::Text: break;
  }
  return std::string(static_cast<std::size_t>(p.width > 0 ? p.width : 0), ' ');
}

std::string format_picture(const Picture& p, std::string_view text) {
  std::string s(text);
  s.resize(static_cast<std::size_t>(p.width > 0 ? p.width : 0), ' ');
  return s;
}

std::optional<std::int64_t> parse_picture(const Picture& p, std::string_view t, std::int32_t today,
                                          const LocalStyle& style) {
  switch (p.kind) {
    // Passing true lets a date with a four-digit year first be read whatever order the style asks
    // for.
    case Picture::Date: return parse_date(t, today, true, style.dates);
    // Negative amounts are not allowed by default in parse_number, so a typed "-" gives nullopt
    // here and for the plain number kinds.
    case Picture::Money: return parse_number(t, 2, p.digits);
    case Picture::Phone: return parse_phone(t);
    case Picture::Number:
    case Picture::ZeroFilled:
    case Picture::Grouped: return parse_number(t, 0, p.digits);
    case Picture::None:
    case Picture::Text: break;
  }
  return std::nullopt;
}

bool picture_takes(const Picture& p, int k) {
  // Keys are compared as unsigned byte values; control keys and codes beyond a byte stop here,
  // even for text pictures.
  if (k < 32 || k > 254) return false;
  switch (p.kind) {
    case Picture::Text: return true;
    case Picture::Date: return is_digit(k) || k == '/' || k == '-' || k == '.';
    case Picture::Money: return is_digit(k) || k == '.';
    case Picture::Phone: return is_digit(k) || k == '-';
    default: return is_digit(k);
  }
}

bool picture_accepts(const Picture& p, std::string_view t) {
  // Counts all digits, those after the point again in `after`, so digits - after is the integer
  // part. "1234.50" has 6 and 2, leaving 4 to hold against p.digits. Leading zeros count too.
  int digits = 0, points = 0, after = 0;
  for (char ch : t) {
    if (is_digit(ch)) {
      ++digits;
      if (points) ++after;
    } else if (!takes_other(p, ch, points)) {
      return false;
    }
  }
  switch (p.kind) {
    case Picture::Money: return after <= 2 && digits - after <= p.digits;
    case Picture::Phone: return digits <= 10;
    case Picture::Number:
    case Picture::ZeroFilled:
    case Picture::Grouped: return digits <= p.digits;
    // A date passes on its characters alone; whether the day exists is settled only by
    // parse_picture.
    default: return true;
  }
}

std::string picture_wrong_key(const Picture& p) {
  switch (p.kind) {
    case Picture::Date: return "Only digits and / here";
    case Picture::Money: return "Only digits and a point here";
    default: return "Only digits here";
  }
}

std::string picture_too_much(const Picture& p, std::string_view t) {
  switch (p.kind) {
    case Picture::Money: {
      int points = 0;
      for (char ch : t) points += ch == '.';
      // The checks run from the most specific cause to the least: extra points, then extra
      // decimals, and what remains is put down to the integer digits.
      if (points > 1) return "One decimal point at most";
      const std::size_t dot = t.find('.');
      if (dot != std::string_view::npos) {
        int after = 0;
        for (char ch : t.substr(dot)) after += is_digit(ch);
        if (after > 2) return "Two decimals at most";
      }
      return "Values go up to " + grouped_nines(p.digits) + ".99";
    }
    case Picture::Phone: return "Ten digits at most";
    case Picture::Date: return "Only digits and / here";
    default: return "Values go up to " + grouped_nines(p.digits);
  }
}

std::string picture_no_value(const Picture& p, std::string_view t) {
  // Text such as "2/30/92" has only permitted characters and still names no day, so dates get
  // their own wording.
  if (p.kind == Picture::Date) return "No such date: " + std::string(trim(t));
  return "Not a value: " + std::string(trim(t));
}

}  // namespace dt
