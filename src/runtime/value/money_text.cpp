#include "runtime/value/money_text.h"

namespace dt {
namespace {

constexpr std::string_view kSigns[] = {"$", "\xC2\xA3", "\xE2\x82\xAC"};  // $ £ €
// Blanks a spreadsheet writes between groups: space, no-break space, narrow no-break space.
constexpr std::string_view kBlanks[] = {" ", "\xC2\xA0", "\xE2\x80\xAF"};
constexpr int kMaxIntDigits = 15;

bool take_prefix(std::string_view& s, std::string_view p) {
  if (s.substr(0, p.size()) != p) return false;
  s.remove_prefix(p.size());
  return true;
}

bool take_suffix(std::string_view& s, std::string_view p) {
  if (s.size() < p.size() || s.substr(s.size() - p.size()) != p) return false;
  s.remove_suffix(p.size());
  return true;
}

std::string_view trim(std::string_view s) {
  for (bool again = true; again;) {
    again = false;
    for (std::string_view b : kBlanks) again = take_prefix(s, b) || take_suffix(s, b) || again;
    again = take_prefix(s, "\t") || take_suffix(s, "\t") || again;
  }
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The group mark at s (one of `marks`), its length; 0 when none is there.
std::size_t group_mark_at(std::string_view s, bool decimal_comma) {
  if (!decimal_comma) return s.substr(0, 1) == "," ? 1 : 0;
  if (s.substr(0, 1) == ".") return 1;
  for (std::string_view b : kBlanks)
    if (s.substr(0, b.size()) == b) return b.size();
  return 0;
}

// Integer digits up to the decimal mark (or the end), grouped by threes or not; the count of
// bytes read in `used`.
std::optional<std::int64_t> integer_part(std::string_view s, bool decimal_comma, std::size_t& used) {
  const char point = decimal_comma ? ',' : '.';
  std::int64_t v = 0;
  int digits = 0, run = 0;  // significant digits; digits since the last group mark
  bool grouped = false;
  std::size_t i = 0;
  while (i < s.size() && s[i] != point) {
    if (is_digit(s[i])) {
      if ((v != 0 || s[i] != '0') && ++digits > kMaxIntDigits) return std::nullopt;
      v = v * 10 + (s[i++] - '0');
      ++run;
      continue;
    }
    const std::size_t mark = group_mark_at(s.substr(i), decimal_comma);
    // A mark follows one to three digits, or exactly three after another mark.
    if (mark == 0 || run == 0 || run > 3 || (grouped && run != 3)) return std::nullopt;
    grouped = true;
    run = 0;
    i += mark;
  }
  if (grouped && run != 3) return std::nullopt;
  used = i;
  return v;
}

// The unsigned number itself: the integer part, then the decimal mark and up to `places`
// digits.
std::optional<std::int64_t> number(std::string_view s, int places, bool decimal_comma) {
  std::size_t i = 0;
  const auto whole = integer_part(s, decimal_comma, i);
  if (!whole) return std::nullopt;
  std::int64_t v = *whole;
  const bool any_int = i > 0;
  int frac = 0;
  if (i < s.size()) {  // the decimal mark
    for (++i; i < s.size(); ++i) {
      if (!is_digit(s[i]) || ++frac > places) return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    if (frac == 0 && !any_int) return std::nullopt;
  } else if (!any_int) {
    return std::nullopt;
  }
  for (; frac < places; ++frac) v *= 10;
  return v;
}

// Sign and currency taken off; the number read with the mark asked for.
std::optional<std::int64_t> amount(std::string_view t, int places, bool decimal_comma) {
  bool negative = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    t = trim(t.substr(1, t.size() - 2));
  }
  auto take_minus = [&] {
    if (negative || !take_prefix(t, "-")) return true;
    negative = true;
    t = trim(t);
    return !t.empty();
  };
  if (!take_minus()) return std::nullopt;
  for (std::string_view sign : kSigns)
    if (take_prefix(t, sign) || take_suffix(t, sign)) {
      t = trim(t);
      break;
    }
  if (!take_minus()) return std::nullopt;
  const auto v = number(t, places, decimal_comma);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

}  // namespace

AmountRead parse_amount(std::string_view text, int places, bool decimal_comma) {
  const std::string_view t = trim(text);
  if (t.empty()) return {0, false};
  if (auto v = amount(t, places, decimal_comma)) return {v, false};
  // Only a text with the other decimal mark in it: "3.005" is no amount with a decimal comma.
  const bool other =
      t.find(decimal_comma ? '.' : ',') != std::string_view::npos && amount(t, places, !decimal_comma).has_value();
  return {std::nullopt, other};
}

}  // namespace dt
