#pragma once
// Moving the record files between a directory of SQLite files and a PostgreSQL database
// (either way, or between two of a kind): `digtally copy FROM TO`.
#include <cstdint>
#include <cstdio>
#include <functional>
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
struct CopyOptions {
  const char* command = "copy";  // the command its messages name
  // The sources stay open alongside working stations and are all read in one snapshot of
  // the engine (a backup of a database); otherwise each is opened alone.
  bool snapshot = false;
  bool summary = true;  // the closing "Copied N files" line
  // Told the records copied of each file, instead of the progress line.
  std::function<void(const FileDef& file, std::int64_t done, std::int64_t total)> progress;
};
int copy_files(const std::string& from, const std::string& to, std::span<const FileDef* const> files, std::FILE* out,
               std::FILE* err, const CopyOptions& options = {});

// Overwrites in place the password a database text carries (URI user:PASSWORD@, a
// password= setting), so the process's argument list no longer shows it. Returns whether it
// found one.
bool scrub_password(char* arg);

}  // namespace dt
