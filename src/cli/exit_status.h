#pragma once
// Exit statuses of every command-line command, the same for all.
namespace dt::cli {

enum ExitStatus : int {
  kDone = 0,         // done (or found)
  kRefused = 1,      // refused input, or nothing found
  kUsage = 2,        // a wrong command line
  kStoreFailed = 3,  // the record store (or the output) failed
};

}  // namespace dt::cli
