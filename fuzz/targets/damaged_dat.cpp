// Opening and using a data file damaged behind the program's back: bytes overwritten,
// zeroed or cut off anywhere in a real file with records, memos and free slots. Every
// operation must end in a code with a text of its own, and a file the store refuses to open
// keeps its bytes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/app_context.h"
#include "scratch_dir.h"
#include "targets.h"

namespace dt::fuzz {

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& p, const std::string& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// The empty suffix removes the data file itself too, so nothing left by the previous input reaches
// the next one. Files that do not exist are simply passed over.
void remove_companions(const std::string& p) {
  for (const char* s : {"", "-wal", "-shm", ".LCK"}) ::unlink((p + s).c_str());
}

struct Base {
  std::string finds, name, depth;
};

// Three real files made once: finds with memos and freed slots, names, depths.
const Base& base() {
  // Built on the first call and kept for the life of the process; later inputs damage copies of
  // these bytes. The inner block matters: the context must be destroyed before the files are read
  // back.
  static const Base b = [] {
    const std::string dir = scratch_dir() + "/base";
    fs::create_directories(dir);
    Base out;
    {
      AppContext c;
      c.store.set_directory(dir);
      c.FINDS.create();
      c.FINDS.share();
      for (int i = 1; i <= 80; ++i) {
        c.FINDS.clear();
        c.FIN.DATE = 69035 + i * 7;
        c.FIN.LOCATION = i % 3 ? "Beach" : "Old farm";
        c.FIN.FIND = "Coin " + std::to_string(i);
        c.FIN.DETECTOR = i % 2 ? "Garrett" : "Fisher";
        c.FIN.DEPTH.set_scaled(i % 13);
        c.FIN.VALUE.set_scaled(i * 125);
        c.FIN.NOTES = "Found near the " + std::to_string(i) + "th fence post, worn but legible.";
        c.FINDS.add();
      }
      // Deleting after the last add leaves these slots free, as no later add can take them again.
      for (long r : {5L, 17L, 33L}) {
        c.FINDS.get(r);
        c.FINDS.del();
      }
      c.NAME.create();
      c.NAME.share();
      for (int i = 1; i <= 30; ++i) {
        c.NAME.clear();
        c.NAM.LNAME = "Digger" + std::to_string(i % 7);
        c.NAM.FNAME = "Pat";
        c.NAM.PHONE.set_scaled(5550000 + i);
        // Lengths run through 0, 40, 80, 120 and 160 characters, so empty and longer memos both
        // occur.
        c.NAM.COMMENTS = std::string(static_cast<std::size_t>(40 * (i % 5)), 'm');
        c.NAME.add();
      }
      c.DEPTH.create();
      c.DEPTH.share();
      for (int i = 1; i <= 12; ++i) {
        c.DEP.DEPTH.set_scaled(i);
        c.DEPTH.add();
      }
    }  // closing checkpoints everything into the main files
    out.finds = read_bytes(dir + "/FINDS.DAT");
    out.name = read_bytes(dir + "/NAME.DAT");
    out.depth = read_bytes(dir + "/DEPTH.DAT");
    // The codes of the calls above are not looked at, so this is where a failed setup shows up,
    // before damaged copies of it are tested.
    fuzz_check(out.finds.size() > 4096 && out.name.size() > 4096 && out.depth.size() > 1024, "base files made");
    return out;
  }();
  return b;
}

// Reads the input as a list of edits and applies them in turn. An edit takes at least its
// operation byte, so the loop ends with the input, or earlier when a cut leaves no bytes.
std::string damage(std::string bytes, Input& in) {
  while (!in.empty() && !bytes.empty()) {
    const std::uint8_t op = in.byte();
    const std::size_t n = bytes.size();
    switch (op % 4) {
      case 0: {  // overwrite a run anywhere
        const std::size_t at = in.u32() % n;
        const std::string_view with = in.take(1 + in.byte() % 32);
        // Both lengths are held to what is left, so the file keeps its size: ten bytes aimed three
        // before the end replace just those three.
        bytes.replace(at, std::min(with.size(), n - at), with.substr(0, n - at));
        break;
      }
      case 1:  // cut off
        // The remainder is below n, so this shortens the file by at least one byte, possibly to
        // nothing.
        bytes.resize(in.u32() % n);
        break;
      case 2: {  // zero a run
        const std::size_t at = in.u32() % n;
        const std::size_t len = std::min<std::size_t>(1 + in.u16() % 1024, n - at);
        bytes.replace(at, len, len, '\0');
        break;
      }
      case 3: {  // the file header and the first page's cell pointers
        // A place picked from the whole file would seldom fall this early, so these bytes get an
        // operation of their own. The minimum keeps the offset inside a file already cut below 120
        // bytes.
        const std::size_t at = in.byte() % std::min<std::size_t>(n, 120);
        bytes[at] = static_cast<char>(in.byte());
        break;
      }
    }
  }
  return bytes;
}

// Every code an operation leaves has a text of its own.
void known(const Store& s) {
  fuzz_check(s.errorcode() >= 0 && s.error() != "UNKNOWN ERROR", "every store code has its text");
}

// Expects f to be open and s to be the store it reports to. Reading comes first, along the keys
// and by number, then writing. The passes stop at the first nonzero code, and their fixed limits
// keep a damaged file from holding them in a long or endless walk.
void exercise(RecordFile& f, Store& s) {
  const FileDef& def = f.def();
  for (const KeyDef* k : def.keys) {
    f.set(*k);
    for (int i = 0; i < 40; ++i) {
      f.next();
      known(s);
      if (s.errorcode()) break;
    }
    f.set(*k);
    for (int i = 0; i < 10; ++i) {
      f.previous();
      known(s);
      if (s.errorcode()) break;
    }
    f.get(*k);
    known(s);
    f.set_at(*k);
    f.next();
    known(s);
  }
  f.set_by_number();
  for (int i = 0; i < 40; ++i) {
    f.next();
    known(s);
    if (s.errorcode()) break;
  }
  f.totals({});
  known(s);
  // The numbers reach different cases: 5 is among the records base() deletes from the finds, and
  // 40 lies beyond the 30 names and 12 depths. A record is put back only after it was read without
  // an error.
  for (long r : {1L, 2L, 5L, 40L}) {
    f.hold(0);
    f.get(r);
    known(s);
    if (s.errorcode() == 0) {
      f.put();
      known(s);
    }
  }
  f.add();
  known(s);
  if (s.errorcode() == 0) {
    f.del();
    known(s);
  }
  f.end_pass();
}

}  // namespace

// The first input byte chooses the file and the rest describes the damage. The damaged copy is
// opened shared, rebuilt if the store asks for that, and then either checked as refused or put to
// use.
void damaged_dat(const std::uint8_t* data, std::size_t size) {
  const Base& b = base();
  Input in(data, size);
  const std::uint8_t which = in.byte() % 3;
  const std::string dir = scratch_dir() + "/run";
  fs::create_directories(dir);
  AppContext c;
  c.store.set_directory(dir);
  RecordFile& f = which == 0 ? c.FINDS : which == 1 ? c.NAME : c.DEPTH;
  const std::string path = dir + "/" + f.name();
  // Must come before write_bytes, because it deletes the data file as well.
  remove_companions(path);
  const std::string damaged = damage(which == 0 ? b.finds : which == 1 ? b.name : b.depth, in);
  write_bytes(path, damaged);

  f.share();
  known(c.store);
  int code = c.store.errorcode();
  if (code == kKeyFileRebuild) {
    f.close();
    f.open();
    known(c.store);
    // Opening may report the same rebuild code again, which does not stop the build. Closing and
    // sharing afterwards makes the code below describe the file as rebuilt.
    if (c.store.errorcode() == 0 || c.store.errorcode() == kKeyFileRebuild) {
      f.build();
      known(c.store);
    }
    f.close();
    f.share();
    known(c.store);
    code = c.store.errorcode();
  }
  if (code != kOk && code != kKeyFileRebuild) {
    fuzz_check(!f.is_open(), "a refused file is not left open");
    fuzz_check(read_bytes(path) == damaged, "a file the store refuses keeps its bytes");
    // A refused file still occupies its name, so create must fail too and leave the bytes alone.
    f.create();
    fuzz_check(c.store.errorcode() != kOk, "creating over a file fails");
    fuzz_check(read_bytes(path) == damaged, "creating never replaces a file");
    return;
  }
  // A file that still asks for a rebuild is neither refused nor used, just closed.
  if (code == kOk) exercise(f, c.store);
  f.close();
}

}  // namespace dt::fuzz
