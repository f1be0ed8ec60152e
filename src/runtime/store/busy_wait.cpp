#include "runtime/store/busy_wait.h"

#include <chrono>
#include <thread>

#include "runtime/store/store.h"

namespace dt {

namespace {
// Another station's ordinary write keeps the file for milliseconds: no notice for that.
constexpr double kQuietSeconds = 0.5;
constexpr double kStepSeconds = 0.05;
constexpr double kBriefSeconds = 0.2;
}  // namespace

bool BusyWait::pause() {
  if (brief_) return brief_pause();
  const WaitHooks& hooks = store_->wait_hooks();
  const double now = hooks.now();
  if (!started_) {
    started_ = true;
    start_ = now;
    gave_up_ = kOk;
  }
  const double waited = now - start_;
  const std::optional<double> limit = store_->hold_wait();
  if (limit && waited >= *limit) {
    gave_up_ = kFileBusy;
    return false;
  }
  if (!shown_ && waited >= kQuietSeconds) {
    shown_ = true;
    hooks.write_observer(true, file_);
  }
  if (hooks.sleep(kStepSeconds)) {
    gave_up_ = kWaitInterrupted;
    return false;
  }
  return true;
}

// Off the hooks: the keys typed meanwhile stay for the screen that reads them next.
bool BusyWait::brief_pause() {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (!started_) {
    started_ = true;
    start_ = now;
    gave_up_ = kOk;
  }
  if (now - start_ >= kBriefSeconds) {
    gave_up_ = kFileBusy;
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

StoreCode BusyWait::finish(StoreCode code) {
  if (shown_) store_->wait_hooks().write_observer(false, file_);
  if (code == kFileBusy && gave_up_ != kOk) code = gave_up_;
  shown_ = started_ = false;
  gave_up_ = kOk;
  return code;
}

int BusyWait::sqlite_handler(void* wait, int count) {
  if (BusyWait* w = *static_cast<BusyWait**>(wait)) return w->pause() ? 1 : 0;
  constexpr int kMillis = 10, kTries = 500;
  if (count >= kTries) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kMillis));
  return 1;
}

}  // namespace dt
