#pragma once
// How both storage engines keep a STRING(n): the UTF-8 of its code page 437 bytes, so the plain
// sqlite3 shell and psql show it as text.
#include <cstddef>
#include <string>

namespace dt {

// NUL becomes a space: SQLite's case-insensitive compare would stop at it and PostgreSQL
// cannot keep it at all.
void to_stored(const std::string& cp437, std::string& out);
// Stored UTF-8 back to exactly `width` code page 437 bytes, into a string that keeps its
// capacity from read to read.
void from_stored(const char* p, std::size_t n, std::size_t width, std::string& out);

}  // namespace dt
