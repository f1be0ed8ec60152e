/*
 * Keeps one server connection for many handles, together with what is true of that session only.
 * acquire() counts a user in, connecting first when the link is down, and release() closes it at
 * the last one. Every new session and the final close pass through fresh(), which raises the epoch
 * so handles can tell that their locks and LISTENs are gone.
 */
#include "runtime/store/pg_session.h"

#include <algorithm>

#include "runtime/store/pg_connect.h"

namespace dt {

StoreCode PgSession::connect() {
  StoreCode code = kOk;
  PGconn* c = pg_connect(conninfo, code, fault);
  if (!c) return code;
  conn = c;
  fresh();
  return kOk;
}

StoreCode PgSession::reconnect() {
  if (!conn) return connect();
  // PQreset opens the new session in the same PGconn, so copies of the pointer stay valid.
  PQreset(conn);
  if (PQstatus(conn) != CONNECTION_OK) {
    fault = pg_scrub(PQerrorMessage(conn), conninfo);
    return kDatabaseUnreachable;
  }
  fresh();
  return kOk;
}

void PgSession::fresh() {
  ++epoch;
  prepared.clear();
  opened.clear();
  stations.clear();
  owed.clear();
  tx_owner = nullptr;
  run_members = 0;
  // `runs` is not reset here, so a run id does not come back after a reconnect.
  run_id = ++runs;
  run_over = false;
  ahead_owner = nullptr;
  copy_pending = false;
}

StoreCode PgSession::acquire() {
  if (!alive()) {
    if (const StoreCode code = reconnect(); code != kOk) return code;
  }
  ++users;
  return kOk;
}

void PgSession::release() {
  if (--users > 0) return;
  PQfinish(conn);
  conn = nullptr;
  schema.clear();
  no_schema = false;
  fresh();
}

void PgSession::pay_unlocks() {
  if (owed.empty() || !alive() || PQtransactionStatus(conn) != PQTRANS_IDLE) return;
  for (const Owed& o : owed) {
    const std::string key = std::to_string(o.station);
    const char* vals[] = {o.name.c_str(), key.c_str()};
    PQclear(PQexecParams(conn,
                         o.exclusive ? "SELECT pg_advisory_unlock(hashtext('digtally open'), hashtext($1)), "
                                       "pg_advisory_unlock($2::bigint)"
                                     : "SELECT pg_advisory_unlock_shared(hashtext('digtally open'), hashtext($1)), "
                                       "pg_advisory_unlock($2::bigint)",
                         2, nullptr, vals, nullptr, nullptr, 0));
  }
  owed.clear();
}

bool PgSession::own_station(std::int64_t key) const {
  return std::find(stations.begin(), stations.end(), key) != stations.end();
}

}  // namespace dt
