/*
 * Holds a station's last error, supplies working defaults for the wait hooks and picks the storage
 * engine from the environment. A failure comes in through fail(), which sets code, file and cause
 * together and logs what is not an expected answer. cause() trusts the kept cause only while its
 * code equals code_, so a code set later on its own hides the older cause.
 */
#include "runtime/store/store.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "runtime/store/record_file.h"

namespace dt {

namespace {
WaitHooks default_hooks() {
  WaitHooks h;
  // Asked on every record a pass steps: the kernel's tick, read without a system call.
  h.now = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // Seconds and nanoseconds become one number: 12 s and 500000000 ns give 12.5.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  h.sleep = [](double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
    // A plain sleep has no keyboard to watch, so it never reports an interruption.
    return false;
  };
  h.observer = [](bool) {};
  h.write_observer = [](bool, const std::string&) {};
  return h;
}
}  // namespace

Store::Store(std::filesystem::path dir, std::unique_ptr<Backend> backend)
    : dir_(std::move(dir)),
      backend_(std::move(backend)),
      hooks_(default_hooks()),
      history_(history_config_from_env()) {}

// Falls back to the directory as it was given when no absolute path can be made. The path is
// tidied as text only, so links in it are not resolved.
std::string Store::shown_directory() const {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(dir_, ec);
  return (ec ? dir_ : abs.lexically_normal()).string();
}

void Store::fail(StoreCause cause) {
  code_ = cause.code;
  file_ = cause.file;
  // Not faults: the answers the procedures test for (nothing there, a key taken, a record
  // held, a wait the user ended, a file the start-up makes or rebuilds).
  switch (cause.code) {
    case kFileNotFound:
    case kRecordNotAvailable:
    case kRecordNotFound:
    case kDuplicateKey:
    case kRecordHeld:
    case kKeyFileRebuild:  // the opening rebuilds the keys
    case kWaitInterrupted: break;
    default: record_fault(cause, history_.station + "/" + history_.run, shown_directory());
  }
  // Moved last, because the switch and record_fault above still read `cause`.
  cause_ = std::move(cause);
}

// Ending a pass may set an error code of its own; the one from before is put back so the caller
// can still report it.
void Store::end_reads() {
  const int code = code_;
  for (RecordFile* f : files_) f->end_pass();
  code_ = code;
}

std::unique_ptr<Backend> make_backend_from_env() {
  // A variable that is set but empty counts as unset and gives SQLite.
  const char* db = std::getenv("DIGTALLY_DATABASE");
  if (db && *db) return make_pg_backend(db);
  return make_sqlite_backend();
}

std::string conninfo_for_display(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (err) PQfreemem(err);
  // Text that does not parse cannot be split into options to leave the password out, so none of it
  // is shown.
  if (!opts) return "(database)";
  std::string out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val || std::strcmp(o->keyword, "password") == 0) continue;
    if (!out.empty()) out += ' ';
    out += std::string(o->keyword) + "=";
    const std::string v = o->val;
    // A value with a space, quote or backslash is quoted as libpq expects: my db becomes 'my db',
    // and a quote or backslash inside gets a backslash before it.
    const bool plain = !v.empty() && v.find_first_of(" '\\") == std::string::npos;
    if (plain) out += v;
    else {
      out += '\'';
      for (char c : v) out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
      out += '\'';
    }
  }
  PQconninfoFree(opts);
  return out;
}

// Hooks left empty take the default, so a wait can call each of them without testing it first.
void Store::set_wait_hooks(WaitHooks hooks) {
  const WaitHooks d = default_hooks();
  if (!hooks.now) hooks.now = d.now;
  if (!hooks.sleep) hooks.sleep = d.sleep;
  if (!hooks.observer) hooks.observer = d.observer;
  if (!hooks.write_observer) hooks.write_observer = d.write_observer;
  hooks_ = std::move(hooks);
}

}  // namespace dt
