#pragma once
// A store fault with its cause, in the style of a status value: the code the screens show,
// and beside it what was done, to which file, and the engine's own words. Written, when
// DIGTALLY_LOG names a file, as one line appended to it, and by the commands to standard error.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dt {

struct StoreCause {
  int code = 0;
  std::string op;      // SHARE, ADD, PUT, NEXT, ... (the record operation that failed)
  std::string file;    // FINDS.DAT, whatever the engine keeps it in
  std::string engine;  // sqlite3_errmsg and its code, SQLSTATE and server message, strerror, dlerror
};

// Control characters as their codes ("(U+001B)"), so a hostile name or server message
// cannot move a terminal's cursor or cut a line.
std::string printable(std::string_view text);

// "SHARE FINDS.DAT: 74 FILE IS BUSY (database is locked; SQLITE_BUSY)": the whole sentence
// of the fault, control characters shown as codes.
std::string describe_fault(const StoreCause& cause, const std::string& dir = {});

// The log's line for a fault: UTC time, station, then the description; ends in a newline.
std::string fault_log_line(const StoreCause& cause, const std::string& station, std::int64_t unix_seconds,
                           const std::string& dir = {});

// Appends the fault's line to the file DIGTALLY_LOG names (nothing when unset) in one
// write(), and writes its description to the echo stream when one is set.
void record_fault(const StoreCause& cause, const std::string& station, const std::string& dir = {});

// Where the commands write the causes of their faults (standard error); null, as in the
// interactive program, whose screen is not to be written over: none. Set once at start.
void set_fault_echo(std::FILE* stream);

}  // namespace dt
