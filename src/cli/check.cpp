/*
 * Goes over the data files in passes: open all, copy them when a repair is about to upgrade some,
 * check or repair each open one, close all, and look at the photos last. One Checked per file
 * carries its backend from pass to pass. The results are joined with std::max, which works because
 * a graver outcome has a higher status: 0 sound, 1 faults left, 3 unreadable.
 */
#include "cli/check.h"

#include <CLI/CLI.hpp>
#include <clocale>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/columns.h"
#include "cli/exit_status.h"
#include "data/layouts.h"
#include "runtime/store/errors.h"
#include "runtime/store/file_backup.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

// One row of the file table with its backend. At most one of open and missing is set; neither is
// when the open failed for another reason.
struct Checked {
  const CsvFile* file;
  std::unique_ptr<FileBackend> backend;
  bool open = false;
  bool missing = false;
};

// " (12 positions, 40 waypoints)" where any: what the file keeps besides its records.
std::string kept_besides(const FileDef& def, const CheckReport& r) {
  std::string s;
  auto number = [](std::int64_t n) {
    std::string d = std::to_string(n);
    // Commas go in from the right, so one put in does not shift the places still to come: for
    // 1234567, at is 4 and then 1, giving 1234,567 and then 1,234,567. The test at > 0 keeps a
    // comma off the front of 123.
    for (auto at = static_cast<std::ptrdiff_t>(d.size()) - 3; at > 0; at -= 3)
      d.insert(static_cast<std::size_t>(at), ",");
    return d;
  };
  if (r.companion_rows > 0 && def.companion)
    s += number(r.companion_rows) + " " + def.companion + (r.companion_rows == 1 ? "" : "s");
  if (r.waypoints > 0)
    s += (s.empty() ? "" : ", ") + number(r.waypoints) + (r.waypoints == 1 ? " waypoint" : " waypoints");
  return s.empty() ? s : " (" + s + ")";
}

// "FINDS.DAT: 104,112 finds, ok", or the count of faults and a line for each.
int report(const Checked& c, const CheckReport& r, const char* after, std::FILE* out) {
  const std::string what = counted(*c.file->def, r.records) + kept_besides(*c.file->def, r);
  std::string open;
  if (r.stations > 0)
    open =
        r.stations == 1 ? " (open on 1 other station)" : " (open on " + std::to_string(r.stations) + " other stations)";
  if (r.faults.empty()) {
    print_messagef(out, "%s: %s, %s%s", c.file->def->name, what.c_str(), after, open.c_str());
    return kDone;
  }
  print_messagef(out, "%s: %s, %zu %s%s", c.file->def->name, what.c_str(), r.faults.size(),
                 r.faults.size() == 1 ? "fault" : "faults", open.c_str());
  for (const CheckFault& f : r.faults)
    print_messagef(out, "  %s: %s%s", c.file->def->name, f.text.c_str(),
                   f.derived ? " (derived: --repair makes it again)" : "");
  return kRefused;
}

// One derived fault is enough to start a repair; the others in the report do not prevent it, and
// the check after the repair lists what is left.
bool mendable(const CheckReport& r) {
  for (const CheckFault& f : r.faults)
    if (f.derived) return true;
  return false;
}

}  // namespace

namespace {

// Checks one open file, repairing it first when asked and a fault is one a repair mends.
int check_one(Checked& c, bool repair, bool& said_pages, std::FILE* out) {
  const char* name = c.file->def->name;
  CheckReport r;
  StoreCode code = c.backend->check(r);
  if (code == kOk && repair && mendable(r)) {
    // The faults are shown before the repair changes them. The status is dropped here, since the
    // second check decides the result.
    report(c, r, "ok", out);
    if ((code = c.backend->repair()) != kOk) {
      print_messagef(out, "%s: repair failed, nothing of it kept: %s", name, store_error_text(code, name).c_str());
      // Damage counts as a fault of the file, status 1; another code counts as a failure of the
      // store, status 3.
      return code == kFileDamaged ? kRefused : kStoreFailed;
    }
    print_messagef(out, "%s: derived parts made again from the records", name);
    code = c.backend->check(r);
  }
  if (code != kOk) {
    print_messagef(out, "%s: cannot be read: %s", name, store_error_text(code, name).c_str());
    return kStoreFailed;
  }
  // The flag lives in check_files, so the note is printed once for the whole run and not for each
  // file.
  if (!r.pages_checked && !said_pages) {
    print_messagef(out, "(no page check on a database: the server keeps its pages; its tables are compared)");
    said_pages = true;
  }
  return report(c, r, "ok", out);
}

}  // namespace

int check_files(Backend& engine, const std::filesystem::path& dir, bool repair, std::FILE* out, std::FILE* err,
                bool copy_upgrade) {
  std::vector<Checked> files;
  int status = kDone;
  // Every file opened first, so a repair refused for one repairs none.
  for (const CsvFile& f : csv_files()) {
    Checked c{&f, engine.make_file(*f.def, dir)};
    c.backend->set_inspecting(true);
    const StoreCode code = c.backend->open(repair);
    // A file whose keys need a rebuild is open all the same, so it is checked and can be repaired
    // like the others.
    c.open = code == kOk || code == kKeyFileRebuild;
    if (code == kSharingViolation && repair) {
      print_messagef(err,
                     "digtally check: %s is open on another station: --repair needs every station closed; nothing "
                     "repaired",
                     f.def->name);
      return kRefused;
    }
    // A file not there is what the program makes empty when it starts: no fault, unless
    // none is there at all (not a data directory).
    c.missing = code == kFileNotFound;
    if (c.missing) {
      print_messagef(out, "%s: not there (the program makes it empty when it starts)", f.def->name);
    } else if (!c.open) {
      print_messagef(out, "%s: cannot be opened: %s", f.def->name,
                     store_error_text(code, f.def->name, dir.string(), false).c_str());
      status = kStoreFailed;
    }
    // Files that did not open are kept in the list too: the test below needs every file in it to
    // tell an empty directory from one with a few files missing.
    files.push_back(std::move(c));
  }
  if (std::all_of(files.begin(), files.end(), [](const Checked& c) { return c.missing; })) {
    print_messagef(err, "digtally check: no data files in %s", dir.c_str());
    return kStoreFailed;
  }
  // This has to come before the loop over check_one, where repair() changes the files. Only open
  // backends are asked whether they are upgrading.
  if (repair && copy_upgrade &&
      std::any_of(files.begin(), files.end(), [](const Checked& c) { return c.open && c.backend->upgrading(); })) {
    // The repair adds the parts this release has and an earlier one's files lack: the same
    // copy first as the start-up takes.
    std::string which;
    if (const StoreCode code = save_upgrade_copy(dir, data_files(), which); code != kOk) {
      print_messagef(err, "digtally check: cannot copy the files into %s first: %s: %s; nothing repaired",
                     (dir / kBeforeUpgradeDir).c_str(), which.c_str(),
                     store_error_text(code, which, dir.string(), false).c_str());
      for (Checked& c : files) c.backend->close();
      return kStoreFailed;
    }
    print_messagef(out, "Files of an earlier release: the ones before kept in %s", kBeforeUpgradeDir);
  }
  bool said_pages = false;
  // A file that did not open has already set status 3, and max keeps it while the remaining files
  // are still checked.
  for (Checked& c : files)
    if (c.open) status = std::max(status, check_one(c, repair, said_pages, out));
  for (Checked& c : files) c.backend->close();
  // After a store failure the photos are left alone: a repair there removes photos that no find
  // names, which an unread finds file cannot tell.
  if (status != kStoreFailed) status = std::max(status, check_photos(engine, dir, repair, out));
  return status;
}

int run_check(bool repair, const std::filesystem::path& dir, std::FILE* out, std::FILE* err) {
  const std::unique_ptr<Backend> engine = make_backend_from_env();
  return check_files(*engine, dir, repair, out, err);
}

Action define_check(CLI::App& sub, const Streams& io) {
  // The flag is shared because the parser writes it, and the action reads it, after this function
  // has returned.
  auto repair = std::make_shared<bool>(false);
  sub.add_flag("--repair", *repair,
               "make the derived parts (keys, tally, text index, totals) again from the records; every station "
               "closed");
  return [repair, io] { return run_check(*repair, io.data_dir(), io.out, io.err); };
}

}  // namespace dt::cli
