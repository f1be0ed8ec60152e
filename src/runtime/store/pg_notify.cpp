/*
 * Tells sessions of each other's table writes through PostgreSQL's LISTEN and NOTIFY. note_write
 * gathers channel names in the session's `written` set, and pg_notify_then turns such a set into
 * statements put ahead of the caller's SQL. On the hearing side changed() listens once per session
 * epoch, then drains libpq's queue into the shared `heard` set and asks whether its own channel is
 * there.
 */
#include "runtime/store/pg_notify.h"

#include "runtime/store/pg_file.h"

namespace dt {
namespace {

constexpr std::size_t kMaxIdentifier = 63;  // NAMEDATALEN - 1

std::string quoted(PGconn* conn, const std::string& name) {
  // A null from libpq becomes an empty string, which the callers take as a name to skip or refuse.
  char* q = PQescapeIdentifier(conn, name.c_str(), name.size());
  if (!q) return {};
  std::string out(q);
  PQfreemem(q);
  return out;
}

}  // namespace

std::string pg_channel(const std::string& qualified) { return qualified.substr(0, kMaxIdentifier); }

std::string pg_notify_then(PGconn* conn, std::unordered_set<std::string>& channels, const char* sql) {
  std::string out;
  for (const std::string& c : channels)
    if (const std::string q = quoted(conn, c); !q.empty()) out += "NOTIFY " + q + "; ";
  channels.clear();
  return out + sql;
}

bool pg_listen(PGconn* conn, const std::string& channel) {
  const std::string q = quoted(conn, channel);
  if (q.empty()) return false;
  PGresult* r = PQexec(conn, ("LISTEN " + q).c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

void pg_take_notices(PGconn* conn, std::unordered_set<std::string>& heard) {
  if (!PQconsumeInput(conn)) return;
  const int me = PQbackendPID(conn);
  while (PGnotify* n = PQnotifies(conn)) {
    if (n->be_pid != me) heard.insert(n->relname);
    PQfreemem(n);
  }
}

void PgFile::note_write() { s_->written.insert(pg_channel(lock_name())); }

// Only between transactions, when nothing is on its way; the first call of a session LISTENs.
bool PgFile::changed() {
  PgSession& s = *s_;
  if (!open_ || !s.alive() || s.tx_owner || s.run_members > 0 || s.ahead_owner || s.copy_pending) return false;
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
  const std::string channel = pg_channel(lock_name());
  if (listen_epoch_ != s.epoch) {
    listen_epoch_ = s.epoch;
    pg_listen(conn_, channel);
    return false;
  }
  pg_take_notices(conn_, s.heard);
  // Only this table's channel is taken out; the others stay for the handles they concern.
  return s.heard.erase(channel) > 0;
}

}  // namespace dt
