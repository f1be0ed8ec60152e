#pragma once
// The writes of this run of the program, newest last, by their history rows: what Ctrl+Z in
// a browse takes back, one at a time, for the browse's own file. Only the row's id is kept
// here; the records before and after are read from the history when an undo needs them.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "runtime/store/history.h"

namespace dt {

class RecordFile;

struct UndoEntry {
  const RecordFile* file = nullptr;
  std::int64_t history_id = 0;
  bool undone = false;  // undone, or refused for another station's write since: off the list
};

class UndoList {
 public:
  // Kept at most, the oldest going first: as many as a file's history keeps.
  static constexpr std::size_t kMaxEntries = 100000;

  void note(const RecordFile& file, const HistoryRow& row) {
    if (paused_) return;
    entries_.push_back({&file, row.id, false});
    if (entries_.size() > kMaxEntries) entries_.pop_front();
  }
  // The most recent write to `file` not undone yet; null when there is none.
  UndoEntry* latest(const RecordFile& file) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->file == &file && !it->undone) return &*it;
    return nullptr;
  }
  std::size_t size() const { return entries_.size(); }

  // While an undo writes, its own write is not one more to undo.
  class Pause {
   public:
    explicit Pause(UndoList& list) : list_(list) { list_.paused_ = true; }
    ~Pause() { list_.paused_ = false; }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    UndoList& list_;
  };

 private:
  std::deque<UndoEntry> entries_;
  bool paused_ = false;
};

}  // namespace dt
