#include "cli/check.h"

#include <CLI/CLI.hpp>
#include <clocale>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/columns.h"
#include "cli/exit_status.h"
#include "runtime/store/errors.h"

namespace dt::cli {
namespace {

// 104112 as "104,112".
std::string grouped(std::int64_t n) {
  std::string s = std::to_string(n);
  for (auto at = static_cast<std::ptrdiff_t>(s.size()) - 3; at > (s[0] == '-' ? 1 : 0); at -= 3)
    s.insert(static_cast<std::size_t>(at), ",");
  return s;
}

struct Checked {
  const CsvFile* file;
  std::unique_ptr<FileBackend> backend;
  bool open = false;
};

// "FINDS.DAT: 104,112 finds, ok", or the count of faults and a line for each.
int report(const Checked& c, const CheckReport& r, const char* after, std::FILE* out) {
  const std::string what = grouped(r.records) + " " + (r.records == 1 ? c.file->one : c.file->many);
  std::string open;
  if (r.stations > 0)
    open =
        r.stations == 1 ? " (open on 1 other station)" : " (open on " + std::to_string(r.stations) + " other stations)";
  if (r.faults.empty()) {
    std::fprintf(out, "%s: %s, %s%s\n", c.file->def->name, what.c_str(), after, open.c_str());
    return kDone;
  }
  std::fprintf(out, "%s: %s, %zu %s%s\n", c.file->def->name, what.c_str(), r.faults.size(),
               r.faults.size() == 1 ? "fault" : "faults", open.c_str());
  for (const CheckFault& f : r.faults)
    std::fprintf(out, "  %s: %s%s\n", c.file->def->name, f.text.c_str(),
                 f.derived ? " (derived: --repair makes it again)" : "");
  return kRefused;
}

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
    report(c, r, "ok", out);
    if ((code = c.backend->repair()) != kOk) {
      std::fprintf(out, "%s: repair failed, nothing of it kept: %s\n", name, store_error_text(code, name).c_str());
      return code == kFileDamaged ? kRefused : kStoreFailed;
    }
    std::fprintf(out, "%s: derived parts made again from the records\n", name);
    code = c.backend->check(r);
  }
  if (code != kOk) {
    std::fprintf(out, "%s: cannot be read: %s\n", name, store_error_text(code, name).c_str());
    return kStoreFailed;
  }
  if (!r.pages_checked && !said_pages) {
    std::fprintf(out, "(no page check on a database: the server keeps its pages; its tables are compared)\n");
    said_pages = true;
  }
  return report(c, r, "ok", out);
}

}  // namespace

int check_files(Backend& engine, const std::filesystem::path& dir, bool repair, std::FILE* out, std::FILE* err) {
  std::vector<Checked> files;
  int status = kDone;
  // Every file opened first, so a repair refused for one repairs none.
  for (const CsvFile& f : csv_files()) {
    Checked c{&f, engine.make_file(*f.def, dir)};
    c.backend->set_inspecting(true);
    const StoreCode code = c.backend->open(repair);
    c.open = code == kOk || code == kKeyFileRebuild;
    if (code == kSharingViolation && repair) {
      std::fprintf(err,
                   "digtally check: %s is open on another station: --repair needs every station closed; nothing "
                   "repaired\n",
                   f.def->name);
      return kRefused;
    }
    if (!c.open) {
      std::fprintf(out, "%s: cannot be opened: %s\n", f.def->name,
                   store_error_text(code, f.def->name, dir.string(), false).c_str());
      status = kStoreFailed;
    }
    files.push_back(std::move(c));
  }
  bool said_pages = false;
  for (Checked& c : files)
    if (c.open) status = std::max(status, check_one(c, repair, said_pages, out));
  for (Checked& c : files) c.backend->close();
  return status;
}

int run_check(bool repair, std::FILE* out, std::FILE* err) {
  const std::unique_ptr<Backend> engine = make_backend_from_env();
  return check_files(*engine, ".", repair, out, err);
}

Action define_check(CLI::App& sub, const Streams& io) {
  auto repair = std::make_shared<bool>(false);
  sub.add_flag("--repair", *repair,
               "make the derived parts (keys, tally, text index, totals) again from the records; every station "
               "closed");
  return [repair, io] { return run_check(*repair, io.out, io.err); };
}

}  // namespace dt::cli
