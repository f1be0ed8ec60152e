/*
 * Turns a store code into the message a user reads, by a linear search of one constant table. An
 * entry's text may hold marks for a file or directory name; these are filled in a copy, after
 * which flagged entries get the file name appended. No state is kept between calls.
 */
#include "runtime/store/errors.h"

namespace dt {

namespace {
// {file} and {dir} are filled in where known; `names_file` codes add ": FILE" when it is.
struct CodeText {
  int code;
  const char* text;
  bool names_file = false;
};
constexpr CodeText kTexts[] = {
    {kFileNotFound, "FILE NOT FOUND"},
    {kAccessDenied, "ACCESS DENIED"},
    {kRecordNotAvailable, "RECORD NOT AVAILABLE"},
    {kRecordNotFound, "RECORD NOT FOUND"},
    {kFileNotOpen, "FILE NOT OPEN"},
    {kDuplicateKey, "CREATES DUPLICATE KEY"},
    {kRecordHeld, "RECORD IS ALREADY HELD"},
    {kKeyFileRebuild, "KEY FILE MUST BE REBUILT"},
    {kDatabaseUnreachable, "DATABASE NOT REACHABLE"},
    {kDatabaseLogin, "DATABASE LOGIN REFUSED"},
    {kDatabaseError, "DATABASE ERROR"},
    {kSharingViolation, "SHARING VIOLATION"},
    {kWaitInterrupted, "WAIT INTERRUPTED BY USER"},
    {kIoError, "DISK I/O ERROR"},
    {kFileReadOnly, "FILE IS READ-ONLY"},
    {kDiskFull, "DISK FULL"},
    {kNotADataFile, "NOT A VALID DATA FILE"},
    {kFileDamaged, "DATA FILE IS DAMAGED", true},
    {kFileExists, "FILE ALREADY EXISTS"},
    {kMemoNotFound, "MEMO FILE NOT FOUND"},
    {kFileBusy, "FILE IS BUSY", true},
    {kFileReplaced, "{file} was replaced or removed while open: restart the program"},
    {kDatabaseNotFound, "DATABASE NOT FOUND"},
    {kDatabaseSetting, "DATABASE SETTING NOT VALID"},
    {kLockFileRefused, "LOCK FILE {file}.LCK IS NOT A PLAIN FILE: REMOVE IT"},
    {kDirectoryRefused, "CANNOT MAKE FILES IN {dir}"},
};

// The search resumes after the inserted value, so a value that itself contains the mark is not
// expanded again and the loop ends.
void fill(std::string& s, const std::string& mark, const std::string& value) {
  for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark, at + value.size()))
    s.replace(at, mark.size(), value);
}
}  // namespace

std::string store_error_text(int code, const std::string& file, const std::string& dir, bool append_file) {
  // Success has no table entry; without this test it would come back as "UNKNOWN ERROR".
  if (code == 0) return {};
  for (const auto& t : kTexts)
    if (t.code == code) {
      std::string s = t.text;
      fill(s, "{file}", file.empty() ? "THE FILE" : file);
      fill(s, "{dir}", dir.empty() ? "THE DATA DIRECTORY" : dir);
      // With file "FINDS.DAT", kFileBusy gives "FILE IS BUSY: FINDS.DAT"; with an empty name the
      // text stays without the colon.
      if (t.names_file && append_file && !file.empty()) s += ": " + file;
      return s;
    }
  return "UNKNOWN ERROR";
}

}  // namespace dt
