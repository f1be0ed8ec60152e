// DIGTALLY: the process entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/run_program.h"
#include "cli/command_line.h"
#include "runtime/screen/console.h"
#include "runtime/screen/key_names.h"
#include "runtime/screen/program_end.h"
#include "runtime/term/terminal_console.h"
#include "runtime/value/shown_text.h"

namespace {

// The literals are joined while compiling, so DIGTALLY_VERSION has to be defined by the build as a
// quoted string; a bare number would not compile.
constexpr const char* kVersion = "DIGTALLY " DIGTALLY_VERSION;

std::string usage() {
  std::string u =
      "Usage: digtally [--no-mouse]\n"
      "       digtally --help | --version\n"
      "       digtally COMMAND [ARGUMENTS]   (digtally COMMAND --help tells more)\n"
      "\n"
      "DIGTALLY keeps a log of metal-detecting finds: browse them in six orders with running\n"
      "totals, enter and check finds against the location, item, detector and depth lists,\n"
      "print six reports, and keep a name-and-address book. Several workstations may share\n"
      "the same data files.\n"
      "\n"
      "It works on the data files in the current directory: FINDS.DAT, LOCATION.DAT, ITEM.DAT,\n"
      "DETECTOR.DAT, DEPTH.DAT and NAME.DAT.\n"
      "\n"
      "Several machines: set DIGTALLY_DATABASE to a PostgreSQL connection string (libpq's URI\n"
      "or key=value form, e.g. postgresql://digtally@dbhost/digtally; libpq's PG* variables and\n"
      "password file work as usual) and the six files are six tables of that database. Unset,\n"
      "the files are SQLite files in the current directory. Keep the password out of the\n"
      "connection string (where ps and the environment show it): put it in ~/.pgpass or the\n"
      "file PGPASSFILE names (a line host:port:database:user:password, mode 0600).\n"
      "\n"
      "Commands (they work on the same files, or the same database, as the program):\n";
  u += dt::cli::command_summaries();
  u += "\n"
       "tally prints the log grouped by one field (the date by year or month, the value in\n"
       "bands): finds, inches, total value, average and share of the value per group, and the\n"
       "whole log; --csv as CSV. In a browse Ctrl+T (or F3) shows the same.\n"
       "\n"
       "copy DIRECTORY DATABASE copies the six files of a directory into the database, and\n"
       "copy DATABASE DIRECTORY back; it refuses a target file that already holds records.\n"
       "export finds|names|locations|items|detectors|depths [--by KEY] [-o FILE] writes CSV;\n"
       "export names --vcard writes vCards; import finds|names|... FILE adds the rows of a CSV\n"
       "file, checking every row before it writes any.\n"
       "\n"
       "search WORDS prints the finds whose location, item, detector or notes hold every word\n"
       "(the start of a word; case and accents do not count; \"a phrase\"; -word leaves out), in\n"
       "date order, as aligned text or with --csv as CSV; exit status 0, or 1 when nothing matched.\n"
       "history lists every add, change and delete of the files, newest first: the time (UTC),\n"
       "the station (DIGTALLY_STATION, else user@host, with the id of its program run), the\n"
       "record and the fields changed, old and new. DIGTALLY_HISTORY_DAYS (default 365) says\n"
       "how long the files keep it, at most the newest 100,000 writes each. Ctrl+Z on a list\n"
       "undoes this run's writes to it, newest first.\n"
       "\n"
       "Printing goes to DIGTALLY_PRINTER: a file path (the output is appended) or |command\n"
       "(piped to the command, e.g. '|lp -o raw'); unset, to the file DIGTALLY.PRN in the\n"
       "current directory.\n"
       "\n"
       "DIGTALLY_DATES=dmy shows and takes dates day first (12/04/92 is 12 April);\n"
       "DIGTALLY_MONEY=\u00a3 or none shows money with \u00a3 or no sign in place of $.\n"
       "\n"
       "The mouse: a click moves the highlight bar or the input, or chooses a menu item or the\n"
       "key a hint names; a double click is Enter, the wheel moves the bar. Shift+drag still\n"
       "selects text. --no-mouse or DIGTALLY_MOUSE=off leaves the mouse to the terminal.\n"
       "\n"
       "Needs a terminal of at least 80x24. Keys a terminal may not send have stand-ins:\n";
  u += dt::key_help_text();
  u += "\n"
       "Exit status: 0 after leaving the main menu; 1 after a stop on an error, when it cannot\n"
       "run here (not a terminal, unknown TERM), or when ended by SIGINT, SIGTERM or SIGHUP;\n"
       "2 for an unknown argument.\n"
       "Commands: 0 done (or found), 1 refused input (nothing written) or nothing found,\n"
       "2 a wrong command line, 3 a store error.\n";
  return u;
}

}  // namespace

// Settings are read first, then the leading flag is removed, and what is left decides the path:
// any remaining argument goes to the command line, none starts the screen program. The value
// returned on either path is the exit status.
int main(int argc, char** argv) {
  bool mouse = true;
  // Only the exact text "off" counts: "OFF", "0" or an empty value leave the mouse on. The flag
  // below can also switch it off, but nothing switches it back on.
  if (const char* m = std::getenv("DIGTALLY_MOUSE"); m != nullptr && std::strcmp(m, "off") == 0) mouse = false;
  // Recognised only as the first argument; after a command name it is passed on to that command
  // like any other argument.
  if (argc > 1 && std::strcmp(argv[1], "--no-mouse") == 0) {
    mouse = false;
    // Removes the flag by moving the program name up one place and starting argv there. With
    // digtally --no-mouse tally, argc goes from 3 to 2 and argv becomes digtally, tally; with the
    // flag alone argc becomes 1 and the screen program starts.
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  // Filled in by local_style_from_env when it has something to report, empty otherwise. Both paths
  // below need it, so the style is read before they part.
  std::string style_problem;
  const dt::LocalStyle style = dt::local_style_from_env(style_problem);
  // No TerminalConsole is made on this path. A style problem is printed to stderr, which keeps it
  // out of CSV or text that a command writes to stdout, and the command still runs.
  if (argc > 1) {
    if (!style_problem.empty()) dt::print_messagef(stderr, "digtally: %s", style_problem.c_str());
    return dt::cli::run_command_line(argc, argv, usage(), kVersion, {stdout, stderr, style});
  }
  try {
    // The console is destroyed (terminal restored) before any handler below runs.
    dt::TerminalConsole console(mouse);
    // The style problem is handed on instead of printed, because the console already holds the
    // terminal here.
    return dt::run_program(console, style, style_problem);
  } catch (const dt::ProgramEnd& end) {
    // Ends the program with the status the exception carries; no message is printed for it here.
    return end.status;
  } catch (const dt::TerminalUnavailable& e) {
    dt::print_messagef(stderr, "digtally: %s", e.what());
    // The same status as for any other error stop, as the usage text promises for a missing
    // terminal or an unknown TERM.
    return 1;
  } catch (const std::exception& e) {
    dt::print_messagef(stderr, "digtally: %s", e.what());
    return 1;
  }
}
