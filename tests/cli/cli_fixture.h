/*
 * Each command helper calls its command function in-process, hands it two temporary files for
 * output and errors, and returns the status with both texts as one Ran. The import helpers first
 * write their text to a file in the test's directory, since the commands read from a path, and
 * remove it after the call.
 */
#pragma once
// The export and import commands run as a station of their own on the test's directory or
// schema, with their output and errors caught.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/columns.h"
#include "cli/export.h"
#include "cli/import.h"
#include "cli/vcard_import.h"
#include "runtime/store/store_fixture.h"

namespace dt::testing {

struct Captured {
  // Owned by this object and closed in the destructor, so copying is deleted: two copies would
  // close one stream twice.
  std::FILE* f = std::tmpfile();
  ~Captured() { std::fclose(f); }
  Captured() = default;
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::string text() const {
    std::fflush(f);
    // C streams need a flush or a seek between writing and reading. The read ends at end of file,
    // so a second call returns the whole text again.
    std::rewind(f);
    std::string s;
    char b[65536];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    return s;
  }
};

inline cli::ImportOptions spreadsheet_safe() {
  cli::ImportOptions o;
  o.spreadsheet_safe = true;
  return o;
}

struct Ran {
  int status;
  std::string out, err;
};

class CliTest : public EngineTest {
 protected:
  Ran export_csv(const char* what, const KeyDef* key = nullptr, bool spreadsheet_safe = false) {
    // Dereferenced unchecked, so the name must be one csv_file knows. Without a key the file's
    // first listed key sets the order.
    const cli::CsvFile& file = *cli::csv_file(what);
    Captured o, e;
    const int rc = cli::export_csv(station(), file, key ? *key : *file.keys.front().key, o.f, e.f, spreadsheet_safe);
    return {rc, o.text(), e.text()};
  }
  Ran export_vcard(bool fold = true) {
    Captured o, e;
    const int rc = cli::export_vcard(station(), o.f, e.f, cli::VcardOptions{fold});
    return {rc, o.text(), e.text()};
  }
  Ran import_vcard(const std::string& cards, bool truncate = false) {
    const std::string path = dir_ + "/in.vcf";
    std::ofstream(path, std::ios::binary) << cards;
    Captured o, e;
    const int rc = cli::import_vcard(station(), path, o.f, e.f, truncate);
    std::filesystem::remove(path);
    return {rc, o.text(), e.text()};
  }
  Ran import_csv(const char* what, const std::string& csv, const cli::ImportOptions& options = {}) {
    const std::string path = dir_ + "/in.csv";
    std::ofstream(path, std::ios::binary) << csv;
    Captured o, e;
    const int rc = cli::import_csv(station(), *cli::csv_file(what), path, o.f, e.f, options);
    std::filesystem::remove(path);
    return {rc, o.text(), e.text()};
  }
  // Records in the file, read through a station of its own.
  long count(RecordFile AppContext::*file) {
    AppContext& c = station();
    RecordFile& f = c.*file;
    f.share();
    // -1 tells a missing file from an empty one, which gives 0.
    if (c.store.errorcode() == kFileNotFound) return -1;
    const long n = static_cast<long>(f.totals({}).count);
    f.close();
    return n;
  }
};

}  // namespace dt::testing
