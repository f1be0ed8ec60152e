// `digtally export names --vcard`: one vCard 3.0 per name (RFC 2426 values, RFC 6350 folding).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli/exit_status.h"
#include "cli/export.h"
#include "cli/station.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

constexpr std::size_t kFoldAt = 75;  // octets of a line, CRLF not counted

// Text value escaping: backslash, comma, semicolon and line breaks.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == ',' || c == ';') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c != '\r') out += c;
  }
  return out;
}

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A content line, folded: each physical line at most 75 octets with the blank that begins a
// continuation, and never cut inside a UTF-8 sequence.
void append_line(std::string& card, std::string_view line, bool fold) {
  std::size_t room = kFoldAt;
  while (fold && line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && continuation_byte(line[cut])) --cut;
    card.append(line.substr(0, cut)).append("\r\n ");
    line.remove_prefix(cut);
    room = kFoldAt - 1;
  }
  card.append(line).append("\r\n");
}

// 64-bit FNV-1a from a given start.
std::uint64_t fnv1a(std::string_view s, std::uint64_t h) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// splitmix64's finaliser: every input bit moves every output bit.
std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A UUID (RFC 9562 version 8, made from a name) for a record of one name book: the same
// record of the same file gives the same UID in every export.
std::string record_uid(const std::string& book, long recno) {
  const std::string name = book + "#" + std::to_string(recno);
  std::uint64_t hi = mixed(fnv1a(name, 0xcbf29ce484222325ULL));
  std::uint64_t lo = mixed(fnv1a(name, hi ^ 0x9e3779b97f4a7c15ULL));
  hi = (hi & ~0xF000ULL) | 0x8000ULL;              // version 8
  lo = (lo & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // variant 10
  char b[48];
  std::snprintf(b, sizeof b, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>(hi >> 16 & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return b;
}

// The name book's identity in the UIDs: the file's full path, or on a database the one book
// it holds.
std::string book_identity(const AppContext& ctx) {
  if (const char* db = std::getenv("DIGTALLY_DATABASE"); db && *db) return "database NAME";
  std::error_code ec;
  const auto path =
      std::filesystem::weakly_canonical(std::filesystem::absolute(ctx.store.directory() / "NAME.DAT", ec), ec);
  return "file " + path.string();
}

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%dT%H%M%SZ", &tm);
  return b;
}

}  // namespace

int export_vcard(AppContext& ctx, std::FILE* out, std::FILE* err, const VcardOptions& options) {
  const FileDef& def = NAME_DAT;
  RecordFile& rf = ctx.NAME;
  if (const int code = open_shared(ctx, rf, false); code != kOk) {
    report_store_error(err, "export", rf, code);
    return kStoreFailed;
  }
  const CsvFile& names = *csv_file("names");
  auto value = [&](const Row& row, const char* label) {
    const int f = def.field_index(label);
    std::string t;
    for (const ColumnDef& c : names.columns)
      if (std::string_view(c.label) == label) export_field(c, row[static_cast<std::size_t>(f)], t);
    return t;
  };
  const std::string book = book_identity(ctx), rev = "REV:" + utc_now();
  bool written = true;
  std::string card;
  const int code = each_record(ctx, def, NAM_NAME, err, "Exporting NAME.DAT", [&](const Row& row) {
    const std::string last = value(row, "LNAME"), first = value(row, "FNAME");
    card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    auto line = [&](const std::string& l) { append_line(card, l, options.fold); };
    line("UID:urn:uuid:" + record_uid(book, rf.pointer()));
    line("N:" + escaped(last) + ";" + escaped(first) + ";;;");
    line("FN:" + escaped(first.empty() || last.empty() ? first + last : first + " " + last));
    const std::string street = value(row, "ADDRESS"), city = value(row, "CITY"), state = value(row, "STATE"),
                      zip = value(row, "ZIPCODE");
    if (!(street + city + state + zip).empty())
      line("ADR;TYPE=HOME:;;" + escaped(street) + ";" + escaped(city) + ";" + escaped(state) + ";" + escaped(zip) +
           ";");
    if (const std::string tel = value(row, "PHONE"); !tel.empty()) line("TEL;TYPE=HOME,VOICE:" + tel);
    if (const std::string note = value(row, "COMMENTS"); !note.empty()) line("NOTE:" + escaped(note));
    line(rev);
    card += "END:VCARD\r\n";
    return written = std::fwrite(card.data(), 1, card.size(), out) == card.size();
  });
  return end_export(rf, written, code, out, err);
}

}  // namespace dt::cli
