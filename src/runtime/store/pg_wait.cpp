#include "runtime/store/pg_wait.h"

#include <poll.h>

#include <chrono>

#include "runtime/store/busy_wait.h"

namespace dt {

namespace {
// Most statements answer within this; only a longer one is a wait that the hooks watch.
constexpr int kAnswerMillis = 200;
constexpr int kPollMillis = 10;  // between the pauses the hooks make

// True once the answer is in (or the connection failed); waits for the socket up to `millis`.
bool answered(PGconn* conn, int millis) {
  for (;;) {
    if (PQconsumeInput(conn) == 0 || PQisBusy(conn) == 0) return true;
    if (millis <= 0) return false;
    pollfd p{PQsocket(conn), POLLIN, 0};
    const auto start = std::chrono::steady_clock::now();
    if (::poll(&p, 1, millis) <= 0) return false;
    millis -= static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
}

void cancel(PGconn* conn) {
  if (PGcancel* c = PQgetCancel(conn)) {
    char err[256];
    (void)PQcancel(c, err, sizeof err);
    PQfreeCancel(c);
  }
}
// Polls until the answer is in, through the wait's pauses; cancels the statement when the
// wait ends without it.
void await_answer(PGconn* conn, BusyWait& wait) {
  bool cancelled = false;
  while (!answered(conn, kPollMillis)) {
    if (!cancelled && !wait.pause()) {
      cancel(conn);  // the answer, an error, follows
      cancelled = true;
    }
    if (cancelled) (void)answered(conn, kAnswerMillis);
  }
}
}  // namespace

PGresult* pg_exec_waiting(PGconn* conn, BusyWait* wait, const std::function<int()>& send) {
  // As PQexec does: what an earlier statement left unread goes first.
  while (PGresult* r = PQgetResult(conn)) {
    const ExecStatusType st = PQresultStatus(r);
    PQclear(r);
    if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT) break;
  }
  if (send() != 1) return nullptr;
  if (wait && !answered(conn, kAnswerMillis)) await_answer(conn, *wait);
  PGresult* kept = nullptr;
  while (PGresult* r = PQgetResult(conn)) {
    const ExecStatusType st = PQresultStatus(r);
    if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
      PQclear(r);
    } else {
      if (kept) PQclear(kept);
      kept = r;
    }
    if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT) break;
  }
  return kept;
}

}  // namespace dt
