#pragma once
// Several workstations taking turns. Each station runs its procedure on a thread of its
// own, but only the station holding the turn runs: the turn moves where a script says
// yield_to(other) (at a key wait or inside a timed wait, such as a wait for a held record)
// and when a station's procedure ends. So a test reads like one story:
//
//   Station a, b;
//   a.con.type("Harbor").yield_to(b.con).key(key::CtrlEnter);
//   b.con.key(key::Enter).key(key::CtrlEnter).yield_to(a.con);
//   Turns t;
//   t.add(a, [&] { UPD_LOC(a.ctx); });
//   t.add(b, [&] { UPD_LOC(b.ctx); });
//   t.run();                 // a runs first; returns when both procedures have ended
//   EXPECT_EQ(t.status(b), test::kReturned);
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "harness/script_console.h"

namespace dt::test {

class Turns {
 public:
  void add(Station& station, std::function<void()> procedure);
  // Runs every procedure to its end, the first one added first.
  void run();
  // ProgramEnd status or kReturned; a procedure that threw anything else fails the test.
  int status(const Station& station) const;

  // Called by a station's console: gives the turn to `to` and waits until it comes back.
  void pass(ScriptConsole& from, ScriptConsole& to);

 private:
  struct Entry {
    Station* station;
    std::function<void()> procedure;
    int status = kReturned;
    bool done = false;
  };
  int index(const ScriptConsole& c) const;
  void next_turn_after(int i);

  std::vector<Entry> entries_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  int owner_ = -1;
};

}  // namespace dt::test
