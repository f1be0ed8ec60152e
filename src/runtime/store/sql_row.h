#pragma once
// What an engine's connection hands the shared SQL logic: bound values in, answered rows out.
// Each engine implements these in a few lines over its own library; every read and write
// (the row decode, the seeks, the totals, the history) is written once over them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/store/layout.h"

namespace dt {

class SqlFile;

// A bound value: a number, or a text the engine stores in its own form (code page 437 record
// text), or as it is (`raw`: UTF-8 from the environment), or NULL.
struct SqlValue {
  std::int64_t num = 0;
  const std::string* text = nullptr;
  bool raw = false;
  bool null = false;
};

// One answered row, column 0 first; valid until the statement moves on.
class SqlRow {
 public:
  virtual bool null(int col) const = 0;
  virtual std::int64_t num(int col) const = 0;
  virtual std::string_view text(int col) const = 0;  // the stored form; empty for NULL
  // Decodes the row into a record through the file's decode_row with the engine's own type.
  virtual void fetch(const SqlFile& file, Row& row, bool memo) const = 0;

 protected:
  SqlRow() = default;
  SqlRow(const SqlRow&) = default;
  SqlRow& operator=(const SqlRow&) = default;
  ~SqlRow() = default;
};

// A callable borrowed for one call: no allocation on the read path.
template <class F>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // NOLINT(google-explicit-constructor): passed as a lambda in place
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

using MakeSql = FunctionRef<std::string()>;
// Sees each answered row; false: no more rows are wanted.
using EachRow = FunctionRef<bool(const SqlRow&)>;

}  // namespace dt
