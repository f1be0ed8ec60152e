#pragma once
// The seam between the generic record file and a storage engine. Everything engine-specific
// (SQL, locking, hold marks) lives behind it; a record file only speaks in rows, keys and
// record numbers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/errors.h"
#include "runtime/store/history.h"
#include "runtime/store/layout.h"
#include "runtime/store/waypoints.h"

namespace dt {

struct TextQuery;
class BusyWait;

// Seek direction from a cursor position. Key -1 is record-number order.
enum class SeekOp { First, Last, Ge, Gt, Le, Lt };

enum class HoldResult { Acquired, HeldElsewhere };

struct Totals {
  std::int64_t count = 0;
  std::vector<std::int64_t> sums;
};

// One group of a kept tally: its value, record count and the kept sums.
struct TallyRow {
  FieldValue group;
  std::int64_t count = 0;
  std::vector<std::int64_t> sums;
};

// What a check of one file found: its records and each fault, with whether a repair (which
// makes the derived parts again from the records) mends it.
struct CheckFault {
  std::string text;
  bool derived = false;
};
struct CheckReport {
  std::int64_t records = 0;
  bool pages_checked = false;        // the engine read every page of the file
  int stations = -1;                 // other handles that have the file open; -1: cannot tell
  std::int64_t companion_rows = -1;  // rows of the companion table (FileDef::companion); -1: none
  std::int64_t waypoints = -1;       // waypoints kept (FileDef::waypoints); -1: none
  std::vector<CheckFault> faults;
};

class FileBackend {
 public:
  virtual ~FileBackend() = default;
  // Every call returns a store code (kOk = success).
  virtual StoreCode open(bool exclusive) = 0;
  virtual StoreCode create() = 0;
  virtual StoreCode build() = 0;  // file must be open exclusively
  // Told now and then while BUILD runs how far it has come, in percent (may not reach 100).
  using BuildProgress = std::function<void(int percent)>;
  virtual void set_build_progress(BuildProgress /*progress*/) {}
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // How a call that finds another station writing waits (busy_wait.h); null: briefly, unseen.
  virtual void set_busy_wait(BusyWait* /*wait*/) {}
  // Whether every page of the file reads as sound (71 when not): before a command writes,
  // since a write touches only the pages it needs and would go on into a damaged file.
  virtual StoreCode check_sound() { return kOk; }

  // Next entry of `key` from position (pos, pos_recno) in direction op; fills recno and,
  // when row is given, the whole record. 33 when there is none.
  virtual StoreCode seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) = 0;
  // First record whose key value equals that of `probe`; 35 when none.
  virtual StoreCode get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) = 0;
  virtual StoreCode read(std::int64_t recno, Row& row) = 0;  // 35 when none
  // Writes; each is one transaction that also lets go of this station's hold.
  virtual StoreCode insert(const Row& row, std::int64_t& recno) = 0;
  virtual StoreCode update(std::int64_t recno, const Row& row) = 0;
  virtual StoreCode remove(std::int64_t recno) = 0;
  // Several adds at once, as insert() would make them one after another (free slots first),
  // in one transaction or as part of the run of writes; recnos gets their numbers. Engines
  // whose statements cost a round trip each make it a few statements.
  virtual StoreCode insert_many(std::span<const Row> rows, std::vector<std::int64_t>& recnos) {
    recnos.clear();
    for (const Row& row : rows) {
      std::int64_t recno = 0;
      if (const StoreCode code = insert(row, recno); code != kOk) return code;
      recnos.push_back(recno);
    }
    return kOk;
  }

  // Marks recno as held by this station unless a live other station holds it (force: clear
  // theirs). On success reads the record within the same transaction (35 when it is gone).
  virtual StoreCode try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) = 0;
  virtual StoreCode release_hold() = 0;
  virtual std::int64_t held_recno() const = 0;

  // Count and sums of number fields: from the kept totals when they hold every field asked
  // for and kept is allowed, else one aggregate pass.
  virtual StoreCode totals(std::span<const int> fields, bool kept, Totals& out) = 0;
  // Drop any read state kept between calls (called before waiting for the user).
  virtual void end_pass() = 0;
  // The groups of the layout's tally t in group order, from the kept tables.
  virtual StoreCode tally(std::size_t /*t*/, std::vector<TallyRow>& /*out*/) { return kAccessDenied; }
  // Whether seeks that fill a row read its memo too (reads by number or key always do).
  // Answers whether they now do: an engine may always read it.
  virtual bool set_seek_memo(bool /*on*/) { return true; }

  // A run of writes as one transaction: insert, update and remove between begin_writes and
  // end_writes commit together (commit true) or not at all. A failed write inside the run
  // leaves it open; the caller ends it with commit false. Engines without it refuse. Where a
  // station's files share one connection (PostgreSQL), runs of several files join: the last
  // to end with commit commits them all, any ending without rolls all back, and a write of
  // another file of the station outside the run meanwhile is refused (ACCESS DENIED).
  virtual StoreCode begin_writes() { return kAccessDenied; }
  virtual StoreCode end_writes(bool /*commit*/) { return kAccessDenied; }
  // Inside a run: many adds are coming. The engine may leave its derived parts (text index,
  // tallies, kept totals) alone for the adds and make them again once, before the run
  // commits, in the same transaction. Engines without such a path take it as a plain run.
  virtual StoreCode begin_bulk() { return kOk; }

  // From now on seek() and totals() pass over the records that match the query alone; null:
  // over every record again. With the layout's text_order field the matches come in the
  // order of that field and the record number, whatever key a seek names; otherwise in the
  // key's order. Engines without a text index refuse (ACCESS DENIED).
  virtual StoreCode filter(const TextQuery* q) { return q ? kAccessDenied : kOk; }

  // Bulk load for copying a file: stores the rows under their own record numbers, in one
  // transaction. Record numbers ascend and lie above every stored one; the numbers skipped
  // become free slots, so the copy reuses slots as the original would. File open alone.
  // Loading into an empty file drops its keys (filling them row by row is far slower than
  // building them once): call build() after the last batch; until then opening gives 46.
  // Engines without it refuse (ACCESS DENIED).
  virtual StoreCode load(const std::vector<std::pair<std::int64_t, Row>>& /*batch*/) { return kAccessDenied; }
  // A read-only run (end it with end_writes(false)) in which every read of the station's files
  // sees them as of one moment: the first file to begin it takes the snapshot, others join.
  // Engines whose files cannot share one refuse (ACCESS DENIED).
  virtual StoreCode begin_snapshot() { return kAccessDenied; }
  // Whether the last open found the file written by an earlier release, before a part it
  // now must have (the 46 it gave is an upgrade, not a repair).
  virtual bool upgrading() const { return false; }

  // History: who writes (set before the first write), the row the last successful insert,
  // update or remove wrote into it, and a page of it, newest first.
  virtual void set_history(const HistoryConfig& /*config*/) {}
  virtual const HistoryRow* last_write() const { return nullptr; }
  virtual StoreCode history(const HistoryQuery& /*query*/, std::vector<HistoryRow>& /*out*/) { return kAccessDenied; }
  // The engine's own words about its last failure (sqlite3_errmsg and code, SQLSTATE and the
  // server's message, strerror), handed over once: empty when it has none to give.
  virtual std::string take_fault() { return {}; }

  // Check: the file's pages where the engine can, and every derived part against the records
  // (tally, text index, kept totals, free slots, hold marks, history). The file open; opened
  // after set_inspecting(true) nothing is written to it. Repair (the file open alone) makes
  // every derived part again in one transaction and drops free slots naming live records;
  // the records and their history stay as they are.
  virtual StoreCode check(CheckReport& /*out*/) { return kAccessDenied; }
  virtual StoreCode repair() { return kAccessDenied; }
  virtual void set_inspecting(bool /*on*/) {}

  // Whether another station wrote the file since the last call (the first only takes note):
  // asked while a screen waits for a key, so it never blocks and reads no record.
  virtual bool changed() { return false; }

  // Waypoints (waypoints.h) where the layout keeps them (FileDef::waypoints): a batch added in
  // one transaction (ids given by the store, or the batch's own kept: a copy; a waypoint
  // waypoint_problem() refuses fails the batch with ACCESS DENIED), a listing, the count, and
  // those of one GPS file taken out (how many in `n`). Elsewhere ACCESS DENIED.
  virtual StoreCode add_waypoints(std::span<const Waypoint> /*batch*/, bool /*keep_ids*/) { return kAccessDenied; }
  virtual StoreCode waypoints(const WaypointQuery& /*q*/, std::vector<Waypoint>& /*out*/) { return kAccessDenied; }
  virtual StoreCode count_waypoints(std::int64_t& /*n*/) { return kAccessDenied; }
  virtual StoreCode delete_waypoints(const std::string& /*source*/, std::int64_t& /*n*/) { return kAccessDenied; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path& dir) = 0;
};

// Forwards every call to another engine's file, so a test double derives from it and
// overrides only the calls it changes (a fault on writes, a clock on reads).
class FileBackendWrapper : public FileBackend {
 public:
  explicit FileBackendWrapper(std::unique_ptr<FileBackend> target) : target_(std::move(target)) {}
  FileBackend& target() { return *target_; }

  StoreCode open(bool exclusive) override { return target_->open(exclusive); }
  StoreCode create() override { return target_->create(); }
  StoreCode build() override { return target_->build(); }
  void set_build_progress(BuildProgress progress) override { target_->set_build_progress(std::move(progress)); }
  void close() override { target_->close(); }
  void set_busy_wait(BusyWait* wait) override { target_->set_busy_wait(wait); }
  StoreCode check_sound() override { return target_->check_sound(); }
  bool is_open() const override { return target_->is_open(); }
  StoreCode seek(int key, SeekOp op, const Row& pos, std::int64_t pos_recno, std::int64_t& recno, Row* row) override {
    return target_->seek(key, op, pos, pos_recno, recno, row);
  }
  StoreCode get_equal(int key, const Row& probe, std::int64_t& recno, Row& row) override {
    return target_->get_equal(key, probe, recno, row);
  }
  StoreCode read(std::int64_t recno, Row& row) override { return target_->read(recno, row); }
  StoreCode insert(const Row& row, std::int64_t& recno) override { return target_->insert(row, recno); }
  StoreCode update(std::int64_t recno, const Row& row) override { return target_->update(recno, row); }
  StoreCode remove(std::int64_t recno) override { return target_->remove(recno); }
  StoreCode insert_many(std::span<const Row> rows, std::vector<std::int64_t>& recnos) override {
    return target_->insert_many(rows, recnos);
  }
  StoreCode begin_writes() override { return target_->begin_writes(); }
  StoreCode end_writes(bool commit) override { return target_->end_writes(commit); }
  StoreCode begin_bulk() override { return target_->begin_bulk(); }
  StoreCode try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) override {
    return target_->try_hold(recno, force, result, row);
  }
  StoreCode release_hold() override { return target_->release_hold(); }
  std::int64_t held_recno() const override { return target_->held_recno(); }
  StoreCode totals(std::span<const int> fields, bool kept, Totals& out) override {
    return target_->totals(fields, kept, out);
  }
  void end_pass() override { target_->end_pass(); }
  StoreCode tally(std::size_t t, std::vector<TallyRow>& out) override { return target_->tally(t, out); }
  bool set_seek_memo(bool on) override { return target_->set_seek_memo(on); }
  StoreCode filter(const TextQuery* q) override { return target_->filter(q); }
  std::string take_fault() override { return target_->take_fault(); }
  StoreCode load(const std::vector<std::pair<std::int64_t, Row>>& batch) override { return target_->load(batch); }
  StoreCode begin_snapshot() override { return target_->begin_snapshot(); }
  bool upgrading() const override { return target_->upgrading(); }
  void set_history(const HistoryConfig& config) override { target_->set_history(config); }
  const HistoryRow* last_write() const override { return target_->last_write(); }
  StoreCode history(const HistoryQuery& query, std::vector<HistoryRow>& out) override {
    return target_->history(query, out);
  }
  StoreCode check(CheckReport& out) override { return target_->check(out); }
  StoreCode repair() override { return target_->repair(); }
  void set_inspecting(bool on) override { target_->set_inspecting(on); }
  bool changed() override { return target_->changed(); }
  StoreCode add_waypoints(std::span<const Waypoint> batch, bool keep_ids) override {
    return target_->add_waypoints(batch, keep_ids);
  }
  StoreCode waypoints(const WaypointQuery& q, std::vector<Waypoint>& out) override {
    return target_->waypoints(q, out);
  }
  StoreCode count_waypoints(std::int64_t& n) override { return target_->count_waypoints(n); }
  StoreCode delete_waypoints(const std::string& source, std::int64_t& n) override {
    return target_->delete_waypoints(source, n);
  }

 private:
  std::unique_ptr<FileBackend> target_;
};

// An engine whose files are another engine's, each passed through wrap() (by default as it is).
class BackendWrapper : public Backend {
 public:
  explicit BackendWrapper(std::unique_ptr<Backend> target) : target_(std::move(target)) {}
  std::unique_ptr<FileBackend> make_file(const FileDef& def, const std::filesystem::path& dir) override {
    return wrap(target_->make_file(def, dir));
  }

 protected:
  virtual std::unique_ptr<FileBackend> wrap(std::unique_ptr<FileBackend> file) { return file; }

 private:
  std::unique_ptr<Backend> target_;
};

std::unique_ptr<Backend> make_sqlite_backend();
// Files as tables of a PostgreSQL database; conninfo is libpq's URI or key=value text (empty:
// libpq's environment variables alone). Connects when a file is opened, so an unreachable
// server shows as that file's error code.
std::unique_ptr<Backend> make_pg_backend(std::string conninfo);
// The program's engine: PostgreSQL when DIGTALLY_DATABASE is set (and not empty), else
// SQLite files in the store's directory.
std::unique_ptr<Backend> make_backend_from_env();
// Conninfo text safe to show: the password left out (URI or key=value alike).
std::string conninfo_for_display(const std::string& conninfo);

}  // namespace dt
