#pragma once
// `digtally photo add RECORD FILE... [--caption TEXT]`, `photo list RECORD`, `photo export
// RECORD|--all DIR [--keep-gps]`: a find's photos from the shell.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "data/app_context.h"
#include "runtime/store/photo_store.h"

namespace dt::cli {

// A station on the finds with their photos, for the photo commands and import photos.
struct PhotoStation {
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<PhotoStore> photos;
};
// Opens the finds shared; on failure says why on err and returns the exit status (else 0).
int open_photo_station(const Streams& io, const char* command, PhotoStation& out);

// A file's photo read and taken in: what `photo add` and `import photos` store.
struct PhotoFile {
  std::string path;
  std::string bytes;
  PhotoInfo info;
  std::string thumbnail;
};
// Reads and checks the file; on refusal says "digtally COMMAND: FILE: reason" on err.
bool read_photo_file(const std::string& path, const char* command, PhotoFile& out, std::FILE* err);

// Stores the photos (bytes first) and then appends them to the find's references in one
// write; a photo the find has already is not added twice. Says what it did on out; given
// `added`, counts there the photos added instead of naming each.
int attach_photos(PhotoStation& s, std::int64_t recno, const std::vector<PhotoFile>& files, const std::string& caption,
                  const char* command, std::FILE* out, std::FILE* err, std::size_t* added = nullptr);

int photo_list(PhotoStation& s, std::int64_t recno, std::FILE* out, std::FILE* err);

struct PhotoExport {
  std::int64_t recno = 0;  // 0: every find's
  std::string dir;
  bool keep_gps = false;
};
int photo_export(PhotoStation& s, const PhotoExport& e, std::FILE* out, std::FILE* err);

// After `copy` (or a database's backup): the photos of `from` into `to`, each find's list
// renumbered to them. 0 done (or no photos), 1 failed.
int copy_photos(const std::string& from, const std::string& to, const char* command, std::FILE* out, std::FILE* err);

// The command's arguments and action for the command table.
Action define_photo(CLI::App& sub, const Streams& io);

}  // namespace dt::cli
