#pragma once
// GPX 1.0 and 1.1 files read a block at a time with expat: waypoints, and track points when
// asked. Entity declarations stop the file (no expansion, nothing fetched), the size has a
// limit, and every fault names its line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dt::geo {

struct GpxPoint {
  std::string name;
  std::string time;  // UTC, "2024-05-01T10:11:12Z"; empty when the file gives none
  double lat = 0, lon = 0;
  std::optional<double> elevation;
  std::string comment;  // <cmt>, else <desc>
  bool track = false;   // a <trkpt>, not a <wpt>
};

struct GpxOptions {
  bool tracks = false;                    // track points as well as waypoints
  std::uint64_t max_bytes = 64ull << 20;  // a larger file is refused
};

struct GpxResult {
  std::vector<GpxPoint> points;
  std::string error;  // "line 12: ..." when the file is refused; points then stay empty
};

class GpxReader {
 public:
  explicit GpxReader(GpxOptions options = {});
  ~GpxReader();
  GpxReader(const GpxReader&) = delete;
  GpxReader& operator=(const GpxReader&) = delete;

  // false once the file is refused (then error() says why).
  bool feed(const char* data, std::size_t size);
  // The end of the file: the last checks, then the points or the error.
  GpxResult finish();

  struct State;

 private:
  std::unique_ptr<State> s_;
};

GpxResult read_gpx(const std::string& bytes, GpxOptions options = {});
// The file at path ("-": standard input), read by blocks; an unreadable file gives its
// system error.
GpxResult read_gpx_file(const std::string& path, GpxOptions options = {});

}  // namespace dt::geo
