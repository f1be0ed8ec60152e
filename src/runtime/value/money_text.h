#pragma once
// Money as files from elsewhere write it: "$3.50", "3.50 €", "£1,234.50", "(3.50)", and with a
// decimal comma "1.234,50" or "1 234,50". A mark that could be read either way is never guessed:
// each text reads with the one decimal mark asked for, or not at all.
#include <cstdint>
#include <optional>
#include <string_view>

namespace dt {

struct AmountRead {
  std::optional<std::int64_t> value;  // scaled by 10^places, with its sign
  bool other_mark = false;            // not read, but it would be with the other decimal mark
};

// At most `places` decimals and 15 integer digits. The integer part may be grouped by threes
// ("," with a decimal point; "." or a blank with a decimal comma). One "$", "£" or "€" may stand
// before or after the number, a "-" before it or the sign, or parentheses around it all
// (accounting's negative). Blank text is 0.
AmountRead parse_amount(std::string_view text, int places, bool decimal_comma);

}  // namespace dt
