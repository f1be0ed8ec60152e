// The PostgreSQL file's session locks: its open mode and station key, the writers' locks of
// the transaction, and whether a hold mark's station is alive.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/store/pg_connect.h"
#include "runtime/store/pg_file.h"
#include "runtime/store/pg_wait.h"
#include "runtime/store/stored_text.h"

namespace dt {

// Takes, tests and gives back PostgreSQL advisory locks for a file handle. A handle gets its
// open-mode lock, shared or exclusive, and then a random station key, both bound to the session;
// the session's tally in opened and its stations list must change in step with them. Writers'
// locks belong to the transaction instead, and a hold's owner is tested by trying to take its key.
StoreCode PgFile::take_session_locks(bool exclusive) {
  PgSession& s = *s_;
  PgSession::Opened& mine = s.opened[lock_name()];
  if (exclusive ? (mine.shared > 0 || mine.exclusive) : mine.exclusive) return kSharingViolation;
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  auto new_key = [&] {
    std::int64_t key = 0;
    // The shift leaves 0 to 2^62 - 1, so adding 1 keeps the key positive and apart from 0, which
    // station_ holds when there is none.
    do key = static_cast<std::int64_t>(gen() >> 2) + 1;
    while (s.own_station(key));
    return key;
  };
  const char* mode = exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared";
  std::int64_t station = new_key();
  PgParams p;
  p.text(lock_name());
  p.num(station);
  PgResult r;
  // With no ELSE, a refused open mode yields NULL and no key is tried; "f" means the mode was
  // granted but the key was taken.
  StoreCode code = query(std::string("SELECT CASE WHEN ") + mode +
                             "(hashtext('digtally open'), hashtext($1)) THEN pg_try_advisory_lock($2::bigint) END",
                         p, r);
  if (code != kOk) return code;
  if (r.null(0, 0)) return kSharingViolation;
  // Eight keys are tried in all; after the last refusal the open-mode lock already granted is
  // given back.
  for (int tries = 1; std::strcmp(r.get(0, 0), "t") != 0; ++tries) {
    if (tries == 8) {
      PgParams u;
      u.text(lock_name());
      (void)query(std::string(exclusive ? "SELECT pg_advisory_unlock" : "SELECT pg_advisory_unlock_shared") +
                      "(hashtext('digtally open'), hashtext($1))",
                  u, r);
      return kSharingViolation;
    }
    station = new_key();
    PgParams q;
    q.num(station);
    if ((code = query("SELECT pg_try_advisory_lock($1::bigint)", q, r)) != kOk) return code;
  }
  if (exclusive) mine.exclusive = true;
  else ++mine.shared;
  s.stations.push_back(station);
  station_ = station;
  locked_ = true;
  return kOk;
}

void PgFile::drop_session_locks() {
  PgSession& s = *s_;
  if (!locked_ || epoch_ != s.epoch) return;
  locked_ = false;
  // An aborted transaction refuses further statements, so the unlock is owed until its rollback.
  // The last user sends none: its locks end with the session.
  if (s.users > 1 && s.alive() && aborted()) {
    s.owed.push_back({exclusive_, lock_name(), station_});
  } else if (s.users > 1 && s.alive()) {
    PgParams p;
    p.text(lock_name());
    p.num(station_);
    PgResult r;
    (void)query(std::string("SELECT ") + (exclusive_ ? "pg_advisory_unlock" : "pg_advisory_unlock_shared") +
                    "(hashtext('digtally open'), hashtext($1)), pg_advisory_unlock($2::bigint)",
                p, r);
  }
  PgSession::Opened& mine = s.opened[lock_name()];
  if (exclusive_) mine.exclusive = false;
  else --mine.shared;
  std::erase(s.stations, station_);
}

StoreCode PgFile::lock_writes(const char* what) {
  const MayWait waits(may_wait_, true);
  PgParams p;
  p.text(schema_ + "." + base_);
  PgResult r;
  // The lock lasts until the transaction ends, so this must run inside one.
  return exec_prepared(
      std::string("lock_") + what,
      [&] { return std::string("SELECT pg_advisory_xact_lock(hashtext('digtally ") + what + "'), hashtext($1))"; }, p,
      r);
}

StoreCode PgFile::station_alive(std::int64_t station, bool& alive) {
  if (s_->own_station(station)) {
    alive = true;
    return kOk;
  }
  PgParams p;
  p.num(station);
  PgResult r;
  // A free key is taken and released at once, giving "f"; a refused one gives "t". On failure
  // alive is false, so check the code first.
  const StoreCode code = exec_prepared(
      "alive",
      [] { return std::string("SELECT NOT (pg_try_advisory_lock($1::bigint) AND pg_advisory_unlock($1::bigint))"); }, p,
      r);
  alive = code == kOk && r.rows() == 1 && std::strcmp(r.get(0, 0), "t") == 0;
  return code;
}

StoreCode PgFile::check_replaced() {
  return s_->tx_owner || (s_->run_members > 0 && !s_->run_over && !writes_run_) ? kAccessDenied : kOk;
}

}  // namespace dt
