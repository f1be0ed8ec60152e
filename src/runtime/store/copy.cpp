#include "runtime/store/copy.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt {
namespace {

// Also bounds the rows held in memory: 12000 records go over as 5000, 5000 and 2000.
constexpr std::size_t kBatch = 5000;           // records per load transaction
constexpr std::int64_t kProgressFrom = 20000;  // files this big show a progress line

// For a database dir stays empty, though make_file is still given it.
struct Place {
  std::string text;
  std::unique_ptr<Backend> engine;
  std::filesystem::path dir;
  std::string shown;  // for messages: the directory, or the conninfo without its password
};

Place place_of(const std::string& text) {
  Place p;
  p.text = text;
  if (names_database(text)) {
    p.engine = make_pg_backend(text);
    p.shown = conninfo_for_display(text);
  } else {
    p.engine = make_sqlite_backend();
    p.dir = text;
    p.shown = text;
  }
  return p;
}

struct Pair {
  const FileDef* def;
  std::unique_ptr<FileBackend> in, out;
  std::int64_t count = 0;
};

// One copy: both places, where it reports, and the files it has opened.
class CopyRun {
 public:
  CopyRun(const std::string& from, const std::string& to, std::FILE* out, std::FILE* err, const CopyOptions& options)
      : cmd_(options.command), src_(place_of(from)), dst_(place_of(to)), out_(out), err_(err), options_(options) {}

  int run(std::span<const FileDef* const> files) {
    if (!names_database(src_.text) && !std::filesystem::is_directory(src_.dir)) {
      print_messagef(err_, "digtally %s: %s: no such directory to copy from", cmd_, src_.shown.c_str());
      return 1;
    }
    if (!names_database(dst_.text) && !std::filesystem::is_directory(dst_.dir)) {
      print_messagef(err_, "digtally %s: %s is not a directory", cmd_, dst_.shown.c_str());
      return 1;
    }
    // First every file is opened alone on both sides and checked, so a refusal copies nothing.
    for (const FileDef* f : files)
      if (const int status = prepare(*f); status != 0) return status;
    for (Pair& p : pairs_)
      if (const int status = copy(p); status != 0) return status;
    for (Pair& p : pairs_)
      if (options_.snapshot) (void)p.in->end_writes(false);  // it only read
    if (options_.summary)
      print_messagef(out_, "Copied %zu files from %s to %s", pairs_.size(), src_.shown.c_str(), dst_.shown.c_str());
    return 0;
  }

 private:
  int fail(const FileDef& f, const std::string& where, StoreCode code) const {
    if (code == kSharingViolation) {
      print_messagef(err_, "digtally %s: %s in %s is open in the program: close the program on every station first",
                     cmd_, f.name, where.c_str());
      return 1;
    }
    print_messagef(err_, "digtally %s: %s in %s: %s%s", cmd_, f.name, where.c_str(),
                   store_error_text(code, f.name, where, false).c_str(),
                   code == kFileDamaged ? "; nothing copied: run digtally check" : "");
    return 3;
  }

  // Both sides of one file opened, the source counted, the target made or found empty.
  int prepare(const FileDef& f) {
    Pair p{&f, src_.engine->make_file(f, src_.dir), dst_.engine->make_file(f, dst_.dir)};
    StoreCode code = p.in->open(!options_.snapshot);
    if (code == kFileNotFound) {
      print_messagef(out_, "%s: not in %s, skipped", f.name, src_.shown.c_str());
      return 0;
    }
    if (code != kOk && code != kKeyFileRebuild) return fail(f, src_.shown, code);
    // The first file's snapshot is the one the others join: every table as of one moment.
    if (options_.snapshot && (code = p.in->begin_snapshot()) != kOk) return fail(f, src_.shown, code);
    Totals t;
    if ((code = p.in->totals({}, false, t)) != kOk) return fail(f, src_.shown, code);
    p.count = t.count;
    if ((code = open_target(*p.out)) != kOk) return fail(f, dst_.shown, code);
    if ((code = p.out->totals({}, false, t)) != kOk) return fail(f, dst_.shown, code);
    std::int64_t waypoints = 0;
    if (f.waypoints && (code = p.out->count_waypoints(waypoints)) != kOk) return fail(f, dst_.shown, code);
    if (t.count > 0 || waypoints > 0) {
      print_messagef(err_, "digtally %s: %s in %s already holds %lld %s; nothing copied", cmd_, f.name,
                     dst_.shown.c_str(), static_cast<long long>(t.count > 0 ? t.count : waypoints),
                     t.count > 0 ? "records" : "waypoints");
      return 1;
    }
    pairs_.push_back(std::move(p));
    return 0;
  }

  static StoreCode open_target(FileBackend& out) {
    StoreCode code = out.open(true);
    if (code == kFileNotFound) {
      if ((code = out.create()) != kOk) return code;
      code = out.open(true);
    }
    if (code == kKeyFileRebuild) code = out.build();
    // Rows added to a damaged file may be lost with it.
    return code == kOk ? out.check_sound() : code;
  }

  int copy(Pair& p) {
    std::int64_t done = 0;
    StoreCode code = stream(p, done);
    if (code == kOk) code = p.out->build();  // the keys, once, now that every record is in
    if (tty_ && p.count >= kProgressFrom && !options_.progress) std::fprintf(err_, "\n");
    if (code != kOk) {
      print_messagef(err_, "digtally %s: %s: stopped after %lld records: %s", cmd_, p.def->name,
                     static_cast<long long>(done), store_error_text(code).c_str());
      return 3;
    }
    Totals t;
    if ((code = p.out->totals({}, false, t)) != kOk) return fail(*p.def, dst_.shown, code);
    if (t.count != p.count) {
      print_messagef(err_, "digtally %s: %s: %lld records read but %lld stored", cmd_, p.def->name,
                     static_cast<long long>(p.count), static_cast<long long>(t.count));
      return 3;
    }
    print_messagef(out_, "%s: %lld records copied", p.def->name, static_cast<long long>(t.count));
    return p.def->waypoints ? copy_waypoints(p) : 0;
  }

  // Under their own ids: the copy is the file as it was.
  int copy_waypoints(Pair& p) {
    std::vector<Waypoint> all;
    StoreCode code = p.in->waypoints({}, all);
    if (code == kKeyFileRebuild) return 0;  // written before waypoints: none to copy
    if (code != kOk) return fail(*p.def, src_.shown, code);
    if (all.empty()) return 0;
    if ((code = p.out->add_waypoints(all, true)) != kOk) return fail(*p.def, dst_.shown, code);
    print_messagef(out_, "%s: %zu waypoints copied", p.def->name, all.size());
    return 0;
  }

  // Record-number order, each step from the last record read (the engine streams it), loaded
  // a batch at a time.
  StoreCode stream(Pair& p, std::int64_t& done) {
    std::vector<std::pair<std::int64_t, Row>> batch;
    batch.reserve(kBatch);
    std::int64_t recno = 0;
    Row row;
    StoreCode code = p.in->seek(-1, SeekOp::First, row, 0, recno, &row);
    while (code == kOk) {
      batch.emplace_back(recno, row);
      if (batch.size() == kBatch && (code = flush(p, batch, done)) != kOk) return code;
      code = p.in->seek(-1, SeekOp::Gt, row, recno, recno, &row);
    }
    return code == kRecordNotAvailable ? flush(p, batch, done) : code;
  }

  StoreCode flush(Pair& p, std::vector<std::pair<std::int64_t, Row>>& batch, std::int64_t& done) {
    if (batch.empty()) return kOk;
    const StoreCode code = p.out->load(batch);
    done += static_cast<std::int64_t>(batch.size());
    batch.clear();
    if (code == kOk) progress(p, done);
    return code;
  }

  void progress(const Pair& p, std::int64_t done) const {
    if (options_.progress) {
      options_.progress(*p.def, done, p.count);
      return;
    }
    if (p.count < kProgressFrom) return;
    if (tty_)
      std::fprintf(err_, "\r%s: %lld of %lld", p.def->name, static_cast<long long>(done),
                   static_cast<long long>(p.count));
    else if (done % (kBatch * 20) == 0)
      print_messagef(err_, "%s: %lld of %lld", p.def->name, static_cast<long long>(done),
                     static_cast<long long>(p.count));
    std::fflush(err_);
  }

  const char* cmd_;
  Place src_, dst_;
  std::FILE* out_;
  std::FILE* err_;
  const CopyOptions& options_;
  const bool tty_ = isatty(fileno(err_)) != 0;
  std::vector<Pair> pairs_;
};

// Blanks what lies between from and to; whether there was any.
bool blank(char* from, const char* to) {
  for (char* c = from; c < to; ++c) *c = '*';
  return from < to;
}

// postgres://user:PASSWORD@host: the password before the last '@' of the authority (a
// password may hold an encoded or plain '@').
bool scrub_uri_password(char* arg, std::string_view text) {
  char* auth = arg + text.find("://") + 3;
  char* end = auth + std::strcspn(auth, "/?");
  char* at = nullptr;
  for (char* c = auth; c < end; ++c)
    if (*c == '@') at = c;
  if (!at) return false;
  char* colon = static_cast<char*>(std::memchr(auth, ':', static_cast<std::size_t>(at - auth)));
  return colon && blank(colon + 1, at);
}

// Where a password= value that starts at v ends: at the next parameter of a URI, else after
// its closing quote or at the next blank of key=value text.
char* password_end(char* v, bool uri) {
  if (uri) return v + std::strcspn(v, "&");
  char* e = v;
  if (*v != '\'') {
    while (*e && !std::isspace(static_cast<unsigned char>(*e))) ++e;
    return e;
  }
  for (e = v + 1; *e && *e != '\''; ++e)
    if (*e == '\\' && e[1]) ++e;
  return *e ? e + 1 : e;
}

char* skip_blanks(char* c, bool uri) {
  while (!uri && std::isspace(static_cast<unsigned char>(*c))) ++c;
  return c;
}

}  // namespace

// Any '=' makes the text a conninfo, so "host=db1" is one and "./data" a directory.
bool names_database(const std::string& place) {
  return place.rfind("postgresql://", 0) == 0 || place.rfind("postgres://", 0) == 0 ||
         place.find('=') != std::string::npos;
}

int copy_files(const std::string& from, const std::string& to, std::span<const FileDef* const> files, std::FILE* out,
               std::FILE* err, const CopyOptions& options) {
  return CopyRun(from, to, out, err, options).run(files);
}

bool scrub_password(char* arg) {
  if (!arg || !names_database(arg)) return false;
  const std::string_view text(arg);
  const bool uri = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
  bool found = uri && scrub_uri_password(arg, text);
  // password=VALUE as a URI query parameter or a key=value setting (quoted or not).
  for (char* c = std::strstr(arg, "password"); c; c = std::strstr(c + 1, "password")) {
    const bool starts =
        c == arg || (uri ? (c[-1] == '?' || c[-1] == '&') : std::isspace(static_cast<unsigned char>(c[-1])) != 0);
    char* v = skip_blanks(c + 8, uri);
    if (!starts || *v != '=') continue;
    v = skip_blanks(v + 1, uri);
    found = blank(v, password_end(v, uri)) || found;
  }
  return found;
}

}  // namespace dt
