#include "runtime/print/printer_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
    char tmpl[] = "/tmp/digtally-printer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A handler that records the prompts and answers with `choice`.
  DeviceErrorHandler answering(DeviceErrorChoice choice) {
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
  const Case kCases[] = {
      {std::nullopt, "DIGTALLY.PRN"}, {"", "DIGTALLY.PRN"}, {"/dev/usb/lp0", "/dev/usb/lp0"}, {"|lp -o raw", "|lp -o raw"}};
  for (const auto& c : kCases) {
    const EnvLookup env = [&](std::string_view name) {
      return name == "DIGTALLY_PRINTER" ? c.value : std::nullopt;
    };
    EXPECT_EQ(printer_destination(env), c.destination);
  }
}

TEST_F(PrinterSinkTest, FileJobsAppendBytesUnchanged) {
  const fs::path p = dir_ / "out.prn";
  const std::string bytes("\rA\r\n\r\f\r\x01\xff", 10);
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
  ASSERT_GE(data_fd, 3);
  const std::string big(300 * 1024, 'x');  // more than a pipe holds
  PrinterSink sink("|if [ -e /proc/self/fd/" + std::to_string(data_fd) + " ]; then echo leaked; else echo clean; fi > '" +
                   probe.string() + "'; cat > '" + p.string() + "'");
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
  const std::string big(1024 * 1024, 'x');
  for (const auto& c : kCases) {
    prompts.clear();
    PrinterSink sink(c.destination, answering(DeviceErrorChoice::Abort));
    sink.begin();
    sink.write(big);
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

TEST_F(PrinterSinkTest, NoHandlerAborts) {
  PrinterSink sink("|exit 1");
  sink.begin();
  sink.write("x");
  EXPECT_FALSE(sink.end());
  EXPECT_TRUE(sink.aborted());
}

TEST_F(PrinterSinkTest, RetryDeliversOnceTheDeviceIsReady) {
  const fs::path p = dir_ / "later.prn";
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
  EXPECT_EQ(read(p), "report");
}

}  // namespace
}  // namespace dt
