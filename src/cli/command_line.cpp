/*
 * Turns the words of the command line into one running command. Every entry of kCommands has a
 * define function that declares the options of its subcommand and returns an Action, a closure to
 * run later. Parsing fills the options, and the callbacks of export and import then refuse
 * combinations that do not go together, by throwing into run_command_line. If no word is left
 * over, run_action settles the data directory, runs the parsed subcommand's Action and checks that
 * the output was written. Options are filled after the define functions have returned, so their
 * storage is shared with the closures.
 */
#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <utility>

#include "cli/backup.h"
#include "cli/check.h"
#include "cli/columns.h"
#include "cli/exit_status.h"
#include "cli/export.h"
#include "cli/find_filter.h"
#include "cli/geo_export.h"
#include "cli/gpx_import.h"
#include "cli/history_command.h"
#include "cli/import.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "cli/restore.h"
#include "cli/search_command.h"
#include "cli/tally_command.h"
#include "cli/vcard_import.h"
#include "cli/web_map.h"
#include "data/app_context.h"
#include "data/layouts.h"
#include "runtime/store/copy.h"
#include "runtime/store/fault_log.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

// A station on the files of the data directory, or on the database DIGTALLY_DATABASE names.
std::unique_ptr<AppContext> station(const Streams& io) {
  // Called from inside an Action, not from a define function: the data directory is settled by
  // run_action, after parsing, and before that there is none to ask io for.
  auto ctx = std::make_unique<AppContext>();
  ctx->store.set_directory(io.data_dir());
  ctx->store.set_backend(make_backend_from_env());
  return ctx;
}

Action define_copy(CLI::App& sub, const Streams& io) {
  // The options are bound by reference and written while parsing, when this function has long
  // returned. The shared pointers held by the returned closure keep the two strings alive until
  // then.
  auto from = std::make_shared<std::string>(), to = std::make_shared<std::string>();
  sub.add_option("from", *from, "a directory of data files, or a PostgreSQL connection string")
      ->required()
      ->type_name("DIR|DB");
  sub.add_option("to", *to, "the other kind: a database, or a directory")->required()->type_name("DIR|DB");
  // No station here: both places come from the command line, so the copy goes straight from one to
  // the other.
  return [from, to, io] { return copy_files(*from, *to, data_files(), io.out, io.err); };
}

// The map formats of export: which one was asked for (at most one), and what goes with it.
struct GeoExportArgs {
  // A precision of 0 means none was asked for. The range check on --precision starts at 0.01, so a
  // person cannot give 0.
  bool geojson = false, kml = false, gpx = false, positions = false;
  double precision = 0;
  // Counts the flags rather than answering yes or no, so that one number serves two tests: above 1
  // is a conflict, and nonzero means a map format was asked for.
  int asked() const { return int(geojson) + int(kml) + int(gpx); }
  // Falls back to GeoJson when no flag is set, so the answer means something only when asked() is
  // 1.
  GeoFormat format() const { return kml ? GeoFormat::Kml : gpx ? GeoFormat::Gpx : GeoFormat::GeoJson; }
};
// Binds the options to the fields of g, which must therefore outlive the parse; define_export
// passes a part of its shared Args.
void define_geo_export(CLI::App& sub, GeoExportArgs& g) {
  sub.add_flag("--geojson", g.geojson, "the finds with positions as GeoJSON (RFC 7946)");
  sub.add_flag("--kml", g.kml, "the finds with positions as KML 2.2");
  sub.add_flag("--gpx", g.gpx, "the finds with positions as GPX 1.1 waypoints");
  sub.add_option("--precision", g.precision, "with --geojson, --kml, --gpx: positions rounded to this many metres")
      ->check(CLI::Range(0.01, 1000000.0))
      ->type_name("METRES");
  sub.add_flag("--positions", g.positions, "CSV of the finds with LATITUDE, LONGITUDE and ACCURACY columns");
}
// Run from export's callback. A ValidationError thrown here is a ParseError, so run_command_line
// prints it and returns kUsage before any Action starts.
void check_geo_export(const GeoExportArgs& g, const std::string& what, bool vcard, bool spreadsheet_safe) {
  if (g.asked() > 1) throw CLI::ValidationError("--geojson, --kml, --gpx", "choose one");
  // With both kinds of flag the message names --positions: "export names --positions --kml" is
  // refused in its name.
  if ((g.asked() || g.positions) && what != "finds")
    throw CLI::ValidationError(g.positions ? "--positions" : "--geojson, --kml, --gpx",
                               "only the finds have positions");
  // Above 0 can only mean that --precision was given, see the field's default.
  if (g.precision > 0 && !g.asked())
    throw CLI::ValidationError("--precision", "is for the map formats (--geojson, --kml, --gpx)");
  if (g.asked() && (vcard || spreadsheet_safe || g.positions))
    throw CLI::ValidationError("--geojson, --kml, --gpx", "go without --vcard, --spreadsheet-safe and --positions");
}

// The options of export that go together, as the command line gives them.
void check_export(const std::string& what, const std::string& by, const FindRange& r, bool vcard, bool no_fold,
                  bool spreadsheet_safe) {
  // The joined text is empty only if all three are, so one test covers the three options; an
  // option given as an empty text counts as not given.
  if (what != "finds" && !(r.since + r.until + r.location).empty())
    throw CLI::ValidationError("--since, --until, --location", "only the finds have dates and locations");
  if (!by.empty() && what != "finds") throw CLI::ValidationError("--by", "only the finds have key orders to choose");
  if (vcard && what != "names") throw CLI::ValidationError("--vcard", "only the names export as vCards");
  if (no_fold && !vcard) throw CLI::ValidationError("--no-fold", "is for vCards (with --vcard)");
  if (vcard && spreadsheet_safe)
    throw CLI::ValidationError("--spreadsheet-safe", "is for CSV: vCards go to address books");
}

// The key --by names, else the file's first.
const KeyDef* key_named(const CsvFile& file, const std::string& by) {
  // An empty name matches no key and falls through to the default. Other names were checked
  // against the keys of the finds, and check_export refuses --by for the other files, so a
  // misspelt key does not end up as the default.
  for (const KeyChoice& k : file.keys)
    if (by == k.name) return k.key;
  return file.keys.front().key;
}

Action define_export(CLI::App& sub, const Streams& io) {
  struct Args {
    std::string what, by, output;
    bool vcard = false, spreadsheet_safe = false, no_fold = false;
    FindRange range;
    GeoExportArgs geo;
  };
  // Shared by the callback and the Action: the parse writes it, the callback checks it, the Action
  // reads it.
  auto a = std::make_shared<Args>();
  std::vector<std::string> keys;
  // The accepted words for --by come from the finds alone, as check_export refuses the option for
  // any other file.
  for (const KeyChoice& k : csv_file("finds")->keys) keys.emplace_back(k.name);
  sub.add_option("records", a->what, "which file")->required()->check(CLI::IsMember(record_file_names()));
  sub.add_option("--by", a->by, "key order of the finds (default: date)")->check(CLI::IsMember(keys));
  sub.add_option("-o,--output", a->output, "write to FILE instead of standard output")->type_name("FILE");
  sub.add_flag("--vcard", a->vcard, "the name book as vCard 3.0 cards instead of CSV");
  sub.add_flag("--no-fold", a->no_fold, "vCard lines left whole, not folded at 75 octets (for abook)");
  sub.add_flag("--spreadsheet-safe", a->spreadsheet_safe,
               "a ' before texts that begin with = + - @ (a file for a spreadsheet)");
  add_find_range(sub, a->range);
  define_geo_export(sub, a->geo);
  // Runs during the parse, once the options are filled. Both checks must pass before the Action
  // below may rely on what they rule out.
  sub.callback([a] {
    check_export(a->what, a->by, a->range, a->vcard, a->no_fold, a->spreadsheet_safe);
    check_geo_export(a->geo, a->what, a->vcard, a->spreadsheet_safe);
  });
  return [a, io] {
    // A copy, so that the columns can be exchanged below without changing the shared table. The
    // pointer is not null: the word was checked against record_file_names(), which lists the same
    // table.
    CsvFile file = *csv_file(a->what);
    // with_positions is empty unless a file sets it; check_geo_export has refused --positions for
    // everything but the finds.
    if (a->geo.positions) file.columns = file.with_positions;
    const KeyDef* key = key_named(file, a->by);
    const std::optional<FindFilter> filter = read_find_range(a->range, "export", io.err, io.style.dates);
    // Comes before the station is made, so a refused range touches no data file. The cast gives
    // this return the same type as the other one, which a lambda with a deduced type needs.
    if (!filter) return static_cast<int>(kUsage);
    auto ctx = station(io);
    // The writer borrows ctx, key and filter by reference, which is sound because they live until
    // to_output has returned its status.
    return to_output(a->output, "export", io.out, io.err, [&](std::FILE* out) {
      // The order of the branches hides no option: check_geo_export has refused a map format
      // together with --vcard.
      if (a->geo.asked()) return export_geo(*ctx, {a->geo.format(), a->geo.precision, key, &*filter}, out, io.err);
      return a->vcard ? export_vcard(*ctx, out, io.err, VcardOptions{!a->no_fold})
                      : export_csv(*ctx, file, *key, out, io.err, a->spreadsheet_safe, &*filter);
    });
  };
}

// iconv's names of the character sets --encoding takes ("utf8": the default reading).
constexpr std::pair<const char*, const char*> kEncodings[] = {
    {"utf8", ""}, {"cp1252", "CP1252"}, {"latin1", "ISO-8859-1"}, {"cp437", "CP437"}};

// --delimiter: one character, or "tab".
CLI::Validator delimiter_check() {
  // Used with transform, not check, so the changed text is written back: "tab", or a backslash and
  // a t, reaches the import as a real tab character.
  return {[](std::string& text) {
            if (text == "tab" || text == "\\t") text = "\t";
            // Takes a tab or a visible ASCII character, 0x21 to 0x7E, except the double quote,
            // which CSV needs for quoting. So ";" passes, while a space, ";;" and a letter such as
            // é, two bytes in UTF-8, do not. An empty result means accepted.
            const bool ok =
                text.size() == 1 && (text[0] == '\t' || (text[0] > ' ' && text[0] < 0x7F && text[0] != '"'));
            return ok ? std::string() : "'" + text + "' is not one character (or tab) to separate fields";
          },
          ""};
}

// The vCard options of import: FILE holds cards for the name book.
struct VcardImportArgs {
  bool vcard = false, truncate = false;
};
void define_vcard_import(CLI::App& sub, VcardImportArgs& a) {
  sub.add_flag("--vcard", a.vcard, "the names from vCards (2.1, 3.0, 4.0) instead of CSV");
  sub.add_flag("--truncate", a.truncate, "with --vcard: cut what is too wide for its field, and say so");
}
// Run from import's one callback (a subcommand has one).
void check_vcard_import(const VcardImportArgs& a, const std::string& what) {
  // Also refuses "import gpx --vcard", so the Action never has to choose between the two.
  if (a.vcard && what != "names") throw CLI::ValidationError("--vcard", "only the names import from vCards");
  if (a.truncate && !a.vcard) throw CLI::ValidationError("--truncate", "is for vCards (with --vcard)");
}

// The GPX options of import (import gpx FILE...).
void define_gpx_import(CLI::App& sub, GpxImportOptions& g) {
  sub.add_flag("--tracks", g.tracks, "gpx: the track points as well as the waypoints");
  sub.add_flag("--assign", g.assign, "gpx: give finds without a position a waypoint of their date");
  sub.add_flag("--dry-run", g.dry_run, "with --assign: print the pairings and write nothing");
}
void check_gpx_import(const GpxImportOptions& g, const std::string& what) {
  // Goes through the flags in this order and names the first that is out of place: "import finds
  // a.csv --assign --dry-run" is refused for --assign.
  for (const auto& [on, name] : {std::pair{g.tracks, "--tracks"}, {g.assign, "--assign"}, {g.dry_run, "--dry-run"}})
    if (on && what != "gpx") throw CLI::ValidationError(name, "is for GPS files (import gpx)");
  // Past the loop, a set dry_run means the word was gpx, so what is left to check is its partner.
  if (g.dry_run && !g.assign) throw CLI::ValidationError("--dry-run", "goes with --assign");
}

Action define_import(CLI::App& sub, const Streams& io) {
  struct Args {
    std::string what, dates, delimiter, encoding = "utf8";
    std::vector<std::string> paths;
    ImportOptions options;
  };
  auto a = std::make_shared<Args>();
  auto vcard = std::make_shared<VcardImportArgs>();
  auto gpx = std::make_shared<GpxImportOptions>();
  std::vector<std::string> encodings;
  for (const auto& e : kEncodings) encodings.emplace_back(e.first);
  auto files = record_file_names();
  // gpx is accepted as a word here but is no record file: csv_file knows nothing of it, so the
  // Action must branch off before it looks the name up.
  files.emplace_back("gpx");
  sub.add_option("records", a->what, "which file (gpx: waypoints of GPS files)")
      ->required()
      ->check(CLI::IsMember(files));
  // Takes several files because gpx may have them; the callback holds the other kinds to exactly
  // one.
  sub.add_option("csv", a->paths, "the CSV file to read, with a header row (- for standard input); gpx: the GPX files")
      ->required()
      ->type_name("FILE");
  sub.add_flag("--spreadsheet-safe", a->options.spreadsheet_safe,
               "take off the ' export --spreadsheet-safe put before texts that begin with = + - @");
  sub.add_option("--dates", a->dates, "the order of dates that have no four-digit year first (default: mdy)")
      ->check(CLI::IsMember({"mdy", "dmy", "ymd"}))
      ->type_name("ORDER");
  sub.add_flag("--decimal-comma", a->options.decimal_comma, "\",\" is the decimal mark of values (\".\" groups)");
  sub.add_option("--delimiter", a->delimiter, "what separates fields (default: read from the header row)")
      ->transform(delimiter_check())
      ->type_name("CHAR");
  sub.add_option("--encoding", a->encoding, "the file's character set (default: UTF-8, or UTF-16 by its mark)")
      ->check(CLI::IsMember(encodings))
      ->type_name("NAME");
  sub.add_flag("--ignore-unknown", a->options.ignore_unknown, "leave out (and name) columns the file does not have");
  define_vcard_import(sub, *vcard);
  define_gpx_import(sub, *gpx);
  sub.callback([a, vcard, gpx] {
    check_vcard_import(*vcard, a->what);
    check_gpx_import(*gpx, a->what);
    if (a->what != "gpx" && a->paths.size() != 1) throw CLI::ValidationError("csv", "one file at a time");
    // The user's own order, as every screen takes dates, unless the command line names one.
    const char* env = std::getenv("DIGTALLY_DATES");
    // The command line goes first, then DIGTALLY_DATES, then mdy. A variable that is set but empty
    // counts as not set.
    const std::string order = !a->dates.empty() ? a->dates : env && *env ? env : "mdy";
    const auto o = date_order_named(order);
    // A --dates value has already passed its own check against the three orders, so a refusal here
    // comes from the environment and can name the variable.
    if (!o) throw CLI::ValidationError("DIGTALLY_DATES", "'" + order + "' is not mdy, dmy or ymd");
    a->options.dates = *o;
    // 0 stands for no delimiter given. Otherwise the validator has left exactly one byte, so
    // taking the first loses nothing.
    a->options.csv.delimiter = a->delimiter.empty() ? 0 : a->delimiter[0];
    for (const auto& e : kEncodings)
      if (a->encoding == e.first) a->options.csv.charset = e.second;
  });
  return [a, vcard, gpx, io] {
    auto ctx = station(io);
    // Must stay ahead of the last line, which dereferences csv_file(a->what). This is also the one
    // branch that passes on more than one path.
    if (a->what == "gpx") return import_gpx(*ctx, a->paths, *gpx, io.out, io.err);
    if (vcard->vcard) return import_vcard(*ctx, a->paths[0], io.out, io.err, vcard->truncate);
    return import_csv(*ctx, *csv_file(a->what), a->paths[0], io.out, io.err, a->options);
  };
}

// The order here is the order of the summaries in the help. run_command_line calls every define
// function on each run, whichever command is given, so a define function should only declare
// options and leave the work to its Action.
const Command kCommands[] = {
    {"copy", "copy the six files between a directory and a PostgreSQL database", define_copy},
    {"export", "write one file as CSV (the names also as vCards)", define_export},
    {"import", "add the rows of a CSV file to one file, or the waypoints of GPX files", define_import},
    {"tally", "the log grouped by one field: finds, inches and value per group", define_tally},
    {"search", "the finds whose location, item, detector or notes hold the words", define_search},
    {"history", "list the adds, changes and deletes of the files, newest first", define_history},
    {"backup", "a consistent copy of every data file, while stations work", define_backup},
    {"check", "check every data file; --repair makes the derived parts again", define_check},
    {"restore", "put the files of a backup directory in place of these", define_restore},
    {"report", "print a report (or the name book) to a file, standard output or a printer", define_report},
    {"map", "a web page of the finds with positions on a map, for a browser, with no network", define_map},
};

// A word left over at the top, named in the program's own words.
int unexpected(const std::string& word, bool after_flag, const Streams& io) {
  // "digtally --help foo" gives "unexpected argument", "digtally --foo" gives "unknown option" and
  // "digtally foo" gives "unknown command". The rfind from position 0 tests just the beginning of
  // the word.
  const char* what = after_flag                ? "unexpected argument"
                     : word.rfind('-', 0) == 0 ? "unknown option"
                                               : "unknown command";
  print_messagef(io.err, "digtally: %s '%s': see digtally --help", what, word.c_str());
  return kUsage;
}

// The data directory: --dir, else DIGTALLY_DIR, else here. One that is not there is a store
// error, named before anything runs.
bool set_data_dir(const std::string& command, const std::string& given, const Streams& io) {
  const char* env = std::getenv("DIGTALLY_DIR");
  const std::string dir = !given.empty() ? given : env && *env ? env : ".";
  *io.dir = dir;
  std::error_code ec;
  // With an error code the file system calls answer false on failure instead of throwing, so a
  // path that cannot be looked at is refused below.
  if (std::filesystem::is_directory(dir, ec)) return true;
  print_messagef(io.err, "digtally %s: %s: %s", command.c_str(), dir.c_str(),
                 std::filesystem::exists(dir, ec) ? "not a directory" : "no such directory");
  return false;
}

// Runs a parsed command; output that could not all be written (a full disk, a closed pipe
// while SIGPIPE is ignored) makes any outcome a store error.
int run_action(const std::string& command, const std::string& dir, const Action& action, const Streams& io) {
  // Settles the directory before the Action runs, since station() reads it from io.
  if (!set_data_dir(command, dir, io)) return kStoreFailed;
  // A command tells the cause of each store fault on its standard error, beside its message.
  set_fault_echo(io.err);
  int status = action();
  // Ends the echo with the Action, so that io.err is not held beyond the command it belongs to.
  set_fault_echo(nullptr);
  // The flush brings out errors of text still in the buffer, as on a full disk; ferror remembers
  // an earlier failed write even when this flush succeeds. Both are needed.
  if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
    // errno may be 0 when the failure was an earlier one, and "Success" would be an odd reason, so
    // EIO stands in.
    print_messagef(io.err, "digtally %s: cannot write the output: %s", command.c_str(),
                   std::strerror(errno != 0 ? errno : EIO));
    status = kStoreFailed;
  }
  return status;
}

// The footer of every subcommand's help. The numbers are plain text, so they must be kept in step
// with the constants the commands return.
constexpr const char* kExitStatuses =
    "Exit status: 0 done (or found), 1 refused input (nothing written) or nothing found, 2 a wrong command line, "
    "3 a store error.";

}  // namespace

// Both export and import check their first word against this list, which is why they can use
// csv_file's answer without a null test.
std::vector<std::string> record_file_names() {
  std::vector<std::string> v;
  for (const CsvFile& f : csv_files()) v.emplace_back(f.name);
  return v;
}

std::span<const Command> commands() { return kCommands; }

std::string command_summaries() {
  std::string s;
  for (const Command& c : kCommands) {
    // Room for a summary of 147 characters: 2 blanks, a name padded to 8, 1 blank, the summary,
    // the line feed and the closing zero make 160. A longer one would be cut and lose its line
    // feed.
    char b[160];
    std::snprintf(b, sizeof b, "  %-8s %s\n", c.name, c.summary);
    s += b;
  }
  return s;
}

// Returns the exit status of the program. Errors of the command line end here as a message and
// kUsage; they do not leave as exceptions.
int run_command_line(int argc, char** argv, const std::string& usage, const std::string& version, const Streams& io) {
  CLI::App app("", "digtally");
  // Takes away the library's own help option, so that -h at the top is a plain flag that can be
  // judged after the parse and answered with the usage text.
  app.set_help_flag();
  bool help = false, show_version = false;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", show_version);
  // None is allowed because --help and --version stand without a command.
  app.require_subcommand(0, 1);
  // Pairs each subcommand with its Action. The App pointers belong to app, which lives to the end
  // of this function.
  std::vector<std::pair<CLI::App*, Action>> actions;
  std::string dir;
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    sub->set_help_flag("-h,--help", "show this help and leave");
    sub->footer(kExitStatuses);
    // copy names both of its places itself.
    if (std::string_view(c.name) != "copy")
      sub->add_option("--dir", dir, "where the data files are (default: DIGTALLY_DIR, else here)")
          ->type_name("DIRECTORY");
    // This declares the command's options; the Action it returns does nothing until run_action
    // calls it.
    actions.emplace_back(sub, c.define(*sub, io));
  }
  // Left over at the top: named in our own words below (the subcommands, made before this,
  // keep their own setting).
  app.allow_extras();
  // The subcommand the parse had entered, also after an error in its options; nullptr if it failed
  // before reaching one.
  auto parsed_sub = [&]() -> const CLI::App* {
    for (auto& [sub, action] : actions)
      if (sub->parsed()) return sub;
    return nullptr;
  };
  try {
    // The values are copied into the bound strings here, so the arguments can be overwritten
    // afterwards without losing a password the command needs.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Only a subcommand's own --help: the program's is the flag above.
    if (const CLI::App* sub = parsed_sub()) std::fputs(sub->help("digtally").c_str(), io.out);
    // CallForHelp is itself a ParseError, so its handler has to come first or asking for help
    // would be reported as a mistake.
    return kDone;
  } catch (const CLI::ParseError& e) {
    // Also receives what the checks throw: "digtally export names --vcard --kml" names export in
    // the message and points to "digtally export --help".
    const CLI::App* sub = parsed_sub();
    const std::string name = sub ? " " + sub->get_name() : "";
    print_messagef(io.err, "digtally%s: %s: see digtally%s --help", name.c_str(), e.what(), name.c_str());
    return kUsage;
  }
  // A password given on the command line no longer shows in ps.
  for (int i = 1; i < argc; ++i) scrub_password(argv[i]);
  // Comes before any Action, so a stray word stops the program before it has touched a file.
  if (const std::vector<std::string> extra = app.remaining(); !extra.empty())
    return unexpected(extra.front(), help || show_version, io);
  for (auto& [sub, action] : actions)
    if (sub->parsed()) return run_action(sub->get_name(), dir, action, io);
  // Equal means both flags or neither; past this test exactly one is set, so the last choice needs
  // to look at help alone.
  if (help == show_version) {
    print_message(io.err, "digtally: --help and --version go alone: see digtally --help");
    return kUsage;
  }
  if (help) std::fputs(usage.c_str(), io.out);
  else std::fprintf(io.out, "%s\n", version.c_str());
  return kDone;
}

}  // namespace dt::cli
