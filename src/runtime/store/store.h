#pragma once
// The record store of one workstation: its last error, the wait limit for held records,
// the hooks a wait polls through, and the storage engine.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/errors.h"
#include "runtime/store/fault_log.h"
#include "runtime/store/history.h"

namespace dt {

class RecordFile;

// How a wait for a record held elsewhere passes time. The screen layer wires these to its
// clock and keyboard; the defaults use the steady clock and a plain sleep.
struct WaitHooks {
  std::function<double()> now;                 // seconds, any fixed origin
  std::function<bool(double seconds)> sleep;   // returns true when the user interrupted (Ctrl+C)
  std::function<void(bool waiting)> observer;  // told when a wait starts (true) and ends (false)
  // The same for a wait for another station's write to `file` (busy_wait.h).
  std::function<void(bool waiting, const std::string& file)> write_observer;
};

class Store {
 public:
  explicit Store(std::filesystem::path dir = ".", std::unique_ptr<Backend> backend = make_sqlite_backend());

  int errorcode() const { return code_; }
  // The text of the last error, naming the file it concerns where the code says which.
  std::string error() const { return store_error_text(code_, file_, shown_directory(), true, cause().engine); }
  // The same for a message that names the file itself ("Cannot Open FINDS.DAT - Error: ...").
  std::string error_for_named_file() const {
    return store_error_text(code_, file_, shown_directory(), false, cause().engine);
  }
  // The last error with what was done and the engine's words, where the engine gave them.
  StoreCause cause() const {
    if (cause_.code == code_) return cause_;
    return StoreCause{code_, {}, file_, {}};
  }
  // The whole sentence of the last error and its cause, for a log or standard error.
  std::string error_with_cause() const { return describe_fault(cause(), shown_directory()); }
  void set_error(int code) { code_ = code; }
  void set_error(int code, std::string file) {
    code_ = code;
    file_ = std::move(file);
  }
  // A failure with its cause: kept for cause(), and logged (DIGTALLY_LOG, the commands'
  // standard error) unless it is one the program's own flow expects.
  void fail(StoreCause cause);

  // HOLD_WAIT: while set, a held read that waited this long clears the other station's hold.
  void set_hold_wait(std::optional<double> seconds) { hold_wait_ = seconds; }
  std::optional<double> hold_wait() const { return hold_wait_; }

  void set_wait_hooks(WaitHooks hooks);

  // Told how far a key rebuild of this station's files has come (percent).
  void set_build_progress(FileBackend::BuildProgress progress) { build_progress_ = std::move(progress); }
  const FileBackend::BuildProgress& build_progress() const { return build_progress_; }
  const WaitHooks& wait_hooks() const { return hooks_; }

  // Ends every sequential pass of this station's files: call before waiting for the user, so
  // no open read keeps an old view of the files.
  void end_reads();

  // Who this station is in the files' history and how much history they keep: taken from
  // the environment, read by each file when it opens.
  const HistoryConfig& history_config() const { return history_; }
  void set_history_config(HistoryConfig config) { history_ = std::move(config); }
  // Told of every write this station stores, with the history row it wrote.
  using WriteObserver = std::function<void(RecordFile&, const HistoryRow&)>;
  void set_write_observer(WriteObserver observer) { on_write_ = std::move(observer); }

  void set_directory(std::filesystem::path dir) { dir_ = std::move(dir); }
  const std::filesystem::path& directory() const { return dir_; }
  Backend& backend() { return *backend_; }
  // Swaps the engine; only before any file is opened (e.g. make_backend_from_env()).
  void set_backend(std::unique_ptr<Backend> backend) { backend_ = std::move(backend); }

 private:
  friend class RecordFile;
  std::string shown_directory() const;
  void attach(RecordFile* f) { files_.push_back(f); }
  void detach(RecordFile* f) { std::erase(files_, f); }

  std::vector<RecordFile*> files_;
  FileBackend::BuildProgress build_progress_;
  std::filesystem::path dir_;
  std::unique_ptr<Backend> backend_;
  int code_ = 0;
  std::string file_;  // the file the last code concerns
  StoreCause cause_;
  std::optional<double> hold_wait_;
  WaitHooks hooks_;
  HistoryConfig history_;
  WriteObserver on_write_;
};

}  // namespace dt
