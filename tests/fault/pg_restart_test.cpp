// The PostgreSQL server restarted with `pg_ctl restart -m immediate` while stations add
// finds: each station reports the lost server (56), the next operation reconnects, and every
// add a station saw acknowledged is there afterwards. Runs when ctest or tools/fault-run gives
// it a throw-away cluster (DT_FAULT_PG and DT_FAULT_PG_RESTART, the restart command).
#include <fcntl.h>

#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace dt::testing {
namespace {

struct Acked {
  std::int64_t recno, stamp;
};
struct Tally {
  long acked = 0, lost_server = 0, other = 0, after_restart = 0;
  int other_code = 0;
};

class PgRestartTest : public FaultTest {};

TEST_F(PgRestartTest, StationsReportTheLostServerReconnectAndLoseNothing) {
  const char* restart = std::getenv("DT_FAULT_PG_RESTART");
  if (!pg() || !restart || !*restart) GTEST_SKIP() << "ctest runs this on a cluster of its own (DT_FAULT_PG_RESTART)";
  const long K = env_size("DT_LOAD_PROCESSES", 3);
  const double seconds = static_cast<double>(env_size("DT_RESTART_SECONDS", 6));
  {
    auto s = station();
    s->FINDS.create();
    ASSERT_EQ(s->store.errorcode(), 0) << s->store.error();
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (long p = 0; p < K; ++p)
    pids.push_back(child([&, p](AppContext& c) {
      c.FINDS.share();
      if (c.store.errorcode()) return 10;
      const int log =
          ::open((dir_ + "/acked." + std::to_string(p)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
      Tally t;
      bool seen_loss = false;
      // A cluster's crash recovery under a loaded machine can outlast the run: write on until
      // the restart has ended and a while after, so every station meets the server again.
      const std::string restarted = dir_ + "/restarted";
      double stop_at = 0;  // once the restart has ended: a while after it
      auto go_on = [&] {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (stop_at == 0 && t >= seconds && ::access(restarted.c_str(), F_OK) == 0) stop_at = t + seconds / 3;
        return t < seconds || (stop_at == 0 ? t < seconds + 120 : t < stop_at);
      };
      for (std::int64_t i = (p + 1) * 10'000'000LL; go_on(); ++i) {
        stamp_find(c.FIN, i);
        c.FINDS.add();
        const int code = c.store.errorcode();
        if (code == 0) {
          const Acked a{c.FINDS.pointer(), i};
          (void)!::write(log, &a, sizeof a);
          ++t.acked;
          if (seen_loss) ++t.after_restart;
        } else {
          if (code == kDatabaseUnreachable) {
            ++t.lost_server;
            seen_loss = true;
          } else {
            ++t.other;
            t.other_code = code;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      const int out = ::open((dir_ + "/tally." + std::to_string(p)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      (void)!::write(out, &t, sizeof t);
      ::close(out);
      ::close(log);
      return 0;
    }));
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 3));
  ASSERT_EQ(std::system(restart), 0) << restart;
  ::close(::open((dir_ + "/restarted").c_str(), O_WRONLY | O_CREAT, 0600));
  for (pid_t pid : pids) EXPECT_EQ(wait_status(pid), 0);

  auto s = station();
  s->FINDS.share();
  ASSERT_EQ(s->store.errorcode(), 0) << s->store.error();
  Tally sum;
  long lost = 0;
  for (long p = 0; p < K; ++p) {
    Tally t{};
    std::ifstream tf(dir_ + "/tally." + std::to_string(p), std::ios::binary);
    tf.read(reinterpret_cast<char*>(&t), sizeof t);
    EXPECT_GT(t.lost_server, 0) << "station " << p << " never saw the server go";
    EXPECT_GT(t.after_restart, 0) << "station " << p << " did not reconnect";
    EXPECT_EQ(t.other, 0) << "station " << p << ": code " << t.other_code << " " << store_error_text(t.other_code);
    sum.acked += t.acked;
    sum.lost_server += t.lost_server;
    sum.after_restart += t.after_restart;
    sum.other += t.other;
    std::ifstream in(dir_ + "/acked." + std::to_string(p), std::ios::binary);
    Acked a{};
    while (in.read(reinterpret_cast<char*>(&a), sizeof a)) {
      s->FINDS.get(static_cast<long>(a.recno));
      if (s->store.errorcode() != 0 || stamp_of(s->FIN) != a.stamp || !consistent(s->FIN)) ++lost;
    }
  }
  EXPECT_EQ(lost, 0);
  figure(
      "pg restart: K=%ld stations, %.0f s, server restarted -m immediate once: %ld adds acknowledged (%ld after "
      "the restart), %ld reports of code 56, other errors %ld, acknowledged adds lost %ld",
      K, seconds, sum.acked, sum.after_restart, sum.lost_server, sum.other, lost);
}

}  // namespace
}  // namespace dt::testing
