#pragma once
// The PostgreSQL engine (make_pg_backend() in backend.h) and what tests may ask of it.
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

// The statements the cursor runs on a file of this layout in that schema (with $N
// parameters), so their plans can be checked against a real server.
std::vector<std::string> pg_navigation_sql(const FileDef& def, const std::string& schema);

}  // namespace dt
