#pragma once
// One record file of one workstation, bound to its record buffer and layout. Every
// operation sets the store's error code (0 = success) and returns normally.
//
// Cursor: after any SET, NEXT reads the first entry at or after the position and PREVIOUS
// the last entry at or before it; after a read the cursor is on that record. Every step is
// one indexed seek from (key values, record number); nothing is loaded whole. Reads in a row
// in one direction (a page, a report, a totals pass done NEXT by NEXT) step one open
// statement instead; any other operation, end_pass(), Store::end_reads() or a short pause
// ends that, so no read continues from an old view of the file.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/busy_wait.h"
#include "runtime/store/layout.h"
#include "runtime/store/store.h"

namespace dt {

class RecordFile {
 public:
  RecordFile(Store& store, const FileDef& def, void* buffer);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  void open();    // alone: fails with 64 while another handle has it open
  void share();   // alongside other SHAREs
  void create();  // an empty file; never replaces an existing one
  void build();   // rebuild the keys: the file open alone (OPEN), or closed
  void close();
  void check_sound();  // 71 when a page of the file does not read as sound (a full pass)
  std::string name() const { return def_.name; }
  bool is_open() const;
  // After an open that gave 46: whether the file was written by an earlier release (parts it
  // lacks are to be added) rather than damaged.
  bool upgrading() const;

  void set(const KeyDef& key);                 // NEXT from the first, PREVIOUS from the last
  void set_at(const KeyDef& key);              // at the buffer's key value
  void set_at(const KeyDef& key, long recno);  // at that value and record number
  void set_by_number();                        // record-number order
  void next();
  void previous();
  bool eof();  // no record left for NEXT
  bool bof();  // no record left for PREVIOUS
  void skip(int n);

  void get(const KeyDef& key);  // first record whose key equals the buffer's
  void get(long recno);         // 0 reads none and leaves no current record
  long pointer() const { return static_cast<long>(current_); }
  void end_pass();

  void add();
  // Adds the rows as add() would one by one; none is current afterwards. Inside a run of
  // writes (begin_writes) on a database this is far fewer round trips than add() per row.
  void add_rows(std::span<const Row> rows);
  void put();
  void del();

  // The adds, changes and deletes up to end_writes are one transaction: committed together
  // (commit true) or not at all. Other stations' writes to the file wait meanwhile. On a
  // database the station's runs of several files are one transaction (backend.h).
  void begin_writes();
  void end_writes(bool commit);
  // In a run, before many adds: the same records, text index, tallies and totals at the
  // commit, the derived parts made once instead of row by row (backend.h).
  void begin_bulk();

  void hold();                // the next read also holds its record; waits without limit
  void hold(double seconds);  // gives up with 43 after that long; below 1: at once
  void release();

  void clear(ClearMode mode = ClearMode::Blank);

  // Whether NEXT and PREVIOUS read the memo: on, unless a pass that shows none (a report, a
  // browse page) turns it off, since the notes are most of what a row holds. Reads by number
  // or key and held reads always read it. A record read without it gets it back when this
  // is turned on again and before a PUT, unless the buffer's memo was filled meanwhile.
  void read_memo(bool on);
  bool reads_memo() const { return memo_reads_; }

  // A text search: until search(nullptr), SET, NEXT, PREVIOUS and totals() pass over the
  // records that match alone (GET and the writes are not filtered). Finds come in date order
  // (the layout's text_order), names in the order of the key. The query must outlive it.
  void search(const TextQuery* q);
  bool searching() const { return searching_; }

  // Count of records and sums of the named number fields (scaled integers) over the whole
  // file: the browses' totals, e.g. totals({"DEPTH", "VALUE"}). Read from the totals the file
  // keeps when the layout keeps those fields, else one streaming aggregate (totals_pass).
  // The same figures come from SET + NEXT until EOF, which streams too, but slower.
  Totals totals(std::span<const char* const> labels);
  Totals totals_pass(std::span<const char* const> labels);
  Totals totals(std::initializer_list<const char*> labels) { return totals(std::span(labels.begin(), labels.size())); }
  Totals totals_pass(std::initializer_list<const char*> labels) {
    return totals_pass(std::span(labels.begin(), labels.size()));
  }

  // The groups of the layout's tally of that name ("LOCATION", "MONTH"...), in group order,
  // from the tables every write keeps: no pass over the file.
  std::vector<TallyRow> tally(const char* name);

  // Whether another station wrote the file since the last call; sets no error code.
  bool changed() { return is_open() && backend_->changed(); }

  const FileDef& def() const { return def_; }
  void* buffer() const { return buffer_; }  // the record buffer this file reads into and writes from

  // A page of the file's history, newest first (the file open). Sets no error code.
  [[nodiscard]] StoreCode history(const HistoryQuery& query, std::vector<HistoryRow>& out);

  // The waypoints of GPS files the file keeps (runtime/store/waypoints.h; FINDS.DAT), the
  // file open; ACCESS DENIED for a file without. Each a transaction of its own where it
  // writes; they set no error code. A batch with a waypoint waypoint_problem() refuses adds
  // nothing (ACCESS DENIED).
  [[nodiscard]] StoreCode add_waypoints(std::span<const Waypoint> batch) {
    return backend_call([&] { return backend_->add_waypoints(batch, false); });
  }
  [[nodiscard]] StoreCode waypoints(const WaypointQuery& q, std::vector<Waypoint>& out) {
    return backend_call([&] { return backend_->waypoints(q, out); });
  }
  [[nodiscard]] StoreCode count_waypoints(std::int64_t& n) {
    return backend_call([&] { return backend_->count_waypoints(n); });
  }
  // Those of one GPS file (Waypoint::source) taken out; how many in n.
  [[nodiscard]] StoreCode delete_waypoints(const std::string& source, std::int64_t& n) {
    return backend_call([&] { return backend_->delete_waypoints(source, n); });
  }

 private:
  enum class Pos { None, Ends, BeforeFirst, AfterLast, At, On };
  template <class F>
  StoreCode backend_call(F f) {
    if (!is_open()) return kFileNotOpen;
    return busy_.finish(f());
  }

  int key_of(const KeyDef& key);
  bool seek_op(bool forward, SeekOp& op, std::int64_t& recno) const;
  StoreCode find(bool forward, std::int64_t& recno, Row* row);
  void read_step(bool forward);
  StoreCode acquire(std::int64_t recno, Row& row);
  StoreCode let_go();
  void make_backend();
  void land(std::int64_t recno, Row& row, bool memo = true);
  void load_memo();
  // Sets the store's code, with the engine's words of a failure (`engine`: the file's own by default).
  void done(StoreCode code, FileBackend* engine = nullptr);
  void wrote();  // tells the store's write observer
  Totals sum_fields(std::span<const char* const> labels, bool kept);

  Store& store_;
  const FileDef& def_;
  void* buffer_;
  std::unique_ptr<FileBackend> backend_;
  const char* op_ = "";  // the operation under way, for the cause of a fault
  BusyWait busy_;
  int order_ = -2;  // -2 none, -1 record number, else key index
  Pos pos_ = Pos::None;
  Row pos_row_;
  std::int64_t pos_recno_ = 0;   // On: the record; At: bound for NEXT
  std::int64_t prev_recno_ = 0;  // At: bound for PREVIOUS
  std::int64_t current_ = 0;
  bool exclusive_ = false;
  bool hold_pending_ = false;
  std::optional<double> hold_seconds_;
  Row scratch_;
  bool searching_ = false;
  double last_find_ = 0;  // store clock, seconds: when the last NEXT or PREVIOUS read
  bool memo_reads_ = true;
  bool seeks_memo_ = true;     // the engine's answer: its seeks read the memo
  bool memo_missing_ = false;  // the current record was read without its memo
};

// Reads of one pass without the memo; the setting before comes back at the end of the scope.
class WithoutMemo {
 public:
  explicit WithoutMemo(RecordFile& file, bool skip = true) : file_(file), was_(file.reads_memo()) {
    if (skip) file_.read_memo(false);
  }
  ~WithoutMemo() { file_.read_memo(was_); }
  WithoutMemo(const WithoutMemo&) = delete;
  WithoutMemo& operator=(const WithoutMemo&) = delete;

 private:
  RecordFile& file_;
  bool was_;
};

}  // namespace dt
