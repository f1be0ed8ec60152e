#pragma once
// Which PostgreSQL server the tests use: the one DIGTALLY_TEST_PG names, else the throw-away
// cluster the test run started (tools/pg-test-cluster, its conninfo in the build directory),
// else libpq's own defaults. A server that was named or started must answer: its tests fail
// rather than skip, as they do everywhere when DIGTALLY_TEST_PG_REQUIRED is set.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace dt::testing {

inline std::string pg_state_file(const char* name) { return std::string(DIGTALLY_BUILD_DIR) + "/pg/" + name; }

inline std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The named or started server's conninfo; none: libpq's defaults may still find one.
inline std::optional<std::string> pg_server() {
  if (const char* v = std::getenv("DIGTALLY_TEST_PG")) return std::string(v);
  std::string started = read_first_line(pg_state_file("conninfo"));
  if (!started.empty()) return started;
  return std::nullopt;
}

// A server the tests must reach: one was named or started, or the run asks for every test.
inline bool pg_server_required() { return pg_server() || std::getenv("DIGTALLY_TEST_PG_REQUIRED") != nullptr; }

// Why there is no server, for the skip message.
inline std::string pg_server_missing() {
  std::string why = read_first_line(pg_state_file("missing"));
  if (why.empty()) why = "no PostgreSQL server: ctest starts one (tools/pg-test-cluster), or set DIGTALLY_TEST_PG";
  return why;
}

}  // namespace dt::testing

// For a test that needs the server itself, not the engine parameter.
#define DT_NEED_PG_SERVER()                                                                     \
  if (!::dt::testing::pg_server()) {                                                            \
    if (std::getenv("DIGTALLY_TEST_PG_REQUIRED")) FAIL() << ::dt::testing::pg_server_missing(); \
    GTEST_SKIP() << ::dt::testing::pg_server_missing();                                         \
  }
