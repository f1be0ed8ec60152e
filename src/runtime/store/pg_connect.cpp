#include "runtime/store/pg_connect.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/store/fault_log.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

// libpq writes some warnings (a password file others may read) straight to standard error,
// past any notice processor: while connecting that is taken into a file of its own, so it
// cannot land on the screen, and goes to the log and the commands' standard error.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = file_ ? ::dup(STDERR_FILENO) : -1;
    if (saved_ >= 0 && ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  ~StderrCapture() { (void)finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string finish() {
    std::string text;
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      std::rewind(file_);
      char buf[512];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0 && text.size() < 8192) text.append(buf, n);
    }
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

void note_warning(const std::string& text) {
  if (text.empty()) return;
  record_fault(StoreCause{0, "CONNECT", "libpq", text}, {});
}

// The server's warnings go to the log, never to the screen; its notices ("already exists,
// skipping") are the program's own business and are dropped.
void on_notice(void* /*arg*/, const PGresult* r) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (!severity || std::strcmp(severity, "NOTICE") == 0 || std::strcmp(severity, "DEBUG") == 0 ||
      std::strcmp(severity, "LOG") == 0 || std::strcmp(severity, "INFO") == 0)
    return;
  std::string text = PQresultErrorMessage(r) ? PQresultErrorMessage(r) : "";
  text.resize(trim_right(text, " \n").size());
  note_warning(printable(text));
}

// "FATAL:  28P01: password ..." under PQERRORS_VERBOSE: the code the server sent, never its words.
std::string sqlstate_in(const char* message) {
  if (!message) return {};
  const char* p = std::strstr(message, ":  ");
  if (!p) return {};
  p += 3;
  std::string code(p, strnlen(p, 5));
  if (code.size() != 5 || p[5] != ':') return {};
  for (char c : code)
    if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z')) return {};
  return code;
}

int connect_timeout(PGconn* c) {
  int seconds = 0;
  if (PQconninfoOption* opts = PQconninfo(c)) {
    for (PQconninfoOption* o = opts; o->keyword; ++o)
      if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val) seconds = std::atoi(o->val);
    PQconninfoFree(opts);
  }
  return seconds > 0 ? std::max(seconds, 2) : 0;
}

// PQconnectdb's loop, with the verbose error form set first (it needs a connection object).
// A host that does not answer within the timeout gives way to the next one, as libpq's own does.
bool run_connect(PGconn* c) {
  const int timeout = connect_timeout(c);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  std::string host = PQhost(c) ? PQhost(c) : "";
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  for (;;) {
    if (st == PGRES_POLLING_OK) return true;
    if (st == PGRES_POLLING_FAILED) return false;
    const std::string now_host = PQhost(c) ? PQhost(c) : "";
    if (now_host != host) {
      host = now_host;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    }
    pollfd p{PQsocket(c), static_cast<short>(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    int wait_ms = -1;
    if (timeout > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(left.count());
    }
    if (p.fd < 0) return false;
    const int n = ::poll(&p, 1, wait_ms);
    if (n < 0 && errno != EINTR) return false;
    if (n == 0) return false;  // timed out
    st = PQconnectPoll(c);
  }
}

}  // namespace

StoreCode code_of_sqlstate(const std::string& s, bool connecting) {
  if (s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03" || s == "53300")
    return kDatabaseUnreachable;
  if (s == "28P01" || s == "28000") return kDatabaseLogin;
  if (s == "3D000") return kDatabaseNotFound;
  if (connecting) return kDatabaseLogin;
  if (s == "53100") return kDiskFull;
  if (s == "57014") return kFileBusy;  // a wait for another station's lock, cancelled (pg_wait.h)
  if (s == "42501") return kAccessDenied;
  if (s == "25006") return kFileReadOnly;
  if (s == "42P01") return kFileNotFound;
  if (s == "42P07" || s == "23505") return kFileExists;
  return kDatabaseError;
}

std::string pg_scrub(const std::string& text, const std::string& conninfo) {
  std::string out = text;
  char* err = nullptr;
  if (PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err)) {
    for (PQconninfoOption* o = opts; o->keyword; ++o)
      if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
        for (auto at = out.find(o->val); at != std::string::npos; at = out.find(o->val, at))
          out.replace(at, std::strlen(o->val), "********");
    PQconninfoFree(opts);
  }
  if (err) PQfreemem(err);
  // libpq's lines (the message, a DETAIL, a LOCATION) as one line.
  out.resize(trim_right(out, " \n").size());
  for (auto at = out.find('\n'); at != std::string::npos; at = out.find('\n', at)) out.replace(at, 1, "; ");
  return printable(out);
}

PGconn* pg_connect(const std::string& conninfo, StoreCode& code, std::string& cause) {
  code = kOk;
  cause.clear();
  if (std::string missing; !libpq_loaded(missing)) {
    code = kDatabaseLibrary;
    cause = missing;
    return nullptr;
  }
  {
    char* err = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &err);
    if (err) {
      std::string why = err;
      why.resize(trim_right(why, " \n").size());
      cause = pg_scrub(why, conninfo);
      PQfreemem(err);
    }
    if (!parsed) {
      code = kDatabaseSetting;
      return nullptr;
    }
    PQconninfoFree(parsed);
  }
  // A server that does not answer must not hang the program; the text's own timeout wins.
  // Keepalives make a vanished server machine show as a broken connection within a minute.
  // The client encoding comes after the text: records go to the server as UTF-8 whatever it says.
  const char* keys[] = {"connect_timeout",           "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "fallback_application_name", "dbname",          "client_encoding",     nullptr};
  const char* vals[] = {"10", "30", "10", "3", "digtally", conninfo.c_str(), "UTF8", nullptr};
  StderrCapture capture;
  PGconn* c = PQconnectStartParams(keys, vals, 1);
  bool up = false;
  if (c && PQstatus(c) != CONNECTION_BAD) {
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    PQsetNoticeReceiver(c, on_notice, nullptr);
    up = run_connect(c) && PQstatus(c) == CONNECTION_OK;
  }
  std::string warning = capture.finish();
  warning.resize(trim_right(warning, " \n").size());
  if (up) {
    PQsetErrorVerbosity(c, PQERRORS_DEFAULT);  // statements' faults carry their SQLSTATE apart
    note_warning(pg_scrub(warning, conninfo));
    return c;
  }
  std::string message = c ? PQerrorMessage(c) : "out of memory";
  message.resize(trim_right(message, " \n").size());
  const std::string state = sqlstate_in(c ? PQerrorMessage(c) : nullptr);
  // No SQLSTATE: the server never answered (no such host, nobody listening, timed out), or
  // libpq itself had no password to give.
  if (!state.empty()) code = code_of_sqlstate(state, true);
  else if (c && PQconnectionNeedsPassword(c)) code = kDatabaseLogin;
  else code = kDatabaseUnreachable;
  if (!warning.empty()) message = warning + "; " + message;
  cause = pg_scrub(message, conninfo);
  PQfinish(c);
  return nullptr;
}

}  // namespace dt
