#pragma once
// Stations for form tests: a fresh directory with the six files, workstations on it whose
// store can be told to fail its next writes or held reads, and screen look-ups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/app_context.h"
#include "harness/script_console.h"

namespace dt::testing {

// Codes the store returns instead of doing the work; 0 = work normally.
struct Faults {
  int write = 0;  // ADD, PUT, DELETE
  int held_read = 0;
};

// The real SQLite engine with a switch in front of its writes: disk full, a read-only file
// or an I/O error on demand, with nothing written.
class FaultBackend : public BackendWrapper {
 public:
  explicit FaultBackend(std::shared_ptr<Faults> f) : BackendWrapper(make_sqlite_backend()), faults_(std::move(f)) {}

 protected:
  std::unique_ptr<FileBackend> wrap(std::unique_ptr<FileBackend> file) override {
    return std::make_unique<File>(faults_, std::move(file));
  }

 private:
  struct File : FileBackendWrapper {
    File(std::shared_ptr<Faults> f, std::unique_ptr<FileBackend> r)
        : FileBackendWrapper(std::move(r)), faults(std::move(f)) {}
    StoreCode insert(const Row& row, std::int64_t& recno) override {
      return faults->write ? StoreCode(faults->write) : FileBackendWrapper::insert(row, recno);
    }
    StoreCode update(std::int64_t recno, const Row& row) override {
      return faults->write ? StoreCode(faults->write) : FileBackendWrapper::update(recno, row);
    }
    StoreCode remove(std::int64_t recno) override {
      return faults->write ? StoreCode(faults->write) : FileBackendWrapper::remove(recno);
    }
    StoreCode try_hold(std::int64_t recno, bool force, HoldResult& result, Row& row) override {
      return faults->held_read ? StoreCode(faults->held_read) : FileBackendWrapper::try_hold(recno, force, result, row);
    }

    std::shared_ptr<Faults> faults;
  };
  std::shared_ptr<Faults> faults_;
};

inline RecordFile* all_files(AppContext& c, int i) {
  RecordFile* files[] = {&c.FINDS, &c.NAME, &c.LOCATION, &c.ITEM, &c.DETECTOR, &c.DEPTH};
  return files[i];
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dt_form_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    stations_.clear();
    std::filesystem::remove_all(dir_);
  }

  // A workstation on the test directory with the six files shared (created by the first).
  test::Station& station() {
    auto st = std::make_unique<test::Station>();
    auto faults = std::make_shared<Faults>();
    st->ctx.store = Store(dir_, std::make_unique<FaultBackend>(faults));
    for (int i = 0; i < 6; ++i) {
      RecordFile& f = *all_files(st->ctx, i);
      if (stations_.empty()) f.create();
      f.share();
      EXPECT_EQ(st->ctx.store.errorcode(), 0) << f.name() << ": " << st->ctx.store.error();
    }
    faults_.push_back(faults);
    stations_.push_back(std::move(st));
    return *stations_.back();
  }
  Faults& faults(std::size_t station) { return *faults_.at(station); }

  void add_lookups(AppContext& c, std::initializer_list<const char*> locations,
                   std::initializer_list<const char*> items, std::initializer_list<const char*> detectors,
                   std::initializer_list<int> depths) {
    for (const char* s : locations) {
      c.LOC.LOCATION = s;
      c.LOCATION.add();
    }
    for (const char* s : items) {
      c.ITE.FIND = s;
      c.ITEM.add();
    }
    for (const char* s : detectors) {
      c.DET.DETECTOR = s;
      c.DETECTOR.add();
    }
    for (int d : depths) {
      c.DEP.DEPTH.set_scaled(d);
      c.DEPTH.add();
    }
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
  }

  std::string dir_;
  std::vector<std::unique_ptr<test::Station>> stations_;
  std::vector<std::shared_ptr<Faults>> faults_;
};

// Row and column of the first place the screen shows `text`; {0, 0} when it does not.
inline std::pair<int, int> find_text(const test::ScriptConsole& con, std::string_view text) {
  for (int r = 1; r <= kScreenRows; ++r) {
    const std::string row = con.row_text(r);
    const auto at = row.find(text);
    if (at != std::string::npos) return {r, static_cast<int>(at) + 1};
  }
  return {0, 0};
}
inline bool shows(const test::ScriptConsole& con, std::string_view text) { return find_text(con, text).first != 0; }

// Top left corner of the topmost double frame (the form's window).
inline std::pair<int, int> frame_origin(const test::ScriptConsole& con) { return find_text(con, "\xC9"); }

}  // namespace dt::testing
