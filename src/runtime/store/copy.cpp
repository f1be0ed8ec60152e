#include "runtime/store/copy.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt {
namespace {

constexpr std::size_t kBatch = 5000;           // records per load transaction
constexpr std::int64_t kProgressFrom = 20000;  // files this big show a progress line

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

}  // namespace

bool names_database(const std::string& place) {
  return place.rfind("postgresql://", 0) == 0 || place.rfind("postgres://", 0) == 0 ||
         place.find('=') != std::string::npos;
}

int copy_files(const std::string& from, const std::string& to, std::span<const FileDef* const> files, std::FILE* out,
               std::FILE* err, const CopyOptions& options) {
  const char* cmd = options.command;
  Place src = place_of(from), dst = place_of(to);
  if (!names_database(from) && !std::filesystem::is_directory(src.dir)) {
    print_messagef(err, "digtally %s: %s: no such directory to copy from", cmd, src.shown.c_str());
    return 1;
  }
  if (!names_database(to) && !std::filesystem::is_directory(dst.dir)) {
    print_messagef(err, "digtally %s: %s is not a directory", cmd, dst.shown.c_str());
    return 1;
  }
  struct Pair {
    const FileDef* def;
    std::unique_ptr<FileBackend> in, out;
    std::int64_t count = 0;
  };
  std::vector<Pair> pairs;
  auto fail = [&](const FileDef& f, const std::string& where, StoreCode code) {
    if (code == kSharingViolation) {
      print_messagef(err, "digtally %s: %s in %s is open in the program: close the program on every station first", cmd,
                     f.name, where.c_str());
      return 1;
    }
    print_messagef(err, "digtally %s: %s in %s: %s%s", cmd, f.name, where.c_str(),
                   store_error_text(code, f.name, where, false).c_str(),
                   code == kFileDamaged ? "; nothing copied: run digtally check" : "");
    return 3;
  };
  // First every file is opened alone on both sides and checked, so a refusal copies nothing.
  for (const FileDef* f : files) {
    Pair p{f, src.engine->make_file(*f, src.dir), dst.engine->make_file(*f, dst.dir)};
    StoreCode code = p.in->open(!options.snapshot);
    if (code == kFileNotFound) {
      print_messagef(out, "%s: not in %s, skipped", f->name, src.shown.c_str());
      continue;
    }
    if (code != kOk && code != kKeyFileRebuild) return fail(*f, src.shown, code);
    // The first file's snapshot is the one the others join: every table as of one moment.
    if (options.snapshot && (code = p.in->begin_snapshot()) != kOk) return fail(*f, src.shown, code);
    Totals t;
    if ((code = p.in->totals({}, false, t)) != kOk) return fail(*f, src.shown, code);
    p.count = t.count;
    code = p.out->open(true);
    if (code == kFileNotFound) {
      if ((code = p.out->create()) != kOk) return fail(*f, dst.shown, code);
      code = p.out->open(true);
    }
    if (code == kKeyFileRebuild) code = p.out->build();
    // Rows added to a damaged file may be lost with it.
    if (code == kOk) code = p.out->check_sound();
    if (code != kOk) return fail(*f, dst.shown, code);
    if ((code = p.out->totals({}, false, t)) != kOk) return fail(*f, dst.shown, code);
    if (t.count > 0) {
      print_messagef(err, "digtally %s: %s in %s already holds %lld records; nothing copied", cmd, f->name,
                     dst.shown.c_str(), static_cast<long long>(t.count));
      return 1;
    }
    pairs.push_back(std::move(p));
  }
  const bool tty = isatty(fileno(err)) != 0;
  for (Pair& p : pairs) {
    std::vector<std::pair<std::int64_t, Row>> batch;
    batch.reserve(kBatch);
    std::int64_t done = 0, recno = 0;
    Row row;
    auto flush = [&]() -> StoreCode {
      if (batch.empty()) return kOk;
      const StoreCode code = p.out->load(batch);
      done += static_cast<std::int64_t>(batch.size());
      batch.clear();
      if (code == kOk && options.progress) {
        options.progress(*p.def, done, p.count);
      } else if (code == kOk && p.count >= kProgressFrom) {
        if (tty)
          std::fprintf(err, "\r%s: %lld of %lld", p.def->name, static_cast<long long>(done),
                       static_cast<long long>(p.count));
        else if (done % (kBatch * 20) == 0)
          print_messagef(err, "%s: %lld of %lld", p.def->name, static_cast<long long>(done),
                         static_cast<long long>(p.count));
        std::fflush(err);
      }
      return code;
    };
    // Record-number order, each step from the last record read (the engine streams it).
    StoreCode code = p.in->seek(-1, SeekOp::First, row, 0, recno, &row);
    while (code == kOk) {
      batch.emplace_back(recno, row);
      if (batch.size() == kBatch && (code = flush()) != kOk) break;
      code = p.in->seek(-1, SeekOp::Gt, row, recno, recno, &row);
    }
    if (code == kRecordNotAvailable) code = flush();
    if (code == kOk) code = p.out->build();  // the keys, once, now that every record is in
    if (tty && p.count >= kProgressFrom && !options.progress) std::fprintf(err, "\n");
    if (code != kOk) {
      print_messagef(err, "digtally %s: %s: stopped after %lld records: %s", cmd, p.def->name,
                     static_cast<long long>(done), store_error_text(code).c_str());
      return 3;
    }
    Totals t;
    if ((code = p.out->totals({}, false, t)) != kOk) return fail(*p.def, dst.shown, code);
    if (t.count != p.count) {
      print_messagef(err, "digtally %s: %s: %lld records read but %lld stored", cmd, p.def->name,
                     static_cast<long long>(p.count), static_cast<long long>(t.count));
      return 3;
    }
    print_messagef(out, "%s: %lld records copied", p.def->name, static_cast<long long>(t.count));
  }
  for (Pair& p : pairs)
    if (options.snapshot) (void)p.in->end_writes(false);  // it only read
  if (options.summary)
    print_messagef(out, "Copied %zu files from %s to %s", pairs.size(), src.shown.c_str(), dst.shown.c_str());
  return 0;
}

bool scrub_password(char* arg) {
  if (!arg || !names_database(arg)) return false;
  bool found = false;
  auto blank = [&](char* from, char* to) {
    for (char* c = from; c < to; ++c) *c = '*';
    found = found || from < to;
  };
  const std::string_view text(arg);
  const bool uri = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
  if (uri) {
    char* auth = arg + text.find("://") + 3;
    char* end = auth + std::strcspn(auth, "/?");
    char* at = nullptr;
    for (char* c = auth; c < end; ++c)
      if (*c == '@') at = c;  // the last one: a password may hold an encoded or plain '@'
    if (at)
      if (char* colon = static_cast<char*>(std::memchr(auth, ':', static_cast<std::size_t>(at - auth))))
        blank(colon + 1, at);
  }
  // password=VALUE as a URI query parameter or a key=value setting (quoted or not).
  for (char* c = std::strstr(arg, "password"); c; c = std::strstr(c + 1, "password")) {
    const bool starts =
        c == arg || (uri ? (c[-1] == '?' || c[-1] == '&') : std::isspace(static_cast<unsigned char>(c[-1])) != 0);
    char* v = c + 8;
    while (!uri && std::isspace(static_cast<unsigned char>(*v))) ++v;
    if (!starts || *v != '=') continue;
    ++v;
    while (!uri && std::isspace(static_cast<unsigned char>(*v))) ++v;
    char* e = v;
    if (uri) {
      e += std::strcspn(v, "&");
    } else if (*v == '\'') {
      for (e = v + 1; *e && *e != '\''; ++e)
        if (*e == '\\' && e[1]) ++e;
      if (*e) ++e;
    } else {
      while (*e && !std::isspace(static_cast<unsigned char>(*e))) ++e;
    }
    blank(v, e);
  }
  return found;
}

}  // namespace dt
