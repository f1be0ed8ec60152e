#pragma once
// A shared library opened at the first call the program makes into it, not at start: each
// library linked the usual way is mapped and relocated (with all it pulls in) before main,
// and the printing and datum-shift libraries together cost a start more than its own work.
//
// DT_LAZY defines one entry of the library's C interface with the type from its header, so
// a signature that does not match the header does not compile. Without the library every
// entry answers with its fallback, which is the library's own answer to a failed call.
//
// May include: the C library only.
#include <dlfcn.h>

#include <string>

namespace dt {

class LazyLib {
 public:
  explicit LazyLib(const char* soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = ::dlerror();
      error_ = e ? e : std::string(soname) + ": cannot be loaded";
    }
  }
  void* symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace dt

#define DT_LAZY(lib, ret, name, params, args, fallback)                              \
  extern "C" ret name params {                                                       \
    static const auto fn = reinterpret_cast<decltype(&::name)>((lib).symbol(#name)); \
    if (!fn) return fallback;                                                        \
    return fn args;                                                                  \
  }
