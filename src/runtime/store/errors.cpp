#include "runtime/store/errors.h"

namespace dt {

namespace {
// `text` is what a message that names the file itself shows ("Cannot Share FINDS.DAT - Error:
// ..."), and what any message shows when the file is not known. `with_file`, where given, is
// what the other messages show: short enough that "Error: " and it fit the form's 32
// characters and its 30-character message line whole. {file}, {dir} and {cause} are filled in.
struct CodeText {
  int code;
  const char* text;
  const char* with_file = nullptr;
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
    {kFileDamaged, "DATA FILE IS DAMAGED", "{file} IS DAMAGED"},
    {kFileExists, "FILE ALREADY EXISTS"},
    {kMemoNotFound, "MEMO FILE NOT FOUND"},
    {kFileBusy, "FILE IS BUSY", "{file} IS BUSY"},
    {kFileReplaced, "{file} was replaced or removed while open: restart the program", "{file} WAS REPLACED"},
    {kDatabaseNotFound, "DATABASE NOT FOUND"},
    {kDatabaseSetting, "DATABASE SETTING NOT VALID", "DATABASE SETTING INVALID"},
    {kLockFileRefused, "LOCK FILE {file}.LCK IS NOT A PLAIN FILE: REMOVE IT", "LOCK FILE IS NOT PLAIN"},
    {kDirectoryRefused, "CANNOT MAKE FILES IN {dir}", "DIRECTORY NOT WRITABLE"},
    {kDatabaseLibrary, "DATABASE LIBRARY MISSING ({cause}): INSTALL libpq5 (Debian: apt-get install libpq5)",
     "DATABASE LIBRARY MISSING"},
};

// The search resumes after the inserted value, so a value that itself contains the mark is not
// expanded again and the loop ends.
void fill(std::string& s, const std::string& mark, const std::string& value) {
  for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark, at + value.size()))
    s.replace(at, mark.size(), value);
}
}  // namespace

std::string store_error_text(int code, const std::string& file, const std::string& dir, bool append_file,
                             const std::string& cause) {
  if (code == 0) return {};
  for (const auto& t : kTexts)
    if (t.code == code) {
      std::string s = t.with_file && append_file && !file.empty() ? t.with_file : t.text;
      fill(s, "{file}", file.empty() ? "THE FILE" : file);
      fill(s, "{dir}", dir.empty() ? "THE DATA DIRECTORY" : dir);
      if (cause.empty()) fill(s, " ({cause})", "");
      fill(s, "{cause}", cause);
      return s;
    }
  return "UNKNOWN ERROR";
}

std::vector<int> store_error_codes() {
  std::vector<int> codes;
  for (const auto& t : kTexts) codes.push_back(t.code);
  return codes;
}

}  // namespace dt
