#pragma once
// Other stations' writes told through the server: a write transaction sends NOTIFY on the
// channel of every table it wrote (the server delivers them at its commit, and drops them with
// a rollback); a station LISTENs on its open tables' channels and takes what it was sent
// without blocking, while its screen waits for a key.
#include <libpq-fe.h>

#include <string>
#include <unordered_set>

namespace dt {

// A table's channel: its schema-qualified name, cut as the server cuts identifiers.
std::string pg_channel(const std::string& qualified);
// `sql` (a COMMIT) with a NOTIFY for each channel before it; the set is emptied.
std::string pg_notify_then(PGconn* conn, std::unordered_set<std::string>& channels, const char* sql);
// LISTEN on the channel, as a statement of its own (the session idle).
bool pg_listen(PGconn* conn, const std::string& channel);
// What the server has sent, read without blocking: the channels of other sessions' notices
// are added to `heard` (this session's own writes are its screens' to show).
void pg_take_notices(PGconn* conn, std::unordered_set<std::string>& heard);

}  // namespace dt
