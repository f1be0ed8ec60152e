// The libpq calls the program makes, loaded with dlopen at the first call. Linked at start,
// libpq and the two dozen libraries it pulls in (TLS, Kerberos, LDAP) cost a start on the
// SQLite files more than all its own work; only a station on PostgreSQL needs them.
//
// Each entry takes its type from libpq-fe.h, so a signature that does not match the header
// does not compile. A call libpq has not got here fails to link: add its line below.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstddef>
#include <string>

#include "runtime/store/pg_connect.h"

namespace {

// The name has no slash, so the dynamic linker looks for it on its usual search path. The 5 is
// part of the runtime library's name, so the plain development link (libpq.so) need not be
// installed.
constexpr const char* kLibpq = "libpq.so.5";

// Holds the outcome of the one load attempt: either a handle and an empty error, or a null handle
// and a text saying why. There is no dlclose on purpose to rely on: function pointers taken from
// the handle are kept in statics by the entries below, and unloading the library would leave them
// dangling.
struct Libpq {
  void* handle = nullptr;
  std::string error;
  Libpq() {
    // RTLD_NOW binds the symbols during the load, so a broken dependency shows here as a null
    // handle and not in the middle of a later call. RTLD_LOCAL keeps the library's names out of
    // the global scope, where this program defines functions of the same names.
    handle = ::dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // dlerror clears its state when read, so it is called once and its result kept. It may be
      // null, which a std::string must not be built from.
      const char* e = ::dlerror();
      error = e ? e : std::string(kLibpq) + ": cannot be loaded";
    }
  }
};

Libpq& libpq() {
  // Built at the first call, and only once even if several threads arrive together. A failed load
  // is therefore final for the process: installing the library later takes a restart to be
  // noticed.
  static Libpq lib;
  return lib;
}

// F is the pointer type of the function asked for. The result is null both when the library did
// not load and when it loaded but has no such symbol, so an entry needs just one test before it
// falls back.
template <typename F>
F resolve(const char* name) {
  Libpq& lib = libpq();
  // The lookup goes through this handle and not the global scope, where it could find the
  // program's own entry of the same name, which would then call itself without end.
  return lib.handle ? reinterpret_cast<F>(::dlsym(lib.handle, name)) : nullptr;
}

}  // namespace

namespace dt {
// May be called before or after any PQ function, since whichever comes first does the load. The
// caller's error is overwritten in both cases and ends empty on success.
bool libpq_loaded(std::string& error) {
  error = libpq().error;
  return libpq().handle != nullptr;
}
}  // namespace dt

// Without the library nothing ever connects, so only the calls on a missing connection
// matter; their fallbacks answer as libpq does for a null connection.
#define DT_PQ(ret, name, params, args, fallback)              \
  extern "C" ret name params {                                \
    static const auto fn = resolve<decltype(&::name)>(#name); \
    if (!fn) return fallback;                                 \
    return fn args;                                           \
  }

// Each row below defines one C function that looks up its target at its first call and keeps the
// answer, null included. Without the library PQconnectdb gives null, PQstatus then CONNECTION_BAD
// and PQerrorMessage the load error, so a caller's ordinary failure path reports it. Keep the
// arguments in the order of the parameters: row and field are both int, so swapping them would
// still compile. PQgetCopyData falls back to -2, an error, because -1 would mean that the copy had
// finished.
DT_PQ(PGconn*, PQconnectStartParams, (const char* const* keywords, const char* const* values, int expand_dbname),
      (keywords, values, expand_dbname), nullptr)
DT_PQ(PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn), PGRES_POLLING_FAILED)
DT_PQ(PGVerbosity, PQsetErrorVerbosity, (PGconn * conn, PGVerbosity v), (conn, v), PQERRORS_DEFAULT)
DT_PQ(PQnoticeReceiver, PQsetNoticeReceiver, (PGconn * conn, PQnoticeReceiver proc, void* arg), (conn, proc, arg),
      nullptr)
DT_PQ(int, PQconnectionNeedsPassword, (const PGconn* conn), (conn), 0)
DT_PQ(PQconninfoOption*, PQconninfo, (PGconn * conn), (conn), nullptr)
DT_PQ(char*, PQhost, (const PGconn* conn), (conn), nullptr)
DT_PQ(PGconn*, PQconnectdb, (const char* conninfo), (conninfo), nullptr)
DT_PQ(PGconn*, PQconnectdbParams, (const char* const* keywords, const char* const* values, int expand_dbname),
      (keywords, values, expand_dbname), nullptr)
DT_PQ(void, PQfinish, (PGconn * conn), (conn), void())
DT_PQ(void, PQreset, (PGconn * conn), (conn), void())
DT_PQ(void, PQconninfoFree, (PQconninfoOption * options), (options), void())
DT_PQ(ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
DT_PQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn), PQTRANS_UNKNOWN)
DT_PQ(const char*, PQparameterStatus, (const PGconn* conn, const char* name), (conn, name), nullptr)
DT_PQ(int, PQserverVersion, (const PGconn* conn), (conn), 0)
DT_PQ(char*, PQerrorMessage, (const PGconn* conn), (conn), libpq().error.data())
DT_PQ(int, PQsocket, (const PGconn* conn), (conn), -1)
DT_PQ(int, PQbackendPID, (const PGconn* conn), (conn), 0)
DT_PQ(int, PQclientEncoding, (const PGconn* conn), (conn), -1)
DT_PQ(int, PQsetClientEncoding, (PGconn * conn, const char* encoding), (conn, encoding), -1)
DT_PQ(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void* arg), (conn, proc, arg),
      nullptr)
DT_PQ(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query), nullptr)
DT_PQ(PGresult*, PQexecParams,
      (PGconn * conn, const char* command, int n, const Oid* types, const char* const* values, const int* lengths,
       const int* formats, int result_format),
      (conn, command, n, types, values, lengths, formats, result_format), nullptr)
DT_PQ(PGresult*, PQprepare, (PGconn * conn, const char* name, const char* query, int n, const Oid* types),
      (conn, name, query, n, types), nullptr)
DT_PQ(PGresult*, PQexecPrepared,
      (PGconn * conn, const char* name, int n, const char* const* values, const int* lengths, const int* formats,
       int result_format),
      (conn, name, n, values, lengths, formats, result_format), nullptr)
DT_PQ(int, PQsendQuery, (PGconn * conn, const char* query), (conn, query), 0)
DT_PQ(int, PQsendQueryParams,
      (PGconn * conn, const char* command, int n, const Oid* types, const char* const* values, const int* lengths,
       const int* formats, int result_format),
      (conn, command, n, types, values, lengths, formats, result_format), 0)
DT_PQ(int, PQsendPrepare, (PGconn * conn, const char* name, const char* query, int n, const Oid* types),
      (conn, name, query, n, types), 0)
DT_PQ(int, PQsendQueryPrepared,
      (PGconn * conn, const char* name, int n, const char* const* values, const int* lengths, const int* formats,
       int result_format),
      (conn, name, n, values, lengths, formats, result_format), 0)
DT_PQ(int, PQsetSingleRowMode, (PGconn * conn), (conn), 0)
DT_PQ(PGresult*, PQgetResult, (PGconn * conn), (conn), nullptr)
DT_PQ(int, PQisBusy, (PGconn * conn), (conn), 0)
DT_PQ(int, PQconsumeInput, (PGconn * conn), (conn), 0)
DT_PQ(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg), -1)
DT_PQ(int, PQflush, (PGconn * conn), (conn), -1)
DT_PQ(PGnotify*, PQnotifies, (PGconn * conn), (conn), nullptr)
DT_PQ(int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes), (conn, buffer, nbytes), -1)
DT_PQ(int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg), -1)
DT_PQ(int, PQgetCopyData, (PGconn * conn, char** buffer, int async), (conn, buffer, async), -2)
DT_PQ(ExecStatusType, PQresultStatus, (const PGresult* res), (res), PGRES_FATAL_ERROR)
DT_PQ(char*, PQresultErrorMessage, (const PGresult* res), (res), nullptr)
DT_PQ(char*, PQresultErrorField, (const PGresult* res, int field), (res, field), nullptr)
DT_PQ(int, PQntuples, (const PGresult* res), (res), 0)
DT_PQ(int, PQnfields, (const PGresult* res), (res), 0)
DT_PQ(char*, PQfname, (const PGresult* res, int field), (res, field), nullptr)
DT_PQ(int, PQfnumber, (const PGresult* res, const char* name), (res, name), -1)
DT_PQ(Oid, PQftype, (const PGresult* res, int field), (res, field), 0)
DT_PQ(char*, PQcmdTuples, (PGresult * res), (res), nullptr)
DT_PQ(char*, PQgetvalue, (const PGresult* res, int row, int field), (res, row, field), nullptr)
DT_PQ(int, PQgetlength, (const PGresult* res, int row, int field), (res, row, field), 0)
DT_PQ(int, PQgetisnull, (const PGresult* res, int row, int field), (res, row, field), 1)
DT_PQ(void, PQclear, (PGresult * res), (res), void())
DT_PQ(PGcancel*, PQgetCancel, (PGconn * conn), (conn), nullptr)
DT_PQ(int, PQcancel, (PGcancel * cancel, char* errbuf, int errbufsize), (cancel, errbuf, errbufsize), 0)
DT_PQ(void, PQfreeCancel, (PGcancel * cancel), (cancel), void())
DT_PQ(void, PQfreemem, (void* ptr), (ptr), void())
DT_PQ(char*, PQescapeLiteral, (PGconn * conn, const char* str, std::size_t len), (conn, str, len), nullptr)
DT_PQ(char*, PQescapeIdentifier, (PGconn * conn, const char* str, std::size_t len), (conn, str, len), nullptr)

#undef DT_PQ

// Its message is its caller's to free, so none without the library.
extern "C" PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  // Unlike the rows above, this fallback has an out parameter to set as well as a result to
  // return.
  static const auto fn = resolve<decltype(&::PQconninfoParse)>("PQconninfoParse");
  if (fn) return fn(conninfo, errmsg);
  // Callers may pass no errmsg. One who does gets null in place of whatever the pointer held, so
  // no stray address is printed or freed; the caller must allow for a null result without a
  // message.
  if (errmsg) *errmsg = nullptr;
  return nullptr;
}
