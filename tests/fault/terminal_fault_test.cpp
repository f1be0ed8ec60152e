// Signals that end the program while it is on a screen: SIGTERM, SIGHUP and SIGINT end it
// through the normal way out, a crash signal through the terminal's own handler. Either way
// the terminal is as it was before (line settings, main screen, cursor, keypad) and the data
// files open cleanly with every record in them.
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace dt::testing {
namespace {

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

std::string slurp(const std::string& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The program in a tmux pane, wrapped in a shell that notes the terminal settings before and
// after it and its exit status; the pane stays for inspection after the program ends.
class Pane {
 public:
  Pane(const std::string& dir, const std::string& tag)
      : dir_(dir), socket_("dt-fault-" + std::to_string(getpid()) + "-" + tag) {
    const std::string script = "stty -g > before; " + quote(DIGTALLY_BINARY) +
                               "; echo $? > status.tmp; stty -g > after; mv status.tmp status; exec sleep 600";
    tmux("new-session -d -x 80 -y 25 -c " + quote(dir) + " " +
         quote("env LANG=C.UTF-8 TERM=tmux-256color sh -c " + quote(script)));
  }
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string& args) const {
    return run("LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
  }
  std::string screen() const { return tmux("capture-pane -p"); }
  std::string flags() const {
    return tmux("display -p '#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag} #{mouse_any_flag}'");
  }
  void keys(const std::string& k) const { tmux("send-keys " + k); }

  template <class Cond>
  static bool wait(Cond cond, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The program: the shell's one child.
  pid_t program() const {
    const std::string shell = tmux("display -p '#{pane_pid}'");
    const long sh = std::atol(shell.c_str());
    const std::string kids = slurp("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children");
    return static_cast<pid_t>(std::atol(kids.c_str()));
  }

  std::optional<int> status() const {
    if (!wait([&] { return std::filesystem::exists(dir_ + "/status"); })) return std::nullopt;
    return std::atoi(slurp(dir_ + "/status").c_str());
  }
  std::string before() const { return slurp(dir_ + "/before"); }
  std::string after() const { return slurp(dir_ + "/after"); }

 private:
  std::string dir_;
  std::string socket_;
};

class TerminalFaultTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    auto c = station();
    c->FINDS.create();
    c->FINDS.share();
    for (int i = 1; i <= kFinds; ++i) {
      stamp_find(c->FIN, i);
      c->FINDS.add();
      ASSERT_EQ(c->store.errorcode(), 0);
    }
    // The lookup lists hold every value the finds use, so the form's checks pass.
    c->LOCATION.create();
    c->ITEM.create();
    c->DETECTOR.create();
    c->DEPTH.create();
    c->LOCATION.share();
    c->ITEM.share();
    c->DETECTOR.share();
    c->DEPTH.share();
    for (const char* p : kPlaces) {
      c->LOC.LOCATION = p;
      c->LOCATION.add();
    }
    for (const char* d : kDetectors) {
      c->DET.DETECTOR = d;
      c->DETECTOR.add();
    }
    for (int i = 0; i <= kFinds; ++i) {
      FinRecord f;
      stamp_find(f, i);
      c->ITE.FIND = f.FIND;
      c->ITEM.add();
      c->DEP.DEPTH = f.DEPTH;
      c->DEPTH.add();
    }
    ASSERT_EQ(c->store.errorcode(), 0);
  }

  // The files open without a rebuild, pass SQLite's check, hold every find whole and let
  // every record be held at once.
  void expect_files_sound() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".DAT") {
        EXPECT_EQ(integrity(name), "ok") << name;
      }
    }
    auto c = station();
    c->FINDS.share();
    ASSERT_EQ(c->store.errorcode(), 0) << c->store.error();
    for (int i = 1; i <= kFinds; ++i) {
      c->FINDS.hold(0);
      c->FINDS.get(static_cast<long>(i));
      ASSERT_EQ(c->store.errorcode(), 0) << "find " << i << ": " << c->store.error();
      EXPECT_EQ(stamp_of(c->FIN), i);
      EXPECT_TRUE(consistent(c->FIN));
    }
    EXPECT_EQ(c->FINDS.totals({}).count, kFinds);
  }

  static constexpr int kFinds = 20;
};

struct Place {
  const char* name;
  // Keys that lead there from the start, each with the screen text to wait for after it.
  std::vector<std::pair<std::string, std::string>> road;
};

struct Signal {
  int sig;
  int status;  // the exit status the shell sees
};

constexpr Signal kSignals[] = {
    {SIGTERM, 1}, {SIGHUP, 1}, {SIGINT, 1}, {SIGSEGV, 128 + SIGSEGV}, {SIGABRT, 128 + SIGABRT},
};

void signal_at(const std::string& dir, const Place& place, const Signal& s, int n) {
  SCOPED_TRACE(std::string(place.name) + ", signal " + strsignal(s.sig));
  Pane pane(dir, std::to_string(n));
  ASSERT_TRUE(Pane::wait([&] { return pane.flags().rfind("1 ", 0) == 0; })) << "the program did not take the screen";
  for (const auto& [key, text] : place.road) {
    if (!key.empty()) pane.keys(key);
    const auto& want = text;  // clang 14 cannot capture a structured binding
    ASSERT_TRUE(Pane::wait([&] { return pane.screen().find(want) != std::string::npos; })) << text << "\n"
                                                                                           << pane.screen();
  }
  const pid_t pid = pane.program();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, s.sig), 0);
  const auto status = pane.status();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, s.status);
  EXPECT_FALSE(pane.before().empty());
  EXPECT_EQ(pane.after(), pane.before()) << "line settings not restored";
  // Main screen, cursor shown, keypad and cursor keys back in normal mode, no mouse.
  EXPECT_EQ(pane.flags(), "0 1 0 0 0\n");
}

const std::pair<std::string, std::string> kToMenu{"Enter", "Main Menu"};
const std::pair<std::string, std::string> kToBrowse{"Enter", "0000020"};  // the browse by date, 20 finds

TEST_F(TerminalFaultTest, SignalsOnEveryKindOfScreenRestoreTheTerminalAndKeepTheFiles) {
  const Place kPlaces[] = {
      {"the welcome screen", {}},
      {"the browse", {kToMenu, kToBrowse}},
      // A change half typed: nothing may reach the file.
      {"the entry form", {kToMenu, kToBrowse, {"Enter", "Update Treasure Database"}, {"1 2 / 0 3", "12/03"}}},
      {"a new find in the entry form", {kToMenu, kToBrowse, {"IC", "Record will be Added"}, {"7 / 4 / 9 9", "7/4/99"}}},
  };
  int n = 0;
  for (const auto& place : kPlaces) {
    for (const auto& s : kSignals) {
      signal_at(dir_, place, s, n++);
      expect_files_sound();
      std::filesystem::remove(path("status"));
    }
  }
  if (!HasFailure()) {
    figure(
        "terminal: %d signals (TERM, HUP, INT, SEGV, ABRT) on the welcome screen, the browse and the entry form: "
        "terminal restored and files sound after each",
        n);
  }
}

// The form's store step waits for a find another station holds; a signal ends the wait and
// the program, the other station's hold stays its own, and no hold of the program outlives it.
TEST_F(TerminalFaultTest, SignalDuringTheWaitForAHeldRecordLeavesNoHoldBehind) {
  const Place waiting{"the wait for a held find",
                      {kToMenu, kToBrowse, {"Enter", "Update Treasure Database"}, {"F2", "Waiting for a record held"}}};
  int n = 0;
  for (const auto& s : kSignals) {
    auto other = station();
    other->FINDS.share();
    other->FINDS.hold(0);
    other->FINDS.get(1L);  // the first find by date, under the bar when the browse opens
    ASSERT_EQ(other->store.errorcode(), 0);
    signal_at(dir_, waiting, s, n++);
    // Still held by the other station against newcomers.
    {
      auto third = station();
      third->FINDS.share();
      third->FINDS.hold(0);
      third->FINDS.get(1L);
      EXPECT_EQ(third->store.errorcode(), kRecordHeld);
    }
    other.reset();
    expect_files_sound();
    std::filesystem::remove(path("status"));
  }
  if (!HasFailure()) figure("terminal: %d signals during the wait for a held find: no hold left, files sound", n);
}

// Damaged files reach the user at start-up as the stop message with the store's text, the
// program ends from the stop without touching the file; dropped keys are rebuilt and every
// find is there.
TEST_F(TerminalFaultTest, DamagedFilesAtStartUpShowTheirMessage) {
  const std::string pristine = bytes("FINDS.DAT");
  struct Case {
    const char* what;
    std::string finds;          // FINDS.DAT as the program finds it
    const char* sql;            // then run on NAME.DAT, if any
    const char* message;        // the start of the stop message
    const char* text;           // the store's text, shown with it
    bool planted_lock = false;  // FINDS.DAT.LCK a link to another user's file
  };
  const Case kCases[] = {
      {"finds cut in half", pristine.substr(0, pristine.size() / 8192 * 4096), nullptr, "Cannot Share FINDS.DAT",
       "- Error: DATA FILE IS DAMAGED"},
      {"finds not a data file", "DATE,LOCATION\n", nullptr, "Cannot Share FINDS.DAT", "- Error: NOT A VALID DATA FILE"},
      {"names without their memo table", pristine, "DROP TABLE NAM_COMMENTS", "Cannot Open Memo File for NAME.DAT",
       "MEMO FILE NOT FOUND"},
      {"lock file planted as a link", pristine, nullptr, "Cannot Share FINDS.DAT", "LOCK FILE FINDS.DAT.LCK", true},
  };
  int n = 100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path("FINDS.DAT"), std::ios::binary | std::ios::trunc) << c.finds; }
    for (const char* f : {"FINDS.DAT-wal", "FINDS.DAT-shm"}) std::filesystem::remove(path(f));
    if (c.sql) {
      std::filesystem::remove(path("NAME.DAT"));
      auto s = station();
      s->NAME.create();
      raw_sql("NAME.DAT", c.sql);
    }
    const std::string secret = path("secret");
    if (c.planted_lock) {
      std::ofstream(secret) << "private";
      ::chmod(secret.c_str(), 0600);
      std::filesystem::remove(path("FINDS.DAT.LCK"));
      ASSERT_EQ(::symlink(secret.c_str(), path("FINDS.DAT.LCK").c_str()), 0);
    }
    const std::string finds = bytes("FINDS.DAT"), names = bytes("NAME.DAT");
    {
      Pane pane(dir_, std::to_string(n++));
      ASSERT_TRUE(Pane::wait([&] { return pane.screen().find(c.message) != std::string::npos; })) << pane.screen();
      EXPECT_NE(pane.screen().find(c.text), std::string::npos) << pane.screen();
      pane.keys("Escape");
      const auto status = pane.status();
      ASSERT_TRUE(status.has_value());
      EXPECT_NE(*status, 0) << "a stop ends the program with a failure status";
      EXPECT_EQ(pane.after(), pane.before());
    }
    EXPECT_EQ(bytes("FINDS.DAT"), finds) << "the program changed a file it refused";
    EXPECT_EQ(bytes("NAME.DAT"), names);
    if (c.planted_lock) {
      struct stat st {};
      ASSERT_EQ(::stat(secret.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << "the link's target kept its mode";
      std::filesystem::remove(path("FINDS.DAT.LCK"));
      std::filesystem::remove(secret);
    }
    std::filesystem::remove(path("status"));
    std::filesystem::remove(path("NAME.DAT"));
  }
  { std::ofstream(path("FINDS.DAT"), std::ios::binary | std::ios::trunc) << pristine; }

  std::string drop;
  for (const KeyDef* k : FINDS_DAT.keys) drop += std::string("DROP INDEX FIN_") + k->name + "; ";
  raw_sql("FINDS.DAT", drop);
  {
    Pane pane(dir_, std::to_string(n++));
    ASSERT_TRUE(Pane::wait([&] {
      return pane.screen().find("Welcome") != std::string::npos ||
             pane.screen().find("W e l c o m e") != std::string::npos;
    })) << pane.screen();
    pane.keys("Enter");
    ASSERT_TRUE(Pane::wait([&] { return pane.screen().find("Main Menu") != std::string::npos; })) << pane.screen();
    pane.keys("Enter");
    EXPECT_TRUE(Pane::wait([&] { return pane.screen().find("0000020") != std::string::npos; })) << pane.screen();
    pane.keys("Escape");
    ASSERT_TRUE(Pane::wait([&] { return pane.screen().find("Main Menu") != std::string::npos; })) << pane.screen();
    pane.keys("Escape");
    EXPECT_EQ(pane.status(), 0);
  }
  expect_files_sound();
  if (!HasFailure()) {
    figure(
        "terminal: damaged files at start-up: %zu stop messages with the store's text, files untouched; dropped keys "
        "rebuilt with all %d finds",
        std::size(kCases), kFinds);
  }
}

}  // namespace
}  // namespace dt::testing
