#pragma once
// The writes of this run of the program, newest last, by their history rows: what Ctrl+Z in
// a browse takes back, one at a time, for the browse's own file. Only the row's id is kept
// here; the records before and after are read from the history when an undo needs them.
// A find's photo list written in the photo window is an entry of FINDS too, keeping the two
// lists itself (a few ids and captions), so Ctrl+Z takes back whichever write came last.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <utility>
#include <vector>

#include "runtime/store/history.h"
#include "runtime/store/photo_store.h"

namespace dt {

class RecordFile;

struct UndoEntry {
  const RecordFile* file = nullptr;
  std::int64_t history_id = 0;
  bool undone = false;        // undone, or refused for another station's write since: off the list
  std::int64_t noted_at = 0;  // seconds since 1970, by the system clock the store's own rows use
  bool photos = false;        // a photo-list write of find `recno`: `before` became `after`
  std::int64_t recno = 0;
  std::vector<PhotoRef> before, after;
};

class UndoList {
 public:
  // Kept at most, the oldest going first: as many as a file's history keeps.
  static constexpr std::size_t kMaxEntries = 100000;

  void note(const RecordFile& file, const HistoryRow& row) {
    if (paused_) return;
    UndoEntry e;
    e.file = &file;
    e.history_id = row.id;
    e.noted_at = std::time(nullptr);
    entries_.push_back(std::move(e));
    if (entries_.size() > kMaxEntries) entries_.pop_front();
  }
  void note_photos(const RecordFile& finds, std::int64_t recno, std::vector<PhotoRef> before,
                   std::vector<PhotoRef> after) {
    if (paused_) return;
    UndoEntry e;
    e.file = &finds;
    e.noted_at = std::time(nullptr);
    e.photos = true;
    e.recno = recno;
    e.before = std::move(before);
    e.after = std::move(after);
    entries_.push_back(std::move(e));
    if (entries_.size() > kMaxEntries) entries_.pop_front();
  }
  // The most recent write to `file` not undone yet; null when there is none.
  UndoEntry* latest(const RecordFile& file) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->file == &file && !it->undone) return &*it;
    return nullptr;
  }
  // The most recent photo-list write of find `recno` not undone yet.
  UndoEntry* latest_photos(const RecordFile& finds, std::int64_t recno) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->file == &finds && it->photos && it->recno == recno && !it->undone) return &*it;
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
