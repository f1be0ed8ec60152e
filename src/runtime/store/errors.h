#pragma once
// Error codes of the record store and their texts: one table, ERROR() reads from it.
#include <string>
#include <vector>

namespace dt {

// Every store operation returns one; dropping it unread hides a failure.
enum [[nodiscard]] StoreCode : int{
    kOk = 0,
    kFileNotFound = 2,
    kAccessDenied = 5,
    kRecordNotAvailable = 33,
    kRecordNotFound = 35,
    kFileNotOpen = 37,
    kDuplicateKey = 40,
    kRecordHeld = 43,
    kKeyFileRebuild = 46,
    kDatabaseUnreachable = 56,  // the database server cannot be reached or the connection broke
    kDatabaseLogin = 57,        // the server refused the user name or password
    kDatabaseError = 58,        // the server refused a statement for another reason
    kSharingViolation = 64,
    kWaitInterrupted = 66,
    kIoError = 67,
    kFileReadOnly = 68,
    kDiskFull = 69,
    kNotADataFile = 70,
    kFileDamaged = 71,
    kFileExists = 72,
    kMemoNotFound = 73,
    kFileBusy = 74,          // another station kept its write transaction open past the wait limit
    kFileReplaced = 75,      // the path no longer names the file that is open
    kDatabaseNotFound = 76,  // the server has no database of that name
    kDatabaseSetting = 77,   // DIGTALLY_DATABASE cannot be parsed
    kLockFileRefused = 78,   // FILE.LCK is a link or not a regular file
    kDirectoryRefused = 79,  // the data directory does not let this user make files
    kDatabaseLibrary = 80,   // libpq cannot be loaded
};

// Text of a code; empty for 0, "UNKNOWN ERROR" for any code without a text. With `file`
// given, a code about one file names it in a text short enough for the form's messages;
// `append_file` false gives the text for a message that names the file already (or has room
// for the whole sentence). `dir` and `cause` (the engine's words) fill the texts that show them.
std::string store_error_text(int code, const std::string& file = {}, const std::string& dir = {},
                             bool append_file = true, const std::string& cause = {});

// Every code that has a text.
std::vector<int> store_error_codes();

}  // namespace dt
