#pragma once
// A statement sent to the server and its answer awaited so that a wait for another station
// (a row or a lock its long transaction holds) is a store wait like any other: told through
// the hooks, stopped by Ctrl+C or at the wait limit by cancelling the statement, which then
// fails with query_canceled (57014).
#include <libpq-fe.h>

#include <functional>

namespace dt {

class BusyWait;

// `send` hands the statement to libpq (PQsendQuery...) and answers its 1 or 0. The result as
// PQexec would give it: the last, or the first that failed; null when nothing could be sent.
// Without `wait` it waits for the answer as long as it takes, unseen.
PGresult* pg_exec_waiting(PGconn* conn, BusyWait* wait, const std::function<int()>& send);

}  // namespace dt
