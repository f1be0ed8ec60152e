#pragma once
// A call that meets another station's write (its transaction on the file, or a lock it keeps
// on the database) waits for it as a read waits for a held record: through the store's hooks,
// so the user sees why and Ctrl+C stops it, and up to the store's wait limit when one is set.
#include <optional>
#include <string>

#include "runtime/store/errors.h"

namespace dt {

class Store;

// A wait for another station that ended without what it waited for: the user stopped it
// (Ctrl+C) or the wait limit passed with the file still busy. Nothing was written.
inline bool ended_waiting(int code) { return code == kWaitInterrupted || code == kFileBusy; }

class BusyWait {
 public:
  BusyWait(const Store& store, std::string file) : store_(&store), file_(std::move(file)) {}

  // The engine found the file busy again: sleeps a little and answers true to try once more,
  // or false when waiting must end.
  bool pause();
  // The call is over with `code`: the notice goes, the next call waits afresh, and a busy
  // file the wait gave up on reads as why it gave up: kWaitInterrupted (the user) or
  // kFileBusy (the limit passed).
  StoreCode finish(StoreCode code);

  // While one lives, a wait gives up after a moment without telling anyone: for work that
  // may as well be left to a later write (clearing marks at opening and closing).
  class Brief {
   public:
    explicit Brief(BusyWait* w) : w_(w) {
      if (w_) w_->brief_ = true;
    }
    ~Brief() {
      if (w_) w_->brief_ = false;
    }
    Brief(const Brief&) = delete;
    Brief& operator=(const Brief&) = delete;

   private:
    BusyWait* w_;
  };

  // For SQLite's busy handler: `wait` points to a BusyWait* (null: wait as SQLite's own
  // timeout of 5 seconds would).
  static int sqlite_handler(void* wait, int count);

 private:
  bool brief_pause();

  const Store* store_;
  std::string file_;
  bool started_ = false;
  bool shown_ = false;
  bool brief_ = false;
  double start_ = 0;
  StoreCode gave_up_ = kOk;
};

}  // namespace dt
