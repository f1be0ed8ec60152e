/*
 * Keeps several threads in step by letting one run at a time. owner_, guarded by m_, holds the
 * index in entries_ of the station whose turn it is, or -1 for none, and a thread sleeps on cv_
 * until owner_ equals its own index. Stations must be added before run() starts the threads,
 * because the threads keep references into entries_, which growth would leave dangling.
 */
#include "harness/turns.h"

#include <gtest/gtest.h>

#include <thread>

namespace dt::test {

void Turns::add(Station& station, std::function<void()> procedure) {
  station.con.turns_ = this;
  entries_.push_back(Entry{&station, std::move(procedure)});
}

int Turns::index(const ScriptConsole& c) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (&entries_[i].station->con == &c) return static_cast<int>(i);
  return -1;
}

void Turns::next_turn_after(int i) {
  const int n = static_cast<int>(entries_.size());
  // Tries i + 1 first and i itself last: with three entries and i = 1 the order is 2, 0, 1.
  for (int step = 1; step <= n; ++step) {
    const int j = (i + step) % n;
    if (!entries_[static_cast<std::size_t>(j)].done) {
      owner_ = j;
      return;
    }
  }
  owner_ = -1;
}

void Turns::pass(ScriptConsole& from, ScriptConsole& to) {
  std::unique_lock lk(m_);
  const int me = index(from), other = index(to);
  // Without this check the caller could wait forever for a turn that nobody hands back.
  if (other < 0 || other == me || entries_[static_cast<std::size_t>(other)].done) return;
  owner_ = other;
  cv_.notify_all();
  cv_.wait(lk, [&] { return owner_ == me; });
}

void Turns::run() {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    threads.emplace_back([this, i] {
      {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return owner_ == static_cast<int>(i); });
      }
      Entry& e = entries_[i];
      try {
        e.status = e.station->run(e.procedure);
      } catch (const std::exception& ex) {
        ADD_FAILURE() << "station " << i + 1 << ": " << ex.what();
      } catch (...) {
        ADD_FAILURE() << "station " << i + 1 << ": unexpected exception";
      }
      std::lock_guard lk(m_);
      e.done = true;
      next_turn_after(static_cast<int>(i));
      cv_.notify_all();
    });
  }
  {
    std::lock_guard lk(m_);
    owner_ = entries_.empty() ? -1 : 0;
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

int Turns::status(const Station& station) const {
  std::lock_guard lk(m_);
  for (const Entry& e : entries_)
    if (e.station == &station) return e.status;
  return kReturned;
}

}  // namespace dt::test
