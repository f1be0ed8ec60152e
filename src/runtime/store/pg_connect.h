#pragma once
// Connecting to PostgreSQL: the attempt, the classification of its failure by libpq's status
// and the server's SQLSTATE (never by the words of a message, which are translated), and the
// routing of libpq's notices away from the screen.
#include <libpq-fe.h>

#include <string>

#include "runtime/store/errors.h"

namespace dt {

// The store code of a server error by its SQLSTATE; `connecting` for an error that ended a
// connection attempt (any other then means the server would not take this station).
StoreCode code_of_sqlstate(const std::string& sqlstate, bool connecting);

// Connects with the program's settings before `conninfo`'s own. On failure returns null with
// the code and the cause (libpq's message, SQLSTATE, the loader's text), the password never in it.
PGconn* pg_connect(const std::string& conninfo, StoreCode& code, std::string& cause);

// `text` with the password of `conninfo` taken out and control characters shown as codes.
std::string pg_scrub(const std::string& text, const std::string& conninfo);

// Whether libpq could be loaded, and the loader's words when it could not.
bool libpq_loaded(std::string& error);

}  // namespace dt
