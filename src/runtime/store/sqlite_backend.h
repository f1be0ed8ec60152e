#pragma once
// The SQLite engine (make_sqlite_backend() in backend.h) and what tests may ask of it.
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

// The statements the cursor runs on a file of this layout (with ?N parameters), so their
// query plans can be checked against a real file.
std::vector<std::string> sqlite_navigation_sql(const FileDef& def);

}  // namespace dt
