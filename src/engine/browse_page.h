#pragma once
// The browse's page table: the rows of one page read through the browse's key as a keyset
// window over the file (never loaded whole), and the operations that move it. Drawing goes
// through the point bar's ListArea; a read that fails puts the page back as it was
// (guarded()).
#include <string>
#include <vector>

#include "engine/browse.h"
#include "engine/read_fault.h"
#include "runtime/screen/paged_list.h"
#include "runtime/store/layout.h"

namespace dt {

class BrowsePage {
 public:
  // `w` is the browse's window (opened later; only used once it is).
  BrowsePage(AppContext& ctx, const BrowseDef& def, Window& w, ReadFaults& faults);

  const ListArea& area() const { return area_; }
  int table_field() const { return table_field_; }
  int count() const { return static_cast<int>(page_.size()); }
  bool empty() const { return page_.empty(); }
  void clear() { page_.clear(); }
  int bar() const { return bar_; }
  void set_bar(int bar) { bar_ = bar; }
  // The bar where the user left it, kept on a shown row.
  void take_bar();
  // The record the next page build puts under the bar (0: none).
  void set_target(long recno) { target_ = recno; }

  // Reads the highlighted row's record by number into the buffer; false when it is gone or
  // the read failed.
  bool get_highlighted();

  void first_page();
  void last_page();
  // The page around the target record (0: the first entry at or after the key value in the
  // record buffer).
  void page_at_record();
  // The page around the first entry at or after the key value in the record buffer.
  void page_at_key_value();
  void refill_from_top();
  // The page read again from its first row, the bar kept where it was (the list may have
  // added, changed or deleted entries meanwhile).
  void reread();
  void show_page();

  void line_down();
  void line_up();
  void page_down();
  void page_up();
  void to_last_page();
  void to_first_page();

  // Runs one key's operation; when one of its reads failed (and was shown) the page goes
  // back to what it was.
  template <class Op>
  void guarded(Op op) {
    const std::vector<Entry> page = page_;
    const int bar = bar_;
    faults_.reset();
    op();
    if (faults_.seen()) {
      page_ = page;
      bar_ = bar;
      target_ = 0;
      show_page();
    }
    faults_.reset();
  }

 private:
  struct Entry {
    long recno = 0;
    Row row;
  };

  bool read_entry(int n);
  void copy_record_to_row();
  void copy_row_to_record();
  void show_row(const Entry& r, int occurrence);
  void sync_bar();
  bool next_row();
  bool previous_row();
  void position_after_last_row();
  void position_at_first_row();
  void fill_forward();

  AppContext& ctx_;
  const BrowseDef& def_;
  RecordFile& file_;
  const FileDef& fdef_;
  void* buf_;
  Window& w_;
  ReadFaults& faults_;
  ListArea area_;
  int table_field_ = 3;
  int memo_ = -1;
  std::vector<int> col_fields_;

  std::vector<Entry> page_;
  Entry work_;
  int bar_ = 1;
  long target_ = 0;
};

}  // namespace dt
