#pragma once
// How dates and money show to this user: month or day first, and the money sign. Read once
// at start from DIGTALLY_DATES and DIGTALLY_MONEY; the stored values never change with it.
#include <string>

#include "runtime/value/format.h"

namespace dt {

struct LocalStyle {
  DateOrder dates = DateOrder::Mdy;  // Dmy: 12/04/92 is 12 April
  char money_sign = '$';             // a code page 437 byte; 0 shows no sign
};

// The style the two variables' values ask for (null or empty: the default). A value it does
// not know leaves that part as the default and says so in `problem` ("" when all is well).
LocalStyle local_style(const char* dates, const char* money, std::string& problem);

// The same, from the environment.
LocalStyle local_style_from_env(std::string& problem);

}  // namespace dt
