/*
 * Adds the cards of a vCard input to the name book, all of them or none. import_vcard opens the
 * input and NAME.DAT, and read_vcards hands CardImport::on_card one finished card at a time;
 * map_card turns it into one text per column, fill checks each text into a row, and write passes
 * the rows to the store in batches. The first refusal stops the writing but not the checking, so
 * problems in later cards are still found. finish must come last: it commits or abandons the
 * writes, closes the file and prints the report.
 */
#include "cli/vcard_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "cli/columns.h"
#include "cli/exit_status.h"
#include "cli/progress.h"
#include "cli/station.h"
#include "cli/vcard_reader.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

constexpr long long kLargeImport = 4LL << 20;  // bytes of input: a bar from here
constexpr std::size_t kShown = 50;             // refusals and cuts listed
constexpr std::size_t kBatch = 1000;           // rows handed to the store at once

// Standard input belongs to the process, so it stays open when the import is over.
struct Closer {
  void operator()(std::FILE* f) const {
    if (f && f != stdin) std::fclose(f);
  }
};

// What one card gives each column of the name book, and the property it came from.
struct Mapped {
  // Indexed by Col here and by position in the names columns in CardImport::fill, so the two
  // orders must stay the same.
  std::string text[8];
  const char* from[8] = {"N", "N", "ADR", "ADR", "ADR", "ADR", "TEL", "NOTE"};
  std::vector<std::string> left_out;  // properties (or parts) with no field
};
enum Col { kLast, kFirst, kAddress, kCity, kState, kZip, kPhone, kComments };

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `n` characters of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    // Stops at the byte that begins character n + 1, so the continuation bytes of the last kept
    // character come along: one character of "é1" is two bytes.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) break;
  }
  return std::string(s.substr(0, i));
}

// A line longer than the box is broken at its last blank that fits (or hard, for a word as
// wide as the box); shorter lines stay exactly as they are.
std::string wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t eol = std::min(text.find('\n', from), text.size());
    std::string_view line = text.substr(from, eol - from);
    while (code_points(line) > width) {
      const std::string head = first_chars(line, width);
      const std::size_t blank = head.rfind(' ');
      // With a width of 9, "one two three" has the head "one two t", whose last blank is at 7, so
      // "one two" and then "three" come out. A blank at position 0 is not used, since a cut there
      // would put out an empty line.
      const std::size_t cut = blank != std::string::npos && blank > 0 ? blank : head.size();
      out.append(line.substr(0, cut)).append("\n");
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    out.append(line);
    if (eol == text.size()) break;
    out += '\n';
    from = eol + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s += sep;
    s += p;
  }
  return s;
}

std::string part(const std::vector<std::string>& parts, std::size_t i) { return i < parts.size() ? parts[i] : ""; }

// The digits of a phone number as the form shows it; empty when it is not one of 7 or 10
// digits (a leading 1 before ten is the country code of the numbers the form holds).
std::string phone_text(std::string_view value) {
  std::string d;
  for (char c : value)
    if (c >= '0' && c <= '9') d += c;
  // "+1 (555) 123-4567" has eleven digits and becomes 555-123-4567; with "x12" behind it there are
  // thirteen, and the result is empty.
  if (d.size() == 11 && d[0] == '1') d.erase(0, 1);
  if (d.size() == 7) return d.substr(0, 3) + "-" + d.substr(3);
  if (d.size() == 10) return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
  return "";
}

// The preferred property of that name (the first when none is marked), and the count of all.
const VcardProperty* chosen(const VcardCard& card, const char* name, int& count) {
  const VcardProperty* best = nullptr;
  count = 0;
  for (const VcardProperty& p : card.properties) {
    if (p.name != name) continue;
    ++count;
    // A preferred property replaces only an unmarked one, so the first preferred one in card order
    // wins.
    if (!best || (p.preferred() && !best->preferred())) best = &p;
  }
  return best;
}

void map_name(const VcardCard& card, bool v21, Mapped& m) {
  int count = 0;
  if (const VcardProperty* n = chosen(card, "N", count)) {
    // The parts of N come in a fixed order: last name, first name, middle names, prefix, suffix.
    // The middle names join the first name, as there is no column for them.
    const auto parts = vcard_components(n->value, ';', v21);
    m.text[kLast] = part(parts, 0);
    m.text[kFirst] = joined({part(parts, 1), part(parts, 2)}, " ");
    if (!part(parts, 3).empty()) m.left_out.emplace_back("N prefix");
    if (!part(parts, 4).empty()) m.left_out.emplace_back("N suffix");
  }
  // An N that holds only a prefix or suffix counts as no name, and FN is tried next.
  if (!m.text[kLast].empty() || !m.text[kFirst].empty()) return;
  // No N (vCard 4.0 may leave it out): the formatted name's last word is the last name.
  if (const VcardProperty* fn = chosen(card, "FN", count)) {
    std::string full = vcard_text(fn->value, v21);
    while (!full.empty() && full.back() == ' ') full.pop_back();
    // "Jane Ann Doe" splits at the last blank into "Jane Ann" and "Doe"; a single word becomes the
    // last name alone. Trailing blanks had to go first, or the last word would be empty.
    const std::size_t blank = full.rfind(' ');
    m.text[kLast] = blank == std::string::npos ? full : full.substr(blank + 1);
    m.text[kFirst] = blank == std::string::npos ? "" : full.substr(0, blank);
    // A refusal names the property its text came from, and that is no longer N.
    m.from[kLast] = m.from[kFirst] = "FN";
  }
}

void map_address(const VcardCard& card, bool v21, Mapped& m) {
  int count = 0;
  const VcardProperty* adr = chosen(card, "ADR", count);
  if (!adr) return;
  if (count > 1) m.left_out.emplace_back("ADR beyond the first");
  const auto parts = vcard_components(adr->value, ';', v21);
  // The parts of ADR are post office box, extended address, street, city, region, postal code and
  // country. A street on two lines, "1 High St" and "Flat 2", becomes "1 High St, Flat 2", and the
  // extended address and the box follow it.
  std::string street = part(parts, 2);
  for (std::size_t nl; (nl = street.find('\n')) != std::string::npos;) street.replace(nl, 1, ", ");
  m.text[kAddress] = joined({street, part(parts, 1), part(parts, 0)}, ", ");
  m.text[kCity] = part(parts, 3);
  m.text[kState] = part(parts, 4);
  m.text[kZip] = part(parts, 5);
  if (!part(parts, 6).empty()) m.left_out.emplace_back("ADR country");
}

// Names listed here never reach the left-out report: some are mapped to columns, while PRODID,
// UID, REV and KIND are dropped silently.
bool known_property(const std::string& name) {
  static const char* const kKnown[] = {"N", "FN", "ADR", "TEL", "NOTE", "EMAIL", "PRODID", "UID", "REV", "KIND"};
  for (const char* k : kKnown)
    if (name == k) return true;
  return false;
}

Mapped map_card(const VcardCard& card) {
  // Backslash escapes follow other rules in 2.1, so this flag goes along with every value that is
  // split or unescaped.
  const bool v21 = card.version == "2.1";
  Mapped m;
  map_name(card, v21, m);
  map_address(card, v21, m);
  int count = 0;
  if (const VcardProperty* tel = chosen(card, "TEL", count)) {
    m.text[kPhone] = vcard_text(tel->value, v21);
    if (count > 1) m.left_out.emplace_back("TEL beyond the first");
  }
  // The notes, then the e-mail addresses on lines of their own.
  std::vector<std::string> notes, emails;
  for (const VcardProperty& p : card.properties) {
    if (p.name == "NOTE") notes.push_back(vcard_text(p.value, v21));
    else if (p.name == "EMAIL") emails.push_back(vcard_text(p.value, v21));
    else if (!known_property(p.name)) m.left_out.push_back(p.name);
  }
  notes.insert(notes.end(), emails.begin(), emails.end());
  m.text[kComments] = joined(notes, "\n");
  return m;
}

// The state of one import. open() must succeed before the first on_card(), and finish() is called
// once after the last. refused_ and cut_ count everything, while refusals_ and cuts_ keep only the
// first kShown messages, and finish prints the difference as "more".
class CardImport {
 public:
  CardImport(AppContext& ctx, std::FILE* err, bool truncate)
      : ctx_(ctx), names_(*csv_file("names")), target_(bound_file(ctx, NAME_DAT)), err_(err), truncate_(truncate) {}

  int open() { return open_shared(ctx_, target_.file, true); }

  bool on_card(const VcardCard& card) {
    ++cards_;
    Mapped m = map_card(card);
    for (const std::string& l : m.left_out) ++left_out_[l];
    if (m.text[kLast].empty() && m.text[kFirst].empty()) {
      refuse(card, nullptr, nullptr, "no name (N or FN)");
      return true;
    }
    Row row(NAME_DAT.fields.size());
    bool ok = true;
    // fill stands before ok in the && so that a refused column does not keep the later ones from
    // being checked.
    for (std::size_t i = 0; i < names_.columns.size(); ++i) ok = fill(card, m, i, row) && ok;
    if (!ok || refused_ > 0 || code_ != kOk) return true;  // once refused, only checking goes on
    code_ = write(std::move(row));
    return true;
  }

  int finish(const std::optional<VcardError>& read_error, std::FILE* out) {
    // An error in the vCard text counts as one more refusal, so the cards read before it are not
    // kept either. Card 0 means the error lies outside any card.
    if (read_error) {
      std::string m = read_error->card ? "card " + std::to_string(read_error->card) + " (line " : "(line ";
      shown(refusals_, m + std::to_string(read_error->line) + "): " + read_error->what);
      ++refused_;
    }
    // The last, partly filled batch goes out here: 2300 cards leave 300 rows after two full
    // batches.
    if (refused_ == 0 && code_ == kOk) code_ = flush();
    if (writing_) {
      // Rows already handed to the store are given up unless everything went well. The commit can
      // fail too, so the store's code is asked for again after it; without a commit the earlier
      // code stands.
      const bool commit = refused_ == 0 && code_ == kOk;
      target_.file.end_writes(commit);
      if (commit) code_ = ctx_.store.errorcode();
    }
    target_.file.close();
    for (const std::string& c : cuts_) print_message(err_, c);
    if (cut_ > cuts_.size()) print_messagef(err_, "... and %zu more cut", cut_ - cuts_.size());
    if (refused_ > 0) {
      for (const std::string& r : refusals_) print_message(err_, r);
      if (refused_ > refusals_.size()) print_messagef(err_, "... and %zu more", refused_ - refusals_.size());
      print_messagef(err_, "digtally import: nothing imported into NAME.DAT: %zu %s refused", refused_,
                     refused_ == 1 ? "problem" : "problems");
      return kRefused;
    }
    if (code_ != kOk) {
      print_messagef(err_, "digtally import: NAME.DAT: %s; nothing imported", store_error_text(code_).c_str());
      return kStoreFailed;
    }
    report_left_out();
    std::fprintf(out, "NAME.DAT: %lld %s imported", cards_, cards_ == 1 ? "name" : "names");
    if (cut_ > 0) std::fprintf(out, "; %zu %s cut to fit (--truncate)", cut_, cut_ == 1 ? "value" : "values");
    std::fputc('\n', out);
    return kDone;
  }

 private:
  // One column's text through the form's checks (cut first with --truncate).
  bool fill(const VcardCard& card, Mapped& m, std::size_t i, Row& row) {
    const ColumnDef& col = names_.columns[i];
    const auto f = static_cast<std::size_t>(NAME_DAT.field_index(col.label));
    const FieldDef& field = NAME_DAT.fields[f];
    std::string& text = m.text[i];
    // An empty phone passes as it is. One without 7 or 10 digits is refused, or with --truncate
    // dropped whole rather than shortened.
    if (col.kind == ColumnKind::Phone && !text.empty()) {
      const std::string form = phone_text(text);
      if (form.empty() && !truncate_)
        return refuse(card, col.label, m.from[i], quote(text) + " is not a phone number of 7 or 10 digits");
      if (form.empty()) cut(card, col.label, m.from[i], quote(text) + " left out");
      text = form;
    } else if (col.kind == ColumnKind::Memo) {
      // Wrapping comes before the cut to the line limit because it can add lines, and it is done
      // with or without --truncate.
      text = wrapped(text, static_cast<std::size_t>(col.line_width));
      if (truncate_) cut_lines(card, col, m.from[i], text);
    } else if (truncate_ && code_points(text) > static_cast<std::size_t>(field.width)) {
      text = first_chars(text, static_cast<std::size_t>(field.width));
      cut(card, col.label, m.from[i], "cut to " + quote(text));
    }
    // Text that was cut above goes through the same check as any other, and a refusal still makes
    // the whole import keep nothing.
    if (auto why = import_field(col, field, text, 0, row[f])) return refuse(card, col.label, m.from[i], *why);
    return true;
  }

  void cut_lines(const VcardCard& card, const ColumnDef& col, const char* from, std::string& text) {
    // With a limit of 2, the three lines a, b and c stop at the second line break, position 3, and
    // a and b are kept. When no further break is found the text is within the limit and stays
    // untouched.
    std::size_t lines = 1, at = 0;
    while ((at = text.find('\n', at)) != std::string::npos && lines < static_cast<std::size_t>(col.lines))
      ++lines, ++at;
    if (at == std::string::npos) return;
    text.resize(at);
    cut(card, col.label, from, "cut to its first " + std::to_string(col.lines) + " lines");
  }

  static std::string quote(const std::string& s) { return "\"" + s + "\""; }

  static std::string where(const VcardCard& card, const char* label, const char* from) {
    std::string m = "card " + std::to_string(card.number) + " (line " + std::to_string(card.line) + ")";
    if (label) m += std::string(", ") + label + " from " + from;
    return m;
  }

  // The result is false in every case, so that fill can return it directly as its own.
  bool refuse(const VcardCard& card, const char* label, const char* from, const std::string& why) {
    ++refused_;
    shown(refusals_, where(card, label, from) + ": " + why);
    return false;
  }

  void cut(const VcardCard& card, const char* label, const char* from, const std::string& what) {
    ++cut_;
    shown(cuts_, where(card, label, from) + ": " + what);
  }

  static void shown(std::vector<std::string>& list, std::string m) {
    if (list.size() < kShown) list.push_back(std::move(m));
  }

  void report_left_out() {
    if (left_out_.empty()) return;
    std::string s;
    for (const auto& [name, n] : left_out_)
      s += (s.empty() ? "" : ", ") + name + " in " + std::to_string(n) + (n == 1 ? " card" : " cards");
    print_messagef(err_, "digtally import: left out, the name book has no field for them: %s", s.c_str());
  }

  int write(Row row) {
    // Writing begins with the first good row, so an input whose first card is refused never starts
    // a write. writing_ is set only after the start has worked, because finish ends only writes
    // that have begun.
    if (!writing_) {
      target_.file.begin_writes();
      if (const int code = ctx_.store.errorcode(); code != kOk) return code;
      writing_ = true;
    }
    pending_.push_back(std::move(row));
    return pending_.size() < kBatch ? kOk : flush();
  }

  int flush() {
    if (pending_.empty()) return kOk;
    target_.file.add_rows(pending_);
    // The rows are dropped even when the store failed; the returned code then keeps on_card from
    // writing more and makes finish abandon the rest.
    pending_.clear();
    return ctx_.store.errorcode();
  }

  AppContext& ctx_;
  const CsvFile& names_;
  BoundFile target_;
  std::FILE* err_;
  bool truncate_;
  long long cards_ = 0;
  std::size_t refused_ = 0, cut_ = 0;
  std::vector<std::string> refusals_, cuts_;
  std::map<std::string, long> left_out_;
  int code_ = kOk;
  bool writing_ = false;
  std::vector<Row> pending_;
};

}  // namespace

int import_vcard(AppContext& ctx, const std::string& path, std::FILE* out, std::FILE* err, bool truncate) {
  // The input is opened before the store, so a path that cannot be read leaves NAME.DAT alone.
  std::unique_ptr<std::FILE, Closer> in(path == "-" ? stdin : std::fopen(path.c_str(), "rb"));
  if (!in) {
    print_messagef(err, "digtally import: cannot read %s: %s", path.c_str(), std::strerror(errno));
    return kStoreFailed;
  }
  struct stat st {};
  // Only a regular file has a size to measure progress against; a pipe or a terminal counts as 0.
  const long long size =
      fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
  CardImport import(ctx, err, truncate);
  if (const int code = import.open(); code != kOk) {
    report_store_error(err, "import", ctx.NAME, code);
    return kStoreFailed;
  }
  std::optional<VcardError> read_error;
  {
    // The bar has a block of its own so that it is gone before finish prints to the same stream.
    Progress bar(err, "Importing NAME.DAT", size, kLargeImport);
    read_error = read_vcards(in.get(), [&](const VcardCard& card) {
      if (card.number % 1000 == 0) bar.update(std::ftell(in.get()));
      return import.on_card(card);
    });
  }
  return import.finish(read_error, out);
}

}  // namespace dt::cli
