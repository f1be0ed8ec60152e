#pragma once
// The history of a file replayed from its first row: every change and delete found the
// record as the history last left it, ids follow one another, and what the replay leaves is
// exactly what the file holds.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "data/app_context.h"

namespace dt::testing {

inline std::vector<HistoryRow> whole_history(RecordFile& f) {
  std::vector<HistoryRow> all, page;
  HistoryQuery q;
  q.limit = 300;
  for (;;) {
    if (f.history(q, page) != kOk || page.empty()) break;
    q.before_id = page.back().id;
    all.insert(all.end(), page.begin(), page.end());
  }
  std::reverse(all.begin(), all.end());
  return all;
}

// Empty when the history and the file agree; else what differs first.
inline std::string history_mismatch(Store& store, RecordFile& f) {
  const std::vector<HistoryRow> all = whole_history(f);
  std::map<std::int64_t, Row> replay;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const HistoryRow& h = all[i];
    const std::string at = " (history id " + std::to_string(h.id) + ", record " + std::to_string(h.recno) + ")";
    if (i > 0 && h.id != all[i - 1].id + 1) return "ids not consecutive" + at;
    const auto it = replay.find(h.recno);
    if (h.op == HistoryOp::Add) {
      if (it != replay.end()) return "add over a record that is there" + at;
      if (h.before || !h.after) return "add with the wrong sides" + at;
    } else {
      if (it == replay.end()) return std::string(history_op_name(h.op)) + " of a record that is not there" + at;
      if (!h.before || *h.before != it->second) return "before is not the record as it was" + at;
    }
    if (h.op == HistoryOp::Delete) replay.erase(h.recno);
    else if (!h.after) return "no after" + at;
    else replay[h.recno] = *h.after;
  }
  std::map<std::int64_t, Row> actual;
  f.set_by_number();
  for (f.next(); store.errorcode() == 0; f.next()) actual[f.pointer()] = row_from_buffer(f.def(), f.buffer());
  if (actual.size() != replay.size())
    return "file holds " + std::to_string(actual.size()) + " records, history " + std::to_string(replay.size());
  for (const auto& [recno, row] : actual) {
    const auto it = replay.find(recno);
    if (it == replay.end()) return "record " + std::to_string(recno) + " is not in the history";
    if (it->second != row) return "record " + std::to_string(recno) + " differs from its last after";
  }
  return {};
}

}  // namespace dt::testing
