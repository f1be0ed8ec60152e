// Photos: adding a 12-megapixel phone JPEG (thumbnail included) against vipsthumbnail on the
// same file; backup copying PHOTOS.DAT against cp; the finds' cursor steps with and without
// 100,000 photos stored (they never read PHOTOS.DAT).
//
//   digtally_photo_bench [DIR]   (default DIR $DIGTALLY_BENCH_CACHE or /tmp/digtally-bench)
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_files.h"
#include "cli/photo_command.h"
#include "data/layouts.h"
#include "runtime/image/image.h"
#include "runtime/store/file_backup.h"
#include "runtime/store/photo_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock never steps back, so a change of the system's time during a run can't bend a
// measurement.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A phone-like 4000 x 3000 JPEG: smooth shapes with grain, so it compresses as photos do.
std::string phone_jpeg(int seed) {
  // These calls only chain operations: libvips computes the pixels when the JPEG save asks for
  // them. The same seed gives the same picture on every call.
  VipsImage *noise = nullptr, *blur = nullptr, *grain = nullptr, *sum = nullptr, *rgb = nullptr, *u8 = nullptr;
  // The grain below takes seed + 100, so with seeds 1 to 5 it draws on 101 to 105 and never
  // repeats the field that makes the shapes.
  vips_gaussnoise(&noise, 4000, 3000, "sigma", 60.0, "mean", 128.0, "seed", seed, nullptr);
  // Blurring turns the noise into soft shapes. The grain has to be added after this step, or the
  // blur would smooth it away too.
  vips_gaussblur(noise, &blur, 6.0, nullptr);
  vips_gaussnoise(&grain, 4000, 3000, "sigma", 9.0, "mean", 0.0, "seed", seed + 100, nullptr);
  vips_add(blur, grain, &sum, nullptr);
  // One band used three times gives equal red, green and blue: a grey picture, but a three-band
  // JPEG to decode.
  VipsImage* bands[3] = {sum, sum, sum};
  vips_bandjoin(bands, &rgb, 3, nullptr);
  // The sum is in floating point and can leave 0 to 255. The cast clips it to the 8 bits a JPEG
  // holds.
  vips_cast_uchar(rgb, &u8, nullptr);
  void* buf = nullptr;
  std::size_t len = 0;
  // The buffer is allocated by libvips and belongs to the caller, hence the copy into a string and
  // the g_free.
  vips_jpegsave_buffer(u8, &buf, &len, "Q", 90, nullptr);
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  for (VipsImage* i : {noise, blur, grain, sum, rgb, u8}) g_object_unref(i);
  return out;
}

// The time includes starting the shell and the program. A command that fails ends the whole
// benchmark, so a missing tool can't pass for a fast one.
double run_ms(const std::string& cmd) {
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return ms_since(t0);
}

void adding(const fs::path& work) {
  std::printf("== adding a 12 MP JPEG (best of 5) ==\n");
  const fs::path data = work / "add";
  // Photos left by an earlier run would otherwise be in the store before the first round.
  fs::remove_all(data);
  fs::create_directories(data);
  {
    // The block destroys this context before the loop opens the same directory through a photo
    // station.
    dt::AppContext c;
    c.store.set_directory(data);
    c.FINDS.create();
    c.FINDS.share();
    c.FIN.DATE = 80000;
    c.FINDS.add();
  }
  // Each best time starts far above any real one, so the first round always replaces it.
  double take = 1e300, add = 1e300, vt = 1e300;
  std::size_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    // A new seed each round gives different bytes, so no round adds a picture an earlier one has
    // stored. Making the JPEG stays outside the timings.
    const std::string jpeg = phone_jpeg(i + 1);
    bytes = jpeg.size();
    const fs::path file = work / ("phone" + std::to_string(i) + ".jpg");
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // read back below.
    std::ofstream(file, std::ios::binary) << jpeg;
    auto t0 = Clock::now();
    dt::TakenImage t;
    std::string why;
    if (!dt::take_image(jpeg, t, why)) std::fprintf(stderr, "refused: %s\n", why.c_str());
    take = std::min(take, ms_since(t0));
    // The whole add as `photo add` does it: read, check, thumbnail, bytes stored, reference.
    t0 = Clock::now();
    // Opening the station is inside the timing, because a command run once pays for it too.
    dt::cli::PhotoStation s;
    dt::cli::Streams io{stdout, stderr};
    *io.dir = data;
    dt::cli::PhotoFile f;
    // Takes what attach_photos prints, which would otherwise land among the results.
    std::FILE* quiet = std::tmpfile();
    // The order matters: the station is opened, then the file read, then the photo attached, and
    // the first step to fail skips the rest and ends the run.
    if (dt::cli::open_photo_station(io, "bench", s) != 0 || !dt::cli::read_photo_file(file, "bench", f, stderr) ||
        dt::cli::attach_photos(s, 1, {f}, "", "bench", quiet, stderr) != 0)
      std::exit(1);
    std::fclose(quiet);
    add = std::min(add, ms_since(t0));
    // vipsthumbnail replaces %s with the input's base name, so phone0.jpg becomes vt_phone0.jpg.
    vt = std::min(vt, run_ms("vipsthumbnail " + bench::shell_quoted(file) + " --size 320 -o " +
                             bench::shell_quoted((work / "vt_%s.jpg").string())));
  }
  std::printf("JPEG of %.1f MB, 4000 x 3000\n", bytes / 1e6);
  std::printf("%-44s %8.1f ms\n", "take_image (probe, thumbnail, SHA-256)", take);
  std::printf("%-44s %8.1f ms   (limit 300 ms)\n", "photo add, whole (read, store, reference)", add);
  std::printf("%-44s %8.1f ms   (a process of its own)\n", "vipsthumbnail --size 320", vt);
  std::printf("%-44s %8.2fx\n", "photo add / vipsthumbnail", add / vt);
}

void backing_up(const fs::path& work) {
  std::printf("\n== backup of PHOTOS.DAT (60 photos of 4 MB) ==\n");
  const fs::path data = work / "backup";
  fs::remove_all(data);
  fs::create_directories(data);
  sqlite3* db = nullptr;
  sqlite3_open((data / "PHOTOS.DAT").c_str(), &db);
  bench::exec(db, "PRAGMA journal_mode=WAL");
  bench::exec(db, "CREATE TABLE photo (id INTEGER PRIMARY KEY, bytes BLOB)");
  // One transaction for all 60 rows spares a commit for each.
  bench::exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO photo (bytes) VALUES (?1)", -1, &st, nullptr);
  std::mt19937_64 rng(7);
  // 4 << 20 is 4,194,304 bytes, a multiple of 8, so the 8-byte steps below fill the blob to its
  // last byte.
  std::string blob(4 << 20, '\0');
  for (int i = 0; i < 60; ++i) {
    for (std::size_t k = 0; k + 8 <= blob.size(); k += 8) {
      const std::uint64_t v = rng();
      std::memcpy(&blob[k], &v, 8);
    }
    // SQLITE_STATIC lets SQLite read the blob in place without a copy. That holds because the blob
    // changes only after the step and reset are done.
    sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  bench::exec(db, "COMMIT");
  // Moves what is still in the write-ahead log into PHOTOS.DAT, so that the size taken below and
  // cp both see all 60 photos in the one file. It has to follow the COMMIT.
  bench::exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
  const double mb = static_cast<double>(fs::file_size(data / "PHOTOS.DAT")) / 1e6;
  double ours = 1e300, cp = 1e300;
  for (int i = 0; i < 3; ++i) {
    const fs::path to = work / "backup-out";
    fs::remove_all(to);
    fs::create_directories(to);
    const dt::FileDef* files[] = {&dt::PHOTOS_DAT};
    auto t0 = Clock::now();
    const dt::FileBackupResult r = dt::backup_sqlite_files(data, to, files);
    ours = std::min(ours, ms_since(t0));
    if (r.code != dt::kOk) std::exit(1);
    // Removes the backup just made, so cp also creates a new file instead of overwriting one.
    fs::remove(to / "PHOTOS.DAT");
    // The sync makes cp wait for the disk as the backup does; without it cp could finish with the
    // data still in memory.
    cp = std::min(cp, run_ms("cp " + bench::shell_quoted(data / "PHOTOS.DAT") + " " + bench::shell_quoted(to) +
                             " && sync " + bench::shell_quoted(to / "PHOTOS.DAT")));
  }
  // Megabytes over milliseconds, times 1000: 252 MB in 500 ms prints as 504 MB/s.
  std::printf("%-44s %8.0f MB/s\n", "backup (copy, page check, sync)", mb / ours * 1e3);
  std::printf("%-44s %8.0f MB/s\n", "cp and sync", mb / cp * 1e3);
  std::printf("%-44s %8.2fx\n", "backup / cp (time)", ours / cp);
}

// The finds' cursor through a page and back, the steps every browse key takes.
double page_steps(const fs::path& dir) {
  dt::AppContext c;
  c.store.set_directory(dir);
  c.FINDS.share();
  // The directory is set and the file shared before this point, so only cursor work is timed.
  return bench::time_ns(20, [&] {
    c.FINDS.set(dt::FIN_BY_DATE);
    for (int i = 0; i < 20; ++i) c.FINDS.next();
    c.FINDS.set(dt::FIN_BY_LOCATION);
    for (int i = 0; i < 20; ++i) c.FINDS.previous();
    c.FINDS.end_pass();
  });
}

void browsing(const fs::path& root, const fs::path& work) {
  std::printf("\n== the finds' page steps on 100,000 finds, without and with 100,000 photos ==\n");
  // These files are kept in the cache for other runs, so the photo references go into a copy.
  const fs::path plain = bench::user_files(root, 100000);
  const fs::path with = work / "with-photos";
  fs::remove_all(with);
  fs::create_directories(with);
  for (const char* f : {"FINDS.DAT", "NAME.DAT", "LOCATION.DAT", "ITEM.DAT", "DETECTOR.DAT", "DEPTH.DAT"})
    fs::copy_file(plain / f, with / f);
  {
    auto photos = dt::make_sqlite_photo_store(with, "bench");
    dt::PhotoInfo p{0, "", 100, 4, 3, "2026-10-03 10:00:00", 51.5, -0.1, "jpeg"};
    std::int64_t id = 0;
    (void)photos->add({0, "seed", 1, 1, 1, "", {}, {}, "jpeg"}, "x", "x", id);  // makes the tables
  }
  sqlite3* db = nullptr;
  sqlite3_open((with / "PHOTOS.DAT").c_str(), &db);
  bench::exec(db, "BEGIN");
  // Counts from 2 to 100001, which makes 100,000 rows and leaves id 1 to the seeded photo. Each
  // row has its own sha256 text ('h2', 'h3') and 2,600 random bytes in its two blobs.
  bench::exec(db,
              "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 100001) INSERT INTO photo "
              "(id, sha256, size, width, height, taken, format, added, bytes, thumbnail) SELECT i, 'h' || i, 2000, 40, "
              "30, '', 'jpeg', '', randomblob(2000), randomblob(600) FROM n");
  bench::exec(db, "COMMIT");
  sqlite3_close(db);
  sqlite3_open((with / "FINDS.DAT").c_str(), &db);
  bench::exec(db, "BEGIN");
  // Each find refers to the photo one above its own number: find 1 to photo 2, find 100000 to
  // photo 100001.
  bench::exec(db,
              "INSERT INTO photo_ref (recno, n, photo, caption) SELECT recno, 1, recno + 1, 'obverse' FROM \"FIN\" "
              "LIMIT 100000");
  bench::exec(db, "COMMIT");
  sqlite3_close(db);
  const double a = page_steps(plain), b = page_steps(with);
  std::printf("%-44s %10s\n", "20 NEXT + 20 PREVIOUS, no photos", bench::show_ns(a, 1).c_str());
  std::printf("%-44s %10s\n", "the same, 100,000 photos stored", bench::show_ns(b, 1).c_str());
  // A ratio near 1 means that stored photos don't slow browsing.
  std::printf("%-44s %8.2fx\n", "with / without", b / a);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = bench::cache_root(argc, argv);
  const fs::path work = root / "photos";
  fs::create_directories(work);
  adding(work);
  backing_up(work);
  browsing(root, work);
  return 0;
}
