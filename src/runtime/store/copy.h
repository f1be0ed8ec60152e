#pragma once
// Moving the record files between a directory of SQLite files and a PostgreSQL database
// (either way, or between two of a kind): `digtally copy FROM TO`.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "runtime/store/layout.h"

namespace dt {

// True when the text names a database (a postgres:// or postgresql:// URI, or libpq
// key=value text) rather than a directory.
bool names_database(const std::string& place);

// Copies every file of `files` from one place to the other, keeping record numbers, memos and
// free slots. Refuses before copying anything when a target file holds records or a source
// file is in use by a station. Reports per-file counts on out, a progress line on big files
// and errors on err (the password never shown). Returns the process exit status: 0 done,
// 1 refused or failed.
int copy_files(const std::string& from, const std::string& to, std::span<const FileDef* const> files, std::FILE* out,
               std::FILE* err);

// Overwrites in place the password a database text carries (URI user:PASSWORD@, a
// password= setting), so the process's argument list no longer shows it. Returns whether it
// found one.
bool scrub_password(char* arg);

}  // namespace dt
