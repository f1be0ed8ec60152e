/*
 * Gathers what a history row is stamped with (operation name, station, run id, UTC time text) and
 * works out which fields a row shows as changed. The station and run come from the environment,
 * the password database and the host name through history_config_from_env, and history_now reads
 * the clock through that same config. history_changes needs no config: it compares the two sides
 * of a row that has already been read.
 */
#include "runtime/store/history.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

namespace dt {

const char* history_op_name(HistoryOp op) {
  switch (op) {
    case HistoryOp::Add: return "add";
    case HistoryOp::Change: return "change";
    case HistoryOp::Delete: return "delete";
  }
  return "";
}

// Tries each operation against history_op_name, so reading and writing share one spelling. The
// match is exact: "Add" or an empty string gives nullopt.
std::optional<HistoryOp> history_op_from(const std::string& name) {
  for (HistoryOp op : {HistoryOp::Add, HistoryOp::Change, HistoryOp::Delete})
    if (name == history_op_name(op)) return op;
  return std::nullopt;
}

namespace {

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The password database first: USER and LOGNAME are often unset (cron, su, a service) or
// left over from another user.
std::string login_name() {
  // The strings of `pw` point into this buffer, so the name is copied into the returned string
  // before the buffer goes.
  std::string buf(4096, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
    return found->pw_name;
  return env_or("USER", env_or("LOGNAME", "uid" + std::to_string(::getuid())));
}

std::string user_at_host() {
  const std::string user = login_name();
  // Zeroed and filled to one byte less than its size, so a host name cut short still ends in a
  // NUL.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
  return user + "@" + host;
}

// Short and unlikely to repeat: the pid, the start time and a random part.
std::string new_run_id() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto t = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // The counter separates calls that see the same clock value. Only the six lowest base-36 digits
  // are kept, lowest first, which leaves 36^6, about 2.18 billion, possible ids.
  const std::uint64_t mix =
      (t ^ (static_cast<std::uint64_t>(rd()) << 20) ^ (static_cast<std::uint64_t>(::getpid()) << 40)) +
      counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  std::uint64_t v = mix;
  for (int i = 0; i < 6; ++i, v /= 36) s += kDigits[v % 36];
  return s;
}

}  // namespace

HistoryConfig history_config_from_env() {
  HistoryConfig c;
  c.station = env_or("DIGTALLY_STATION", user_at_host());
  c.run = new_run_id();
  if (const char* d = std::getenv("DIGTALLY_HISTORY_DAYS"); d && *d) {
    char* end = nullptr;
    const long v = std::strtol(d, &end, 10);
    // The whole text must be a number from 1 to 999999: "90" is taken, while "90d", "0" and
    // "1000000" leave the default of keep_days.
    if (end && *end == '\0' && v > 0 && v < 1000000) c.keep_days = static_cast<int>(v);
  }
  return c;
}

std::string history_time(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // UTC whatever the station's time zone, so rows of several stations compare as text: 0 gives
  // "1970-01-01 00:00:00".
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::int64_t history_now(const HistoryConfig& config) {
  if (config.now) return config.now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The result points into `row`, which must outlive it unchanged.
std::vector<FieldChange> history_changes(const FileDef& def, const HistoryRow& row) {
  std::vector<FieldChange> out;
  auto empty = [&](std::size_t i, const FieldValue& v) {
    if (def.fields[i].type != FieldType::String) return v.num == 0;
    return v.text.find_first_not_of(' ') == std::string::npos;
  };
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    // A side with fewer values than the layout has fields counts as absent for the rest.
    const FieldValue* b = row.before && i < row.before->size() ? &(*row.before)[i] : nullptr;
    const FieldValue* a = row.after && i < row.after->size() ? &(*row.after)[i] : nullptr;
    // With both sides present any difference is listed, so 5 becoming 0 shows. With one side, a 0
    // or an all-space text is left out.
    if (b && a) {
      if (!(*b == *a)) out.push_back({static_cast<int>(i), b, a});
    } else if ((b && !empty(i, *b)) || (a && !empty(i, *a))) {
      out.push_back({static_cast<int>(i), b, a});
    }
  }
  return out;
}

}  // namespace dt
