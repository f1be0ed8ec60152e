#include "cli/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "cli/csv_io.h"
#include "cli/exit_status.h"
#include "cli/progress.h"
#include "cli/station.h"
#include "runtime/store/errors.h"
#include "runtime/value/format.h"
#include "runtime/value/shown_text.h"
#include "runtime/value/trim.h"

namespace dt::cli {
namespace {

constexpr long long kLargeImport = 4LL << 20;  // bytes of input: a bar from here
constexpr std::size_t kRefusalsShown = 50;
constexpr std::size_t kKnownCap = 10000;  // lookup values remembered; past it they are looked up again
constexpr std::size_t kBatch = 1000;      // rows handed to the store at once
constexpr long long kBytesPerRow = 100;   // of a typical find's line: how many rows the input holds
constexpr DateOrder kOrders[] = {DateOrder::Mdy, DateOrder::Dmy, DateOrder::Ymd};
constexpr const char* kOrderNames[] = {"mdy", "dmy", "ymd"};

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

struct Closer {
  void operator()(std::FILE* f) const {
    if (f && f != stdin) std::fclose(f);
  }
};

// A lookup file the finds are checked against, and what the import added to it.
struct Lookup {
  const LookupDef* def;
  BoundFile bound;
  int find_field;                         // the finds file's field
  std::unordered_set<std::string> known;  // values found or added, upper-cased
  Row row;
  long long added = 0;
  bool writing = false;
};

class Import {
 public:
  Import(AppContext& ctx, const CsvFile& file, std::FILE* err, const ImportOptions& options)
      : ctx_(ctx),
        file_(file),
        def_(*file.def),
        target_(bound_file(ctx, def_)),
        err_(err),
        reading_{options.today ? options.today : today_day_number(), options.dates, options.decimal_comma},
        options_(options),
        other_orders_(7U & ~(1U << static_cast<unsigned>(options.dates))) {
    blank_.resize(def_.fields.size());
    for (std::size_t i = 0; i < def_.fields.size(); ++i)
      if (def_.fields[i].type == FieldType::String)
        blank_[i].text.assign(static_cast<std::size_t>(def_.fields[i].width), ' ');
  }

  // Opens the target and the lookups (creating missing ones); a store code on failure.
  int open(RecordFile*& failed) {
    failed = &target_.file;
    if (const int code = open_sound(target_.file); code != kOk) return code;
    for (const LookupDef& l : file_.lookups) {
      BoundFile b = bound_file(ctx_, *l.file);
      failed = &b.file;
      if (const int code = open_sound(b.file); code != kOk) return code;
      Lookup lk{&l, b, def_.field_index(l.label), {}, {}, 0, false};
      lk.row.resize(l.file->fields.size());
      lookups_.push_back(std::move(lk));
    }
    return kOk;
  }

  // Opened, and refused when damaged: rows added to a damaged file may be lost with it.
  int open_sound(RecordFile& f) {
    if (const int code = open_shared(ctx_, f, true); code != kOk) return code;
    f.check_sound();
    return ctx_.store.errorcode();
  }

  // How large the input is (0: not known), to choose the way the rows go in. The bulk path
  // makes the derived parts of the whole file again: worth it only for a large share of it.
  void expect_bytes(long long bytes) {
    if (bytes < options_.bulk_from || bytes == 0) return;
    const long long held = target_.file.totals(std::span<const char* const>{}).count;
    bulk_ = ctx_.store.errorcode() == kOk && bytes / kBytesPerRow >= held / 4;
  }

  bool on_record(std::span<const std::string> fields, long line) {
    if (!header_done_) return header(fields, line);
    ++rows_;
    if (fields.size() > columns_.size()) {
      refuse(line, nullptr,
             std::to_string(fields.size()) + " fields, more than the " + std::to_string(columns_.size()) +
                 " columns of the header");
      return true;
    }
    row_ = blank_;
    bool ok = true;
    int coordinates = 0;  // LATITUDE and LONGITUDE given
    bool accuracy = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!columns_[i]) continue;  // an unknown column, refused with the header
      const ColumnDef& col = *columns_[i];
      if (col.kind == ColumnKind::Latitude || col.kind == ColumnKind::Longitude)
        coordinates += !trim(fields[i], " \t").empty();
      if (col.kind == ColumnKind::Metres) accuracy = !trim(fields[i], " \t").empty();
      const auto f = static_cast<std::size_t>(def_.field_index(col.label));
      const std::string_view text =
          options_.spreadsheet_safe && is_text_column(col) ? unguard_formula(fields[i]) : std::string_view(fields[i]);
      if (col.kind == ColumnKind::Date) other_orders(text);
      if (auto why = import_field(col, def_.fields[f], text, reading_, row_[f], &hints_)) {
        refuse(line, col.label, *why);
        ok = false;
        dates_refused_ = dates_refused_ || col.kind == ColumnKind::Date;
      }
    }
    ok = placed(coordinates, accuracy, line) && ok;
    if (!ok || refused_ > 0 || store_code_ != kOk) return true;  // once refused, only checking goes on
    store_code_ = write_row();
    return true;
  }

  // A row's position: both coordinates or neither, and an accuracy only with them; false
  // after refusing the row.
  bool placed(int coordinates, bool accuracy, long line) {
    if (coordinates == 1 || (accuracy && coordinates == 0)) {
      refuse(line, nullptr,
             coordinates ? "LATITUDE and LONGITUDE go together: one of them is empty"
                         : "ACCURACY is of a position: LATITUDE and LONGITUDE are empty");
      return false;
    }
    if (coordinates == 2) {
      // Positions from a file were typed by someone, as far as this program can tell.
      const auto f = static_cast<std::size_t>(def_.field_index("FIXED_BY"));
      row_[f].text = "typed";
      row_[f].text.resize(static_cast<std::size_t>(def_.fields[f].width), ' ');
    }
    return true;
  }

  // Ends the import: commits or rolls back, reports. Returns the exit status.
  int finish(const std::optional<CsvError>& csv_error, std::FILE* out) {
    if (csv_error) refuse(csv_error->line, nullptr, csv_error->what);
    else if (!header_done_) refuse(1, nullptr, "no header row");
    if (!left_out_.empty()) print_message(err_, "digtally import: columns left out: " + left_out_);
    if (refused_ == 0 && store_code_ == kOk) store_code_ = flush();
    const int code = end_writes(refused_ == 0 && store_code_ == kOk);
    close_all();
    if (refused_ > 0) return report_refusals();
    if (code != kOk) {
      print_messagef(err_, "digtally import: %s: %s; nothing imported", failed_ ? failed_->name().c_str() : def_.name,
                     store_error_text(code).c_str());
      return kStoreFailed;
    }
    std::fprintf(out, "%s: %lld %s imported", def_.name, rows_, rows_ == 1 ? file_.one : file_.many);
    const char* sep = "; added ";
    for (const Lookup& l : lookups_) {
      if (l.added == 0) continue;
      std::fprintf(out, "%s%lld %s", sep, l.added, l.added == 1 ? l.def->one : l.def->many);
      sep = ", ";
    }
    std::fputc('\n', out);
    return kDone;
  }

 private:
  // Commits (keep) or rolls back every run of writes. On the files the lookup additions go
  // first: left over alone they are harmless, finds without them are not. On a database the
  // station's runs are one transaction, which the last to end (the records') commits, so a
  // failure there keeps no lookup either. Returns the store's code.
  int end_writes(bool keep) {
    int code = store_code_;
    auto end = [&](RecordFile& f) {
      const bool commit = keep && code == kOk;
      f.end_writes(commit);
      if (commit && ctx_.store.errorcode() != kOk) code = ctx_.store.errorcode(), failed_ = &f;
    };
    for (Lookup& l : lookups_)
      if (l.writing) end(l.bound.file);
    if (writing_) end(target_.file);
    return code;
  }

  int report_refusals() {
    for (const std::string& m : shown_) print_message(err_, m);
    if (refused_ > shown_.size()) print_messagef(err_, "... and %zu more", refused_ - shown_.size());
    for (const std::string& h : hints()) print_message(err_, h);
    print_messagef(err_, "digtally import: nothing imported into %s: %zu %s refused", def_.name, refused_,
                   refused_ == 1 ? "problem" : "problems");
    return kRefused;
  }

  bool header(std::span<const std::string> fields, long line) {
    header_done_ = true;
    for (const std::string& name : fields) {
      const std::string_view n = trim(name);
      const ColumnDef* found = nullptr;
      for (const ColumnDef& c : file_.with_positions.empty() ? file_.columns : file_.with_positions)
        if (upper(n) == c.label) found = &c;
      if (!found) {
        unknown_column(name, line);
      } else if (std::find(columns_.begin(), columns_.end(), found) != columns_.end()) {
        refuse(line, nullptr, "column " + std::string(found->label) + " named twice");
      }
      columns_.push_back(found);
    }
    return true;
  }

  // Left out with --ignore-unknown, else refused naming the file's columns.
  void unknown_column(const std::string& name, long line) {
    if (options_.ignore_unknown) {
      left_out_ += (left_out_.empty() ? "\"" : ", \"") + name + "\"";
      return;
    }
    std::string known;
    for (const ColumnDef& c : file_.columns) known += (known.empty() ? "" : ", ") + std::string(c.label);
    refuse(line, nullptr, "unknown column \"" + name + "\" (" + def_.name + " has " + known + ")");
    unknown_column_ = true;
  }

  // The orders other than the one asked for that have read every date so far. A year first is
  // read alike in every order.
  void other_orders(std::string_view text) {
    if (other_orders_ == 0) return;
    const std::string_view head = text.substr(0, 5);
    if (head.size() == 5 && head.find_first_not_of("0123456789") == 4) return;
    for (std::size_t k = 0; k < std::size(kOrders); ++k)
      if ((other_orders_ >> k & 1) && !parse_date(text, reading_.today, true, kOrders[k])) other_orders_ &= ~(1U << k);
  }

  // What may set the refusals right: an option, once each.
  std::vector<std::string> hints() const {
    std::vector<std::string> h;
    for (std::size_t k = 0; k < std::size(kOrders); ++k)
      if (dates_refused_ && (other_orders_ >> k & 1)) {
        h.push_back(std::string("all dates read as ") + date_order_text(kOrders[k]) + ": try --dates " +
                    kOrderNames[k]);
        break;
      }
    if (hints_.other_mark)
      h.emplace_back(reading_.decimal_comma ? "the values have a decimal point: try without --decimal-comma"
                                            : "the values have a decimal comma: try --decimal-comma");
    if (hints_.not_utf8)
      h.emplace_back("the file is not UTF-8: name its character set with --encoding cp1252, latin1 or cp437");
    if (unknown_column_) h.emplace_back("--ignore-unknown imports the other columns and leaves these out");
    return h;
  }

  void refuse(long line, const char* label, const std::string& why) {
    ++refused_;
    if (shown_.size() >= kRefusalsShown) return;
    std::string m = "line " + std::to_string(line);
    if (label) m += std::string(", ") + label;
    shown_.push_back(m + ": " + why);
  }

  int write_row() {
    for (Lookup& l : lookups_)
      if (const int code = check_lookup(l); code != kOk) return code;
    if (!writing_) {
      target_.file.begin_writes();
      if (const int code = ctx_.store.errorcode(); code != kOk) return failed_ = &target_.file, code;
      writing_ = true;
      if (bulk_) target_.file.begin_bulk();
      if (const int code = ctx_.store.errorcode(); code != kOk) return failed_ = &target_.file, code;
    }
    pending_.push_back(row_);
    return pending_.size() < kBatch ? kOk : flush();
  }

  // The rows checked so far go in; on a database a batch costs a few round trips, not one a row.
  int flush() {
    if (pending_.empty()) return kOk;
    target_.file.add_rows(pending_);
    pending_.clear();
    if (const int code = ctx_.store.errorcode(); code != kOk) return failed_ = &target_.file, code;
    return kOk;
  }

  // A find's value missing from its lookup file is added there, as the entry form would ask.
  int check_lookup(Lookup& l) {
    const FieldValue& v = row_[static_cast<std::size_t>(l.find_field)];
    const bool number = def_.fields[static_cast<std::size_t>(l.find_field)].type != FieldType::String;
    if (number ? v.num == 0 : v.text.find_first_not_of(' ') == std::string::npos) return kOk;  // never listed anyway
    const std::string known = number ? std::to_string(v.num) : upper(v.text);
    if (l.known.count(known)) return kOk;
    RecordFile& f = l.bound.file;
    l.row[0] = v;
    row_to_buffer(*l.def->file, l.row, l.bound.buffer);
    f.get(*l.def->file->keys[0]);
    int code = ctx_.store.errorcode();
    if (code == kRecordNotFound) {
      if (!l.writing) {
        f.begin_writes();
        if ((code = ctx_.store.errorcode()) != kOk) return failed_ = &f, code;
        l.writing = true;
      }
      row_to_buffer(*l.def->file, l.row, l.bound.buffer);
      f.add();
      code = ctx_.store.errorcode();
      if (code == kOk) ++l.added;
    }
    if (code != kOk) return failed_ = &f, code;
    if (l.known.size() >= kKnownCap) l.known.clear();
    l.known.insert(known);
    return kOk;
  }

  void close_all() {
    target_.file.close();
    for (Lookup& l : lookups_) l.bound.file.close();
  }

  AppContext& ctx_;
  const CsvFile& file_;
  const FileDef& def_;
  BoundFile target_;
  std::FILE* err_;
  FieldReading reading_;
  const ImportOptions& options_;
  FieldHints hints_;
  unsigned other_orders_ = 0;  // bits of kOrders
  bool dates_refused_ = false;
  bool unknown_column_ = false;
  std::string left_out_;  // the unknown columns --ignore-unknown left out, quoted
  Row blank_, row_;
  std::vector<const ColumnDef*> columns_;  // per CSV column
  bool header_done_ = false;
  std::vector<Lookup> lookups_;
  long long rows_ = 0;
  std::size_t refused_ = 0;
  std::vector<std::string> shown_;
  int store_code_ = kOk;
  RecordFile* failed_ = nullptr;
  bool writing_ = false;
  bool bulk_ = false;
  std::vector<Row> pending_;  // checked rows not yet handed to the store
};

}  // namespace

int import_csv(AppContext& ctx, const CsvFile& file, const std::string& path, std::FILE* out, std::FILE* err,
               const ImportOptions& options) {
  std::unique_ptr<std::FILE, Closer> in(path == "-" ? stdin : std::fopen(path.c_str(), "rb"));
  if (!in) {
    print_messagef(err, "digtally import: cannot read %s: %s", path.c_str(), std::strerror(errno));
    return kStoreFailed;
  }
  struct stat st {};
  const long long size =
      fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
  Import import(ctx, file, err, options);
  RecordFile* failed = nullptr;
  if (const int code = import.open(failed); code != kOk) {
    report_store_error(err, "import", *failed, code);
    if (code == kFileDamaged) std::fprintf(err, "digtally import: nothing imported; run digtally check\n");
    return kStoreFailed;
  }
  import.expect_bytes(size);
  std::optional<CsvError> csv_error;
  {
    Progress bar(err, "Importing " + std::string(file.def->name), size, kLargeImport);
    CsvReader reader(options.csv);
    csv_error = reader.read(
        in.get(), [&](std::span<const std::string> fields, long line) { return import.on_record(fields, line); },
        [&](long long bytes) { bar.update(bytes); });
  }
  return import.finish(csv_error, out);
}

}  // namespace dt::cli
