// Runs a fuzz target without libFuzzer, under any compiler's sanitizers: replays the seeds
// and kept inputs, then a bounded stream of inputs mutated from them with a fixed seed, so a
// run is repeatable. An input that crashes is written to the current directory first.
//
//   digtally_fuzz TARGET [--runs N] [--seed S] [--max-len L] [PATH...]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The
// check is nested because a preprocessor without __has_feature could not parse the inner line.
#define DT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(DT_ASAN)
#include <sanitizer/common_interface_defs.h>
#define DT_HAVE_SANITIZER 1
#endif

#include "targets.h"

namespace {

// The input now running, or null when there is nothing to save. It points at a string that main
// owns, which must stay alive and unchanged while the target runs.
const std::string* g_current = nullptr;
char g_crash_path[4096];

// Called from a signal handler or from the sanitizer as the process dies, so it keeps to plain
// system calls, without allocation or stdio. Clearing g_current at the end keeps a second call,
// such as a signal after the sanitizer's callback, from writing the file again.
void dump_current() {
  if (!g_current) return;
  const int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, g_current->data(), g_current->size());
    ::close(fd);
    static const char msg[] = "\ncrashing input written to ";
    (void)!::write(2, msg, sizeof msg - 1);
    (void)!::write(2, g_crash_path, std::strlen(g_crash_path));
    (void)!::write(2, "\n", 1);
  }
  g_current = nullptr;
}

// Putting the default action back before raising lets the process die of the same signal, so
// whoever started it still sees the crash.
void on_signal(int sig) {
  dump_current();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

constexpr unsigned char kInteresting[] = {0,   1,   0x7F, 0x80, 0xFF, ' ',  '-',  '.',
                                          '/', '$', ',',  '0',  '9',  '\n', 0x1B, '['};

// Applies one to eight random edits to its own copy of the input, so the corpus stays as loaded.
// The corpus must not be empty, since the splice indexes into it. The same generator state gives
// the same result.
std::string mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng, std::size_t max_len) {
  auto pick = [&](std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; };
  const int count = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < count; ++i) {
    switch (rng() % 7) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 2:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(kInteresting[pick(sizeof kInteresting)]);
        break;
      case 3: {
        const std::size_t at = pick(s.size() + 1);
        std::string ins(1 + pick(8), '\0');
        for (char& c : ins) c = static_cast<char>(rng() % 2 ? rng() : kInteresting[pick(sizeof kInteresting)]);
        s.insert(at, ins);
        break;
      }
      case 4:
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          // Removes at least one byte and stays inside the string: at 10 of 12 bytes, pick(2)
          // gives 0 or 1, so one or two bytes go.
          s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
        }
        break;
      case 5:
        if (!s.empty()) {  // repeat a piece
          const std::size_t at = pick(s.size());
          const std::size_t len = 1 + pick(std::min<std::size_t>(32, s.size() - at));
          // substr makes a copy first, so the insertion does not read from bytes it is moving.
          s.insert(pick(s.size() + 1), s.substr(at, len));
        }
        break;
      case 6: {  // splice with another input
        const std::string& o = corpus[pick(corpus.size())];
        s = s.substr(0, pick(s.size() + 1)) + o.substr(pick(o.size() + 1));
        break;
      }
    }
  }
  // Edits may grow the string past the limit in between; the cut comes once, at the end. Replayed
  // inputs are not cut.
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TARGET [--runs N] [--seed S] [--max-len L] [PATH...]\n", argv[0]);
    return 2;
  }
  const auto* target = dt::fuzz::find_target(argv[1]);
  if (!target) {
    std::fprintf(stderr, "no fuzz target '%s'\n", argv[1]);
    return 2;
  }
  long runs = 1000;
  unsigned long long seed = 1;
  std::size_t max_len = 4096;
  std::vector<std::string> corpus;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::atol(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--max-len" && i + 1 < argc) max_len = static_cast<std::size_t>(std::atol(argv[++i]));
    else if (std::filesystem::is_directory(a)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(a))
        if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
      // Directory iteration has no fixed order. Without the sort, the same seed could pick
      // different inputs on another machine.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) corpus.push_back(slurp(f));
    } else if (std::filesystem::is_regular_file(a)) {
      corpus.push_back(slurp(a));
    }  // a folder not made yet holds no inputs
  }
  // One empty input keeps the modulo by corpus.size() below from dividing by zero, and insertions
  // can grow it.
  if (corpus.empty()) corpus.emplace_back();
  // Built before the handlers are installed, so that no formatting is left to do during a crash.
  std::snprintf(g_crash_path, sizeof g_crash_path, "fuzz-crash-%s", argv[1]);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, on_signal);
#ifdef DT_HAVE_SANITIZER
  // A sanitizer report can end the process by exiting, without a signal that on_signal would
  // catch.
  __sanitizer_set_death_callback(dump_current);
#endif

  long execs = 0;
  for (const auto& in : corpus) {
    g_current = &in;
    target->run(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    ++execs;
  }
  const std::size_t replayed = corpus.size();
  std::mt19937_64 rng(seed);
  std::string in;
  for (long r = 0; r < runs; ++r) {
    in = mutate(corpus[static_cast<std::size_t>(rng() % corpus.size())], corpus, rng, max_len);
    g_current = &in;
    target->run(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    ++execs;
  }
  g_current = nullptr;
  // Reached when no run crashed, since a crash ends the process earlier; the zero is therefore
  // fixed text.
  std::printf("fuzz %s: %ld execs (%zu inputs replayed, %ld mutated, seed %llu), 0 crashes\n", argv[1], execs, replayed,
              runs, seed);
  return 0;
}
