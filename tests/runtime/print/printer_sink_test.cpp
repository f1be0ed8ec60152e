/*
 * Sends print jobs to real files, FIFOs, device nodes and shell commands, then checks both the
 * bytes that arrive and the faults reported on the way. A job runs through begin, write and end;
 * on a fault the sink calls a handler, whose answer of retry or abort decides what end returns and
 * what stays at the destination. An idle hook stands in for the Ctrl+Esc key. Some tests change
 * state of the whole process, such as the environment, a signal's disposition or the file size
 * limit, so they cannot share a process with tests on other threads.
 */
#include "runtime/print/printer_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace dt {
namespace {

namespace fs = std::filesystem;

class PrinterSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/digtally-printer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file that cannot be opened reads as no bytes, the same as an empty one, so a test that must
  // tell them apart has to check that the file exists. Binary mode keeps carriage returns and
  // control bytes as they are.
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A handler that records the prompts and answers with `choice`.
  DeviceErrorHandler answering(DeviceErrorChoice choice) {
    // The choice is copied because the handler outlives this call. The fixture is held by pointer,
    // which works because the sinks are locals of the test body and go first.
    return [this, choice](const DeviceError& e) {
      prompts.push_back(e);
      return choice;
    };
  }

  fs::path dir_;
  std::vector<DeviceError> prompts;
};

TEST(PrinterDestination, FromTheVariableOrTheDefaultFile) {
  struct Case {
    std::optional<std::string> value;
    const char* destination;
  };
  const Case kCases[] = {{std::nullopt, "DIGTALLY.PRN"},
                         {"", "DIGTALLY.PRN"},
                         {"/dev/usb/lp0", "/dev/usb/lp0"},
                         {"|lp -o raw", "|lp -o raw"}};
  for (const auto& c : kCases) {
    // Answers for this one name, so a lookup under another name finds nothing and the cases with a
    // named destination fail.
    const EnvLookup env = [&](std::string_view name) { return name == "DIGTALLY_PRINTER" ? c.value : std::nullopt; };
    EXPECT_EQ(printer_destination(env), c.destination);
  }
}

TEST_F(PrinterSinkTest, FileJobsAppendBytesUnchanged) {
  const fs::path p = dir_ / "out.prn";
  // The literal has nine bytes; a length of 10 takes in its closing NUL too, so the job also
  // carries a zero byte.
  const std::string bytes("\rA\r\n\r\f\r\x01\xff", 10);
  // A new sink for each job on the same path: the second must add to the first one's bytes, not
  // replace them.
  for (int job = 0; job < 2; ++job) {
    PrinterSink sink(p.string());
    ASSERT_TRUE(sink.begin());
    EXPECT_TRUE(sink.write(bytes));
    EXPECT_TRUE(sink.end());
  }
  EXPECT_EQ(read(p), bytes + bytes);
}

TEST_F(PrinterSinkTest, CommandReceivesTheJobAndInheritsNoDataDescriptor) {
  const fs::path p = dir_ / "piped.prn";
  const fs::path probe = dir_ / "probe";
  // A descriptor opened without close-on-exec, as a careless library might.
  const int data_fd = ::open((dir_ / "FINDS.DAT").c_str(), O_RDWR | O_CREAT, 0644);
  // Descriptors 0 to 2 are the standard streams, which a command has in any case, so only a number
  // from 3 up can show a leak.
  ASSERT_GE(data_fd, 3);
  const std::string big(300 * 1024, 'x');  // more than a pipe holds
  // The shell looks for the descriptor's number in its own /proc entry before cat takes the job.
  // Both files are read only after end, so end has to wait for the command to finish.
  PrinterSink sink("|if [ -e /proc/self/fd/" + std::to_string(data_fd) +
                   " ]; then echo leaked; else echo clean; fi > '" + probe.string() + "'; cat > '" + p.string() + "'");
  ASSERT_TRUE(sink.begin());
  EXPECT_TRUE(sink.write("\rstart\r\n"));
  EXPECT_TRUE(sink.write(big));
  EXPECT_TRUE(sink.end());
  ::close(data_fd);
  EXPECT_EQ(read(p), "\rstart\r\n" + big);
  EXPECT_EQ(read(probe), "clean\n");
}

TEST_F(PrinterSinkTest, FaultsReachTheHandler) {
  struct Case {
    const char* name;
    std::string destination;
    bool retryable;
  };
  fs::create_directory(dir_ / "a-directory");
  const Case kCases[] = {
      {"unwritable path", (dir_ / "a-directory").string(), true},
      {"missing directory", (dir_ / "no" / "such.prn").string(), true},
      {"command stops reading", "|head -c 10 > /dev/null", true},
      {"command closes its input and runs on", "|exec 0<&-; sleep 60", true},
      {"command fails", "|cat > /dev/null; exit 3", false},
  };
  // One megabyte is far more than a pipe buffers, so a command that stops after 10 bytes cannot
  // leave the rest sitting unnoticed in the pipe.
  const std::string big(1024 * 1024, 'x');
  for (const auto& c : kCases) {
    prompts.clear();
    PrinterSink sink(c.destination, answering(DeviceErrorChoice::Abort));
    // The results of begin and of this first write are not checked, as the cases may fail at
    // different steps. What is fixed is the state after end: aborted, with exactly one prompt.
    sink.begin();
    sink.write(big);
    // The command that exits with 3 reads all its input first, so its fault shows only once it has
    // ended. A further write cannot be expected to fail there, and no retry is offered.
    if (c.retryable) {
      EXPECT_FALSE(sink.write("more")) << c.name << ": nothing after abort";
    }
    EXPECT_FALSE(sink.end()) << c.name;
    EXPECT_TRUE(sink.aborted()) << c.name;
    ASSERT_EQ(prompts.size(), 1u) << c.name;
    EXPECT_EQ(prompts[0].can_retry, c.retryable) << c.name;
    EXPECT_NE(prompts[0].message.find(c.destination), std::string::npos) << c.name;
  }
}

// A parent may start the program with SIGCHLD ignored: the command's failure must still show.
TEST_F(PrinterSinkTest, ACommandsFailureShowsUnderAnIgnoredSigchld) {
  struct sigaction was {};
  struct sigaction ignore {};
  // While SIGCHLD is ignored the system discards the status of ended children and waitpid fails
  // with ECHILD, so a plain wait would lose the exit status 3 looked for below.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &was);
  PrinterSink sink("|cat > /dev/null; exit 3", answering(DeviceErrorChoice::Abort));
  ASSERT_TRUE(sink.begin());
  sink.write("a report\f");
  EXPECT_FALSE(sink.end());
  // Put back before the ASSERT below, which leaves the test at once when it fails.
  sigaction(SIGCHLD, &was, nullptr);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].message.find("exited with status 3"), std::string::npos) << prompts[0].message;
}

// What a command says of its fault outlives the job: its exit, an abort, and its end kept
// when it says a lot.
TEST_F(PrinterSinkTest, TheCommandsStandardErrorIsKept) {
  struct Case {
    const char* name;
    std::string destination;
    bool ctrl_esc;
    std::size_t limit;
    std::string want;
  };
  // The last case prints about 24 KB, and its limit of 10 bytes holds exactly "4999\n5000\n", two
  // lines of five bytes. In the aborted case the hook waits for the command's first words, so the
  // abort cannot come before there is something to keep.
  const Case kCases[] = {
      {"exits with status 1", "|cat > /dev/null; echo 'lp: no such queue' >&2; exit 1", false, 4096,
       "lp: no such queue\n"},
      {"aborted while it runs", "|echo 'queue paused' >&2; exec sleep 30", true, 4096, "queue paused\n"},
      {"says a lot: its last whole lines", "|cat > /dev/null; seq 1 5000 >&2; exit 2", false, 10, "4999\n5000\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PrinterSink sink(c.destination, answering(DeviceErrorChoice::Abort));
    // Ctrl+Esc once the command has spoken.
    if (c.ctrl_esc) sink.set_idle_hook([&sink] { return !sink.command_errors().empty(); });
    ASSERT_TRUE(sink.begin());
    sink.write("report");
    EXPECT_FALSE(sink.end());
    EXPECT_EQ(sink.command_errors(c.limit), c.want);
  }
  PrinterSink file((dir_ / "out.prn").string());
  ASSERT_TRUE(file.begin() && file.write("x") && file.end());
  EXPECT_EQ(file.command_errors(), "");
}

// With nobody to ask, a fault counts as answered with abort: end fails and does not wait for an
// answer.
TEST_F(PrinterSinkTest, NoHandlerAborts) {
  PrinterSink sink("|exit 1");
  sink.begin();
  sink.write("x");
  EXPECT_FALSE(sink.end());
  EXPECT_TRUE(sink.aborted());
}

TEST_F(PrinterSinkTest, RetryDeliversOnceTheDeviceIsReady) {
  const fs::path p = dir_ / "later.prn";
  // A directory under the job's name makes opening it for writing fail. It is empty, so fs::remove
  // can delete it and the retry can create the file.
  fs::create_directory(p);  // not ready yet
  PrinterSink sink(p.string(), [&](const DeviceError& e) {
    prompts.push_back(e);
    fs::remove(p);  // the user fixes the printer, then answers retry
    return DeviceErrorChoice::Retry;
  });
  ASSERT_TRUE(sink.begin());
  EXPECT_TRUE(sink.write("report"));
  EXPECT_TRUE(sink.end());
  EXPECT_EQ(prompts.size(), 1u);
  // The bytes must be there once: a retry that sent the job again after part of it had arrived
  // would show here.
  EXPECT_EQ(read(p), "report");
}

// One job per case, fed line by line as a report does; the device-error prompt answers from
// the case's list, the idle hook presses Ctrl+Esc at the given idle calls. On Ctrl+Esc the
// "report" writes its footer and ends, as the page rules do.
class PrinterJobs : public PrinterSinkTest {
 protected:
  void SetUp() override {
    PrinterSinkTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    old_tmpdir_ = old ? old : "";
    had_tmpdir_ = old != nullptr;
    fs::create_directory(dir_ / "tmp");
    // Temporary files made under TMPDIR now land in a directory of their own, which the job table
    // expects to find empty after each case.
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and one set to nothing are different states, hence the separate flag.
    // TMPDIR is restored before the directory it names is removed.
    if (had_tmpdir_) setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else unsetenv("TMPDIR");
    PrinterSinkTest::TearDown();
  }
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

// Whole: end succeeds and the destination equals the job. Nothing: end fails, the sink is aborted
// and no output is found. StoppedPrefix: end succeeds and the output is the job up to the stop,
// then the footer.
enum class Want { Whole, Nothing, StoppedPrefix };

TEST_F(PrinterJobs, DestinationsTimesTheUsersAnswer) {
  const std::string out = (dir_ / "out").string();
  const std::string pids = (dir_ / "pids").string();
  const std::string fifo = (dir_ / "fifo").string();
  // A command that, on its first run only, reads `n` bytes and exits; later runs print.
  auto breaks_after = [&](int n) {
    // Each run adds its shell's pid to a list, checked at the end of the case. The marker file
    // tells the first run from later ones. The first run throws its bytes away, so after an abort
    // there is no output, and after a retry the output can only come from the second run.
    return "|echo $$ >> '" + pids + "'; if [ -e '" + out + ".first' ]; then cat > '" + out + "'; else touch '" + out +
           ".first'; head -c " + std::to_string(n) + " > /dev/null; fi";
  };
  // dd with count=1 does a single read, so a chunk may be short; an empty one means end of input
  // and ends the loop.
  const std::string slow = "|echo $$ >> '" + pids + "'; while :; do dd bs=1000 count=1 status=none > '" + out +
                           ".chunk'; [ -s '" + out + ".chunk' ] || break; cat '" + out + ".chunk' >> '" + out +
                           "'; sleep 0.1; done";
  // exec puts sleep in the shell's place under the same pid, so the recorded pid is that of the
  // process that has to be gone afterwards.
  const std::string stuck = "|echo $$ >> '" + pids + "'; exec sleep 30";
  using C = DeviceErrorChoice;
  struct Case {
    const char* name;
    std::string destination;
    std::vector<C> answers;
    std::vector<int> ctrl_esc_at;  // idle calls at which Ctrl+Esc is pressed
    Want want;
    const char* prompt;  // in every prompt; null: no prompt
    bool retry_offered = true;
    std::function<void()> setup = {};
    std::function<void()> on_prompt = {};
    // Ten seconds is far above the slow reader's pause of 0.1 s, so only the cases that set 300 ms
    // are meant to reach the limit.
    std::chrono::milliseconds stall{10000};
  };
  const Case kCases[] = {
      {"file", out, {}, {}, Want::Whole, nullptr},
      {"file in a missing directory, then created, retry",
       (dir_ / "new" / "out").string(),
       {C::Retry},
       {},
       Want::Whole,
       "no such directory",
       true,
       {},
       [&] { fs::create_directory(dir_ / "new"); }},
      {"disk full: retry, then abort", "/dev/full", {C::Retry, C::Abort}, {}, Want::Nothing, "disk full"},
      {"command reads 0 bytes, retry",
       breaks_after(0),
       {C::Retry},
       {},
       Want::Whole,
       "command ended before taking the whole report"},
      {"command reads 1,000 bytes, retry",
       breaks_after(1000),
       {C::Retry},
       {},
       Want::Whole,
       "command ended before taking the whole report"},
      {"command reads 100,000 bytes, retry",
       breaks_after(100000),
       {C::Retry},
       {},
       Want::Whole,
       "command ended before taking the whole report"},
      {"command reads 1,000 bytes, abort",
       breaks_after(1000),
       {C::Abort},
       {},
       Want::Nothing,
       "command ended before taking the whole report"},
      {"command not found", "|no-such-printer-command-here", {C::Abort}, {}, Want::Nothing, "command not found"},
      {"command not executable", "|" + (dir_ / "tmp").string(), {C::Abort}, {}, Want::Nothing, "command cannot be run"},
      {"FIFO without a reader: Ctrl+Esc, then Ctrl+Esc again",
       fifo,
       {},
       {3, 6},
       Want::Nothing,
       nullptr,
       true,
       [&] { ::mkfifo(fifo.c_str(), 0600); }},
      {"FIFO without a reader: not taking data, abort",
       fifo,
       {C::Abort},
       {},
       Want::Nothing,
       kNotTakingData,
       true,
       [&] { ::mkfifo(fifo.c_str(), 0600); },
       {},
       std::chrono::milliseconds(300)},
      {"FIFO whose reader leaves part way: abort only",
       fifo,
       {C::Abort},
       {},
       Want::Nothing,
       "",
       false,
       [&] {
         ::mkfifo(fifo.c_str(), 0600);
         // The trailing & lets system return at once. The reader waits in its open until the sink
         // opens the FIFO for writing, takes 1,000 bytes and leaves, so later writes find no
         // reader.
         ASSERT_EQ(std::system(("head -c 1000 < '" + fifo + "' > /dev/null &").c_str()), 0);
       }},
      {"reader of 10 KB/s, Ctrl+Esc while sending", slow, {}, {3}, Want::StoppedPrefix, nullptr},
      {"sleep 30: not taking data, retry, then abort",
       stuck,
       {C::Retry, C::Abort},
       {},
       Want::Nothing,
       kNotTakingData,
       true,
       {},
       {},
       std::chrono::milliseconds(300)},
      {"sleep 30: Ctrl+Esc, then Ctrl+Esc again", stuck, {}, {3, 8}, Want::Nothing, nullptr},
  };
  std::string job;
  // The line numbers make every line different, so a lost, repeated or swapped piece shows in the
  // comparison. The job is over 200 KB, more than a pipe buffers by default.
  for (int i = 0; job.size() < 200 * 1024; ++i) job += "\rline " + std::to_string(i) + std::string(60, '.') + "\r\n";
  const std::string footer = "\r\n\n   PAGE  9\r\n\r\f\r";

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto* f : {&out, &pids, &fifo}) fs::remove(*f);
    // With the marker left over from an earlier case, the command would print on its first run and
    // never break off. The setup comes after these removals because mkfifo fails on an existing
    // name.
    fs::remove(out + ".first");
    if (c.setup) c.setup();
    prompts.clear();
    std::size_t answered = 0;
    PrinterSink sink(c.destination, [&](const DeviceError& e) {
      prompts.push_back(e);
      if (c.on_prompt) c.on_prompt();
      // Once the list is used up the answer is abort, so an unexpected prompt ends the job and
      // cannot loop on retry.
      return answered < c.answers.size() ? c.answers[answered++] : C::Abort;
    });
    sink.set_stall_limit(c.stall);
    int idles = 0;
    // One count runs through begin, write and end. With {3, 8} the key is down on the third and
    // eighth calls only: the first press asks for a stop, the second aborts.
    sink.set_idle_hook([&] {
      ++idles;
      return std::find(c.ctrl_esc_at.begin(), c.ctrl_esc_at.end(), idles) != c.ctrl_esc_at.end();
    });
    std::uint64_t queued_at_stop = 0;
    if (sink.begin()) {
      for (std::size_t at = 0; at < job.size(); at += 80) {
        if (!sink.write(std::string_view(job).substr(at, 80))) break;
        if (sink.stop_asked()) {
          // Taken before the footer is queued, so it marks where the job was cut. If the stop
          // shows after the 50th piece, it is 4,000, and the output must be the job's first 4,000
          // bytes and then the footer. The piece just written is counted, hence the extra 80 in
          // the bound.
          queued_at_stop = sink.queued();
          // What the printer has not taken yet is less than a page.
          EXPECT_LE(queued_at_stop - sink.taken(), 4096u + 80u);
          sink.write(footer);
          break;
        }
      }
    }
    // Called even when begin or a write failed, as it gives the job's final result. The output and
    // the pids are looked at only after it.
    const bool ok = sink.end();

    // Only a plain file is read back under its own name. Opening a FIFO for reading would block
    // with no writer, and /dev/full yields zeros without end, so those cases look at the ordinary
    // output file, which they never create.
    const bool path = c.destination.front() != '|' && c.destination != fifo && c.destination.rfind("/dev/", 0) != 0;
    const std::string where = path ? c.destination : out;
    const std::string got = fs::exists(where) ? read(where) : "";
    switch (c.want) {
      case Want::Whole:
        EXPECT_TRUE(ok);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes and not 200 KB of text.
        EXPECT_TRUE(got == job) << got.size() << " bytes of " << job.size();
        break;
      case Want::Nothing:
        EXPECT_FALSE(ok);
        EXPECT_TRUE(sink.aborted());
        EXPECT_EQ(got, "");
        break;
      case Want::StoppedPrefix:
        EXPECT_TRUE(ok);
        // Without this, a stop before the first byte would pass with nothing but the footer
        // printed.
        ASSERT_GT(queued_at_stop, 0u);
        EXPECT_TRUE(got == job.substr(0, queued_at_stop) + footer) << got.size();
        break;
    }
    if (c.prompt == nullptr) {
      // The message is built only when the check fails, and then there is a first prompt to show.
      EXPECT_TRUE(prompts.empty()) << prompts.front().message;
    } else {
      ASSERT_FALSE(prompts.empty());
      for (const auto& p : prompts) {
        EXPECT_NE(p.message.find(c.prompt), std::string::npos) << p.message;
        EXPECT_EQ(p.can_retry, c.retry_offered) << p.message;
      }
    }
    // Nothing is left behind: every run of the command has ended, the spool has no name.
    if (fs::exists(pids)) {
      std::istringstream in(read(pids));
      // Signal 0 sends nothing and only asks whether the pid exists. An ended child that nobody
      // has waited for still exists, so the command must have been reaped as well.
      for (pid_t pid; in >> pid;) EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "pid " << pid << " left";
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }
}

TEST_F(PrinterJobs, AFileThatFillsUpGetsTheWholeJobOnRetryAndNoneOnAbort) {
  // A file that refuses the job part way, as a full disk does: a file size limit, lifted by
  // the user before answering.
  const fs::path p = dir_ / "out.prn";
  const std::string earlier = "earlier job\f";
  const std::string job(300 * 1024, 'r');
  struct Case {
    DeviceErrorChoice answer;
    std::string after;
  };
  // The limit of 102,400 bytes leaves room for 102,388 of the job after the 12 bytes already
  // there. Both answers need that part cut off again: retry then sends the job from its start,
  // abort leaves the earlier job alone.
  const Case kCases[] = {{DeviceErrorChoice::Retry, earlier + job}, {DeviceErrorChoice::Abort, earlier}};
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : kCases) {
    { std::ofstream(p, std::ios::binary) << earlier; }
    int faults = 0;
    PrinterSink sink(p.string(), [&](const DeviceError& e) {
      ++faults;
      ::setrlimit(RLIMIT_FSIZE, &old);
      EXPECT_NE(e.message.find("File too large"), std::string::npos) << e.message;
      EXPECT_TRUE(e.can_retry);
      return c.answer;
    });
    // Only the soft limit is lowered, so the process may raise it again without privileges. It is
    // restored in the handler, before the retry, and once more after end in case no fault came.
    // SIGXFSZ is ignored so that the write fails with an error and the process is not killed.
    struct rlimit lim = old;
    lim.rlim_cur = 100 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ASSERT_TRUE(sink.begin());
    // The results are not checked, since the refusal may show during a write or only in end.
    for (std::size_t at = 0; at < job.size(); at += 80) sink.write(std::string_view(job).substr(at, 80));
    EXPECT_EQ(sink.end(), c.answer == DeviceErrorChoice::Retry);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(faults, 1);
    EXPECT_TRUE(read(p) == c.after) << read(p).size();
  }
  ::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(PrinterJobs, TheCommandDoesNotSeeTheDatabaseSettingOrPassword) {
  const fs::path p = dir_ / "env";
  // Set before the sink exists, as a command gets its environment from this process. Both values
  // hold the same word, so one search covers both variables.
  setenv("DIGTALLY_DATABASE", "postgresql://u:secret@h/db", 1);
  setenv("PGPASSWORD", "secret", 1);
  PrinterSink sink("|cat > /dev/null; env > '" + p.string() + "'");
  ASSERT_TRUE(sink.begin());
  sink.write("x");
  EXPECT_TRUE(sink.end());
  unsetenv("DIGTALLY_DATABASE");
  unsetenv("PGPASSWORD");
  const std::string env = read(p);
  EXPECT_EQ(env.find("secret"), std::string::npos);
  // Shows that the command did write an environment; an empty file would pass the check above too.
  EXPECT_NE(env.find("PATH="), std::string::npos);
}

TEST_F(PrinterJobs, TheDefaultFileIsNotFollowedThroughALinkANamedPathIs) {
  const fs::path target = dir_ / "private";
  { std::ofstream(target) << "mine"; }
  const fs::path link = dir_ / "DIGTALLY.PRN";
  fs::create_symlink(target, link);
  // The link stands where the default file would be and points at another file. With follow_links
  // off the job must be refused with a prompt and the target left as it was.
  PrinterSink planted(link.string(), answering(DeviceErrorChoice::Abort), /*follow_links=*/false);
  planted.begin();
  planted.write("report");
  EXPECT_FALSE(planted.end());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].message.find("symbolic link"), std::string::npos) << prompts[0].message;
  EXPECT_EQ(read(target), "mine");

  // The same link with follow_links left at its default: the job goes through it and is added
  // after the target's four bytes.
  PrinterSink named(link.string());
  named.begin();
  named.write("report");
  EXPECT_TRUE(named.end());
  EXPECT_EQ(read(target), "minereport");
}

}  // namespace
}  // namespace dt
