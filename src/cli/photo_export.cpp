// `photo export`: each photo as a file named by the find's date, item, record number and its
// place, its position left out unless asked to keep it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/photo_command.h"
#include "cli/station.h"
#include "runtime/image/exif.h"
#include "runtime/image/image.h"
#include "runtime/value/cp437.h"
#include "runtime/value/date.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

// The item as a part of a file name: letters and digits, anything else one '-'.
std::string name_part(const std::string& cp437) {
  std::string out;
  for (char c : cp437_to_utf8(cp437)) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 && u < 0x80) out += c;
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "find" : out;
}

std::string date_part(std::int32_t day) {
  if (day <= 0) return "0000-00-00";
  const CivilDate d = civil_from_day(day);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
  return b;
}

// Written beside its name and renamed into place, so a reader never sees half a photo.
bool write_file(const std::string& path, const std::string& bytes, std::string& why) {
  const std::string tmp = path + ".part";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  if (!ok) why = std::strerror(errno != 0 ? errno : EIO);
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) why = std::strerror(errno);
  ::unlink(tmp.c_str());
  return false;
}

// The bytes that leave: a JPEG as it is but for its GPS entries; another format that has a
// position as a PNG without metadata (lossless); anything else as it is.
bool outgoing(const PhotoInfo& p, std::string& bytes, bool keep_gps, std::string& ext, std::string& why) {
  ext = p.format == "jpeg" ? "jpg" : p.format;
  if (keep_gps) return true;
  if (p.format == "jpeg") {
    std::string out;
    if (!jpeg_without_gps(bytes, out)) {
      why = "its EXIF block cannot be read to take the position out";
      return false;
    }
    bytes = std::move(out);
    return true;
  }
  if (!p.latitude) return true;
  std::string png;
  if (!png_without_metadata(bytes, png, why)) return false;
  bytes = std::move(png);
  ext = "png";
  return true;
}

}  // namespace

int photo_export(PhotoStation& s, const PhotoExport& e, std::FILE* out, std::FILE* err) {
  const char* command = "photo export";
  struct stat st {};
  if (::stat(e.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    print_messagef(err, "digtally %s: %s: not a directory", command, e.dir.c_str());
    return kRefused;
  }
  std::vector<PlacedRef> refs;
  StoreCode code = kOk;
  if (e.recno > 0) {
    s.ctx->FINDS.get(static_cast<long>(e.recno));
    if (s.ctx->store.errorcode() != kOk) {
      print_messagef(err, "digtally %s: there is no find %lld", command, static_cast<long long>(e.recno));
      return kRefused;
    }
    std::vector<PhotoRef> mine;
    code = s.photos->refs(e.recno, mine);
    for (std::size_t i = 0; i < mine.size(); ++i) refs.push_back({e.recno, static_cast<int>(i + 1), mine[i]});
  } else {
    code = s.photos->all_refs(refs);
  }
  int written = 0;
  for (const PlacedRef& r : refs) {
    PhotoInfo p;
    std::string bytes, ext, why;
    if (code == kOk) code = s.photos->info(r.ref.photo, p);
    if (code == kOk) code = s.photos->original(r.ref.photo, bytes);
    if (code != kOk) break;
    s.ctx->FINDS.get(static_cast<long>(r.recno));
    if (s.ctx->store.errorcode() != kOk) continue;  // deleted since: its references go with it
    if (!outgoing(p, bytes, e.keep_gps, ext, why)) {
      print_messagef(err, "digtally %s: find %lld photo %d: %s", command, static_cast<long long>(r.recno), r.n,
                     why.c_str());
      return kRefused;
    }
    const std::string name = date_part(s.ctx->FIN.DATE) + "_" + name_part(s.ctx->FIN.FIND.trimmed()) + "_" +
                             std::to_string(r.recno) + "_" + std::to_string(r.n) + "." + ext;
    const std::string path = e.dir + "/" + name;
    if (!write_file(path, bytes, why)) {
      print_messagef(err, "digtally %s: %s: %s", command, path.c_str(), why.c_str());
      return kStoreFailed;
    }
    print_messagef(out, "%s", name.c_str());
    ++written;
  }
  if (code != kOk) {
    const std::string words = s.photos->take_fault();
    print_messagef(err, "digtally %s: the photos: %s%s%s", command, store_error_text(code).c_str(),
                   words.empty() ? "" : ": ", words.c_str());
    return kStoreFailed;
  }
  print_messagef(out, "%d %s written to %s", written, written == 1 ? "photo" : "photos", e.dir.c_str());
  return kDone;
}

}  // namespace dt::cli
