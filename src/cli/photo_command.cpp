/*
 * Defines the photo subcommands and runs add and list, handing export on to photo_export.
 * Arguments are parsed into one shared struct, and run_photo turns them into a record number and
 * an action. For an add, the input files are read and checked before the station is opened; their
 * photos are then stored and the find's list of references is replaced in one write. The station
 * holds the open finds and the photo store, so it must be opened before the functions that take
 * one are called. Failures are told on err and travel back as the exit status.
 */
#include "cli/photo_command.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "cli/exit_status.h"
#include "cli/station.h"
#include "data/layouts.h"
#include "runtime/image/image.h"
#include "runtime/store/history.h"
#include "runtime/value/shown_text.h"
#include "runtime/value/utf8.h"

namespace dt::cli {

// The directory and the backend are set before the open, and the photo store is made from that
// same backend, so finds and photos lie in one place.
int open_photo_station(const Streams& io, const char* command, PhotoStation& s) {
  s.ctx = std::make_unique<AppContext>();
  s.ctx->store.set_directory(io.data_dir());
  s.ctx->store.set_backend(make_backend_from_env());
  if (const int code = open_shared(*s.ctx, s.ctx->FINDS, false); code != kOk) {
    report_store_error(io.err, command, s.ctx->FINDS, code);
    return kStoreFailed;
  }
  s.photos = s.ctx->store.backend().make_photos(io.data_dir(), history_config_from_env().station);
  return kDone;
}

// An empty why means nothing has been refused yet: each step runs only while it is empty, and its
// text decides the result at the end. out is reset first, so nothing of an earlier file stays in
// it, but after a refusal it may hold the path and bytes of the refused one.
bool read_photo_file(const std::string& path, const char* command, PhotoFile& out, std::FILE* err) {
  out = {};
  out.path = path;
  struct stat st {};
  const ImageLimits limits;
  std::string why;
  if (::stat(path.c_str(), &st) != 0) why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) why = "not a file";
  else if (static_cast<std::uint64_t>(st.st_size) > limits.max_bytes)
    why = "larger than " + std::to_string(limits.max_bytes >> 20) + " MiB";  // never read
  if (why.empty()) {
    std::ifstream in(path, std::ios::binary);
    // Reading up to the end sets eof, which the next test accepts as success. A stream that failed
    // to open is neither good nor at eof; EIO gives the reason when errno holds none.
    out.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) why = std::strerror(errno != 0 ? errno : EIO);
  }
  TakenImage t;
  // The return value is dropped because the reason in why is what gets tested.
  if (why.empty()) (void)take_image(out.bytes, t, why, limits);
  if (!why.empty()) {
    print_messagef(err, "digtally %s: %s: %s", command, path.c_str(), why.c_str());
    return false;
  }
  // The values go in by position, so this list must keep the order of PhotoInfo's fields. The size
  // is that of the original bytes, not of the thumbnail.
  out.info = {0,
              t.sha256,
              static_cast<std::int64_t>(out.bytes.size()),
              t.info.width,
              t.info.height,
              t.info.taken,
              t.info.latitude,
              t.info.longitude,
              t.info.format};
  out.thumbnail = std::move(t.thumbnail);
  return true;
}

namespace {

// A find the command names: there, or said why not.
int find_there(PhotoStation& s, std::int64_t recno, const char* command, std::FILE* err) {
  s.ctx->FINDS.get(static_cast<long>(recno));
  const int code = s.ctx->store.errorcode();
  // The number is tested besides the code, so zero or less is refused as an absent find whatever
  // the store answered.
  if (code == kOk && recno > 0) return kDone;
  if (code == kRecordNotFound || recno <= 0) {
    print_messagef(err, "digtally %s: there is no find %lld", command, static_cast<long long>(recno));
    return kRefused;
  }
  report_store_error(err, command, s.ctx->FINDS, code);
  return kStoreFailed;
}

int photo_store_failed(PhotoStation& s, const char* command, StoreCode code, std::FILE* err) {
  const std::string words = s.photos->take_fault();
  print_messagef(err, "digtally %s: the photos: %s%s%s", command, store_error_text(code).c_str(),
                 words.empty() ? "" : ": ", words.c_str());
  return kStoreFailed;
}

// Empty unless both coordinates are known; 51.5 and -0.12 give "51.500000, -0.120000".
std::string position_text(const PhotoInfo& p) {
  if (!p.latitude || !p.longitude) return "";
  char b[64];
  std::snprintf(b, sizeof b, "%.6f, %.6f", *p.latitude, *p.longitude);
  return b;
}

}  // namespace

namespace {

// The new list: the find's own, then each file's photo (its bytes committed first, so a
// reference never names a photo that is not there) unless the find has it already.
struct Appended {
  // The whole list to be written, the find's earlier photos first.
  std::vector<PhotoRef> after;
  // Points into the caller's files, which must stay in place while this is used.
  std::vector<std::pair<const PhotoFile*, std::int64_t>> added;
};
StoreCode append_files(PhotoStation& s, std::int64_t recno, const std::vector<PhotoFile>& files,
                       const std::string& caption, const std::vector<PhotoRef>& before, Appended& out,
                       std::FILE* said) {
  out = {before, {}};
  std::set<std::int64_t> have;
  for (const PhotoRef& r : before) have.insert(r.photo);
  for (const PhotoFile& f : files) {
    std::int64_t id = 0;
    if (StoreCode code = s.photos->add(f.info, f.bytes, f.thumbnail, id); code != kOk) return code;
    // The set starts with the find's own photos and grows with each file, so a photo given twice
    // in one command is caught too. If the find holds 7 and add gives 7, 9 and 9, the list becomes
    // 7, 9 and two files are reported as there already.
    if (!have.insert(id).second) {
      print_messagef(said, "find %lld has %s already", static_cast<long long>(recno), f.path.c_str());
      continue;
    }
    out.after.push_back({id, caption});
    out.added.emplace_back(&f, id);
  }
  return kOk;
}

}  // namespace

int attach_photos(PhotoStation& s, std::int64_t recno, const std::vector<PhotoFile>& files, const std::string& caption,
                  const char* command, std::FILE* out, std::FILE* err, std::size_t* added) {
  if (const int st = find_there(s, recno, command, err); st != kDone) return st;
  // The list is read, extended and written back only if it is still the one read. When another
  // station changed it in between, the pass starts again from the new list; a fourth such clash is
  // reported as a store failure.
  for (int attempt = 0;; ++attempt) {
    std::vector<PhotoRef> before;
    Appended a;
    StoreCode code = s.photos->refs(recno, before);
    if (code == kOk) code = append_files(s, recno, files, caption, before, a, out);
    if (code != kOk) return photo_store_failed(s, command, code, err);
    // Counted after duplicates have dropped out. The photos are stored by now, so a refusal here
    // holds back only the references.
    if (a.after.size() > static_cast<std::size_t>(kMaxPhotosPerFind)) {
      print_messagef(err, "digtally %s: find %lld would have %zu photos: %d at most", command,
                     static_cast<long long>(recno), a.after.size(), kMaxPhotosPerFind);
      return kRefused;
    }
    code = s.photos->replace_refs(recno, before, a.after);
    if (code == kPhotosChanged && attempt < 3) continue;  // another station's photo came first: on top of it
    if (code == kRecordNotFound) return find_there(s, -1, command, err);
    if (code != kOk) return photo_store_failed(s, command, code, err);
    if (added) {
      *added = a.added.size();
      return kDone;
    }
    // Numbers go on from the earlier list: with two photos there before, the first new one is
    // photo 3, its place in photo list.
    std::size_t n = before.size();
    for (const auto& [f, id] : a.added)
      print_messagef(out, "find %lld photo %zu: %s (%s, %d x %d%s%s)", static_cast<long long>(recno), ++n,
                     f->path.c_str(), f->info.format.c_str(), f->info.width, f->info.height,
                     f->info.taken.empty() ? "" : ", taken ", f->info.taken.c_str());
    return kDone;
  }
}

int photo_list(PhotoStation& s, std::int64_t recno, std::FILE* out, std::FILE* err) {
  // Asked first, so that an absent find is refused and not shown as one without photos.
  if (const int st = find_there(s, recno, "photo list", err); st != kDone) return st;
  std::vector<PhotoRef> refs;
  if (StoreCode code = s.photos->refs(recno, refs); code != kOk) return photo_store_failed(s, "photo list", code, err);
  if (refs.empty()) {
    print_messagef(out, "find %lld has no photos", static_cast<long long>(recno));
    return kDone;
  }
  // The widths here must match those of the row format below, or the columns no longer line up.
  print_messagef(out, "%2s  %-5s %-11s %9s  %-19s  %-22s  %s", "n", "type", "pixels", "bytes", "taken", "position",
                 "caption");
  int n = 0;
  for (const PhotoRef& r : refs) {
    PhotoInfo p;
    if (StoreCode code = s.photos->info(r.photo, p); code != kOk) return photo_store_failed(s, "photo list", code, err);
    const std::string px = std::to_string(p.width) + " x " + std::to_string(p.height);
    print_messagef(out, "%2d  %-5s %-11s %9lld  %-19s  %-22s  %s", ++n, p.format.c_str(), px.c_str(),
                   static_cast<long long>(p.size), p.taken.c_str(), position_text(p).c_str(), r.caption.c_str());
  }
  return kDone;
}

namespace {

// The whole text must be a number above zero: "12" passes, while "", "12a", "0" and "-3" are
// refused. errno is cleared first because strtoll sets it on overflow but does not reset it on
// success.
std::int64_t record_number(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != 0 || v <= 0)
    throw CLI::ValidationError("RECORD", "'" + text + "' is not a record number");
  return v;
}

}  // namespace

namespace {

// One set for all three subcommands: target belongs to export, files and caption to add, and
// record to add and list.
struct PhotoArgs {
  std::string record, caption;
  std::vector<std::string> files, target;
  bool all = false, keep_gps = false;
};

void check_caption(const std::string& caption) {
  std::size_t chars = 0;
  // Counts characters, not bytes: i moves on by the length of the sequence and chars by one, so an
  // "é" of two bytes counts once. Malformed UTF-8 and control characters such as tab or newline
  // are refused.
  for (std::size_t i = 0; i < caption.size(); ++chars) {
    char32_t u = 0;
    const std::size_t n = utf8_sequence(caption, i, u);
    if (n == 0 || u < 0x20) throw CLI::ValidationError("--caption", "holds a character that is not text");
    i += n;
  }
  if (chars > static_cast<std::size_t>(kPhotoCaptionWidth))
    throw CLI::ValidationError("--caption", "longer than 40 characters");
}

enum class PhotoAction { Add, List, Export };

int run_photo(PhotoAction act, const PhotoArgs& a, const Streams& io) {
  const char* command = act == PhotoAction::Add    ? "photo add"
                        : act == PhotoAction::List ? "photo list"
                                                   : "photo export";
  // Stays 0 for an export with --all, which PhotoExport takes as every find.
  std::int64_t recno = 0;
  try {
    if (act != PhotoAction::Export || !a.all)
      recno = record_number(act == PhotoAction::Export ? a.target.front() : a.record);
  } catch (const CLI::ValidationError& e) {
    print_messagef(io.err, "digtally %s: %s", command, e.what());
    return kUsage;
  }
  PhotoStation s;
  if (act == PhotoAction::Add) {
    std::vector<PhotoFile> files(a.files.size());
    // Every file is checked before any is stored: a refused one leaves nothing added.
    for (std::size_t i = 0; i < files.size(); ++i)
      if (!read_photo_file(a.files[i], command, files[i], io.err)) return kRefused;
    if (const int st = open_photo_station(io, command, s); st != kDone) return st;
    return attach_photos(s, recno, files, a.caption, command, io.out, io.err);
  }
  if (const int st = open_photo_station(io, command, s); st != kDone) return st;
  if (act == PhotoAction::List) return photo_list(s, recno, io.out, io.err);
  // The directory is the last target in both forms, alone with --all or after the record number.
  return photo_export(s, {recno, a.target.back(), a.keep_gps}, io.out, io.err);
}

}  // namespace

Action define_photo(CLI::App& sub, const Streams& io) {
  auto a = std::make_shared<PhotoArgs>();
  sub.require_subcommand(1, 1);
  sub.fallthrough();  // --dir after the action too
  CLI::App* add = sub.add_subcommand("add", "store photo files with a find, in the order given");
  add->add_option("record", a->record, "the find's record number")->required()->type_name("RECORD");
  add->add_option("files", a->files, "JPEG, PNG, WebP or HEIC files")->required()->type_name("FILE...");
  add->add_option("--caption", a->caption, "a caption for each (40 characters at most)")->type_name("TEXT");
  add->callback([a] { check_caption(a->caption); });
  CLI::App* list = sub.add_subcommand("list", "a find's photos in order, with their size, time and position");
  list->add_option("record", a->record, "the find's record number")->required()->type_name("RECORD");
  CLI::App* exp = sub.add_subcommand("export", "write a find's photos (or all) to files named by date, item and find");
  exp->add_option("target", a->target, "the find's record number and the directory, or with --all the directory")
      ->required()
      ->expected(1, 2)
      ->type_name("RECORD DIR");
  exp->add_flag("--all", a->all, "the photos of every find");
  exp->add_flag("--keep-gps", a->keep_gps, "keep the position the camera wrote into the photo");
  // The parser allows one or two values; which count is right depends on --all, known only once
  // parsing is done.
  exp->callback([a] {
    if (a->target.size() != (a->all ? 1u : 2u))
      throw CLI::ValidationError("export", a->all ? "takes the directory alone with --all" : "takes RECORD and DIR");
  });
  // The action runs after this function has returned, so it shares ownership of the arguments. The
  // subcommand pointers belong to sub, which must outlive it.
  return [a, io, add, list] {
    // Exactly one subcommand is required, so neither add nor list means export.
    const PhotoAction act = add->parsed() ? PhotoAction::Add : list->parsed() ? PhotoAction::List : PhotoAction::Export;
    return run_photo(act, *a, io);
  };
}

}  // namespace dt::cli
