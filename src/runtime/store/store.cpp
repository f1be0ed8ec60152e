#include "runtime/store/store.h"

#include <chrono>

#include "runtime/store/record_file.h"
#include <thread>

namespace dt {

namespace {
WaitHooks default_hooks() {
  WaitHooks h;
  h.now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  h.sleep = [](double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
    return false;
  };
  h.observer = [](bool) {};
  return h;
}
}  // namespace

Store::Store(std::filesystem::path dir, std::unique_ptr<Backend> backend)
    : dir_(std::move(dir)), backend_(std::move(backend)), hooks_(default_hooks()) {}

std::string Store::shown_directory() const {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(dir_, ec);
  return (ec ? dir_ : abs.lexically_normal()).string();
}

void Store::end_reads() {
  const int code = code_;
  for (RecordFile* f : files_) f->end_pass();
  code_ = code;
}

void Store::set_wait_hooks(WaitHooks hooks) {
  const WaitHooks d = default_hooks();
  if (!hooks.now) hooks.now = d.now;
  if (!hooks.sleep) hooks.sleep = d.sleep;
  if (!hooks.observer) hooks.observer = d.observer;
  hooks_ = std::move(hooks);
}

}  // namespace dt
