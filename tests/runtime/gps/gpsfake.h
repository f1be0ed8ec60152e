#pragma once
// A gpsd fed by gpsfake from a small NMEA file: one fix, replayed over and over on a free
// port, for as long as the object lives.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/gps/gps_fix.h"

namespace dt::test {

inline bool have_gpsfake() {
  return std::system("command -v gpsfake >/dev/null 2>&1 && command -v gpsd >/dev/null 2>&1") == 0;
}

// A TCP port nobody listens on just now.
inline int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(s);
  return bound ? ntohs(a.sin_port) : 0;
}

// NMEA 0183 sentence with its checksum.
inline std::string nmea(const std::string& body) {
  unsigned char sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

class GpsFake {
 public:
  // A fix at 52°12.3186'N 0°07.3092'E (52.20531, 0.12182), HDOP 0.9.
  explicit GpsFake(const std::filesystem::path& dir) : port_(free_port()) {
    const std::filesystem::path log = dir / "fix.nmea";
    std::ofstream(log) << nmea("GPGGA,101500.00,5212.3186,N,00007.3092,E,1,08,0.9,12.0,M,45.0,M,,")
                       << nmea("GPRMC,101500.00,A,5212.3186,N,00007.3092,E,0.0,0.0,050127,,,A")
                       << nmea("GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.5,0.9,1.2");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);  // gpsfake and the gpsd it starts end together
      const std::string port = std::to_string(port_);
      const std::string out = (dir / "gpsfake.out").string();
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(out.c_str(), "a", stderr);
      ::execlp("gpsfake", "gpsfake", "-n", "-q", "-c", "0.1", "-P", port.c_str(), log.c_str(), nullptr);
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~GpsFake() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  GpsFake(const GpsFake&) = delete;
  GpsFake& operator=(const GpsFake&) = delete;

  std::string where() const { return "127.0.0.1:" + std::to_string(port_); }

  // Until its gpsd gives a fix (it takes a second or two to start).
  bool ready(int timeout_ms = 15000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (gps_current_fix(where(), 500).fix) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace dt::test
