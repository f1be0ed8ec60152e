#include "runtime/store/errors.h"

namespace dt {

namespace {
struct CodeText {
  int code;
  const char* text;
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
    {kFileDamaged, "DATA FILE IS DAMAGED"},
    {kFileExists, "FILE ALREADY EXISTS"},
    {kMemoNotFound, "MEMO FILE NOT FOUND"},
};
}  // namespace

std::string store_error_text(int code) {
  if (code == 0) return {};
  for (const auto& t : kTexts)
    if (t.code == code) return t.text;
  return "UNKNOWN ERROR";
}

}  // namespace dt
