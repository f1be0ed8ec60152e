/*
 * Builds the bash and zsh completion scripts from the command table. command_specs declares each
 * subcommand on a throwaway CLI11 app and copies what CLI11 reports about it into plain
 * CommandSpec values, so the scripts offer what the parser accepts. The two script functions each
 * call it afresh and write one case branch per command between a fixed head and tail. Both shells
 * choose what to offer for a value in the same order: its listed choices, then file names, then
 * directory names, else nothing.
 */
#include "cli/completion.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/command_line.h"

namespace dt::cli {
namespace {

// "{finds,names,...}", as CLI11's IsMember describes its set.
std::vector<std::string> choices_of(CLI::Option& opt) {
  std::vector<std::string> out;
  // CLI11's get_validator throws OptionNotFound for an index past the last validator, and that is
  // what ends the loop. Validators whose description is not in braces are passed over.
  for (int i = 0;; ++i) {
    CLI::Validator* v = nullptr;
    try {
      v = opt.get_validator(i);
    } catch (const CLI::OptionNotFound&) {
      break;
    }
    const std::string d = v->get_description();
    if (d.size() < 2 || d.front() != '{' || d.back() != '}') continue;
    std::string word;
    // The added comma flushes the last word: "{finds,names}" is read as "finds,names," and each
    // comma pushes the word before it. Empty words are dropped, so "{}" gives no choices.
    for (char c : d.substr(1, d.size() - 2) + ",") {
      if (c != ',') {
        word += c;
        continue;
      }
      if (!word.empty()) out.push_back(word);
      word.clear();
    }
  }
  return out;
}

WordSpec word_of(CLI::Option& opt) {
  WordSpec w;
  w.help = opt.get_description();
  w.choices = choices_of(opt);
  w.kind = opt.get_type_name();
  w.kind = w.kind.substr(0, w.kind.find(':'));  // "TEXT:{finds,names}": the choices come apart
  // A positional returns early with takes_value still false; that field is for options only, as
  // repeats is for positionals only.
  if (opt.get_positional()) {
    w.names = {opt.get_name()};
    w.repeats = opt.get_expected_max() > 1;
    return w;
  }
  for (const std::string& s : opt.get_snames()) w.names.push_back("-" + s);
  for (const std::string& l : opt.get_lnames()) w.names.push_back("--" + l);
  // A flag expects at most 0 values, so it stays false here and the word after the flag counts as
  // an argument of its own.
  w.takes_value = opt.get_expected_max() > 0;
  return w;
}

// The program's own words before any command.
const WordSpec kTopOptions[] = {
    {.names = {"--help"}, .help = "print a short usage", .kind = "", .choices = {}},
    {.names = {"--version"}, .help = "print the version", .kind = "", .choices = {}},
    {.names = {"--no-mouse"}, .help = "leave the mouse to the terminal", .kind = "", .choices = {}},
};

bool names_files(const WordSpec& w) { return w.kind == "FILE"; }
bool names_directories(const WordSpec& w) { return w.kind.find("DIR") != std::string::npos || w.kind == "BACKUP"; }

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// What bash offers for a value: a word list, file names or directory names.
std::string bash_values(const WordSpec& w) {
  if (!w.choices.empty()) return "_digtally_words \"" + joined(w.choices) + "\"";
  if (names_files(w)) return "_digtally_files -f";
  if (names_directories(w)) return "_digtally_files -d";
  return "COMPREPLY=()";
}

// One branch of the script's `case $cmd`. The order matters: the value of the option just before
// the cursor is tried first, then option names if the word starts with a dash, and only then the
// positional arguments, found by their number.
std::string bash_command(const CommandSpec& c) {
  std::string s = "    " + c.name + ")\n";
  std::vector<std::string> all, valued;
  s += "      case $prev in\n";
  for (const WordSpec& o : c.options) {
    all.insert(all.end(), o.names.begin(), o.names.end());
    if (!o.takes_value) continue;
    // Kept apart from `all` because _digtally_argument must skip the word after each of these
    // names when it counts arguments.
    valued.insert(valued.end(), o.names.begin(), o.names.end());
    std::string pattern;
    for (const std::string& n : o.names) pattern += (pattern.empty() ? "" : "|") + n;
    s += "        " + pattern + ") " + bash_values(o) + "; return ;;\n";
  }
  s += "      esac\n";
  s += "      if [[ $cur == -* ]]; then _digtally_words \"" + joined(all) + "\"; return; fi\n";
  s += "      _digtally_argument \"" + joined(valued) + "\"\n";
  s += "      case $_digtally_n in\n";
  for (std::size_t i = 0; i < c.positionals.size(); ++i) {
    const WordSpec& p = c.positionals[i];
    const bool last = i + 1 == c.positionals.size();
    // The last positional, if it repeats, also gets the pattern `*`: with two positionals its
    // label is `1|*`, so arguments 1, 2, 3 and on are completed alike.
    s += "        " + std::to_string(i) + (last && p.repeats ? "|*" : "") + ") " + bash_values(p) + " ;;\n";
  }
  s += "      esac\n      ;;\n";
  return s;
}

// Text inside a zsh _arguments spec in single quotes.
std::string zsh_quoted(const std::string& t) {
  std::string s;
  for (char c : t) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: `find's` becomes `find'\''s`. The characters in the
    // next branch are separators in an _arguments spec and need a backslash.
    if (c == '\'') s += "'\\''";
    else if (c == '[' || c == ']' || c == ':' || c == '\\') s += std::string("\\") + c;
    else s += c;
  }
  return s;
}

std::string zsh_values(const WordSpec& w, const std::string& label) {
  const std::string l = zsh_quoted(label);
  if (!w.choices.empty()) return l + ":(" + joined(w.choices) + ")";
  if (names_files(w)) return l + ":_files";
  if (names_directories(w)) return l + ":_files -/";
  // The blank action makes zsh show the label as a message and offer no matches.
  return l + ": ";
}

// With one name the result is `'--since[help]:DATE: '`. With several it is `'(-o
// --output)'{-o,--output}'[help]...'`: the braces stand outside the quotes so that zsh expands
// them into one spec per name, and the list in parentheses stops it offering the other spelling
// once one is given.
std::string zsh_option(const WordSpec& o) {
  std::string names = o.names.size() == 1 ? o.names[0] : "{" + o.names[0];
  for (std::size_t i = 1; i < o.names.size(); ++i) names += "," + o.names[i];
  if (o.names.size() > 1) names += "}";
  std::string spec = "'[" + zsh_quoted(o.help) + "]";
  if (o.takes_value) spec += ":" + zsh_values(o, o.kind.empty() ? "value" : o.kind);
  spec += "'";
  // Drops the opening quote of spec, since the one before the name now opens the whole string.
  if (o.names.size() == 1) return "'" + names + spec.substr(1);
  return "'(" + joined(o.names) + ")'" + names + spec;
}

std::string zsh_command(const CommandSpec& c) {
  std::string s = "        " + c.name + ")\n          _arguments -s";
  for (const WordSpec& o : c.options) s += " \\\n            " + zsh_option(o);
  for (std::size_t i = 0; i < c.positionals.size(); ++i) {
    const WordSpec& p = c.positionals[i];
    // zsh counts arguments from 1, where the bash branch counts from 0; `*` stands for all the
    // remaining ones.
    const std::string at = p.repeats && i + 1 == c.positionals.size() ? "*" : std::to_string(i + 1);
    s += " \\\n            '" + at + ":" + zsh_values(p, p.names[0]) + "'";
  }
  return s + "\n          ;;\n";
}

// A command of actions (photo add|list|export): the action first, then any of their options,
// then file names.
void add_actions(CLI::App& sub, CommandSpec& spec) {
  // The filter that accepts everything asks CLI11 for all nested subcommands. A command without
  // any keeps its spec as it is.
  const std::vector<CLI::App*> actions = sub.get_subcommands([](CLI::App*) { return true; });
  if (actions.empty()) return;
  WordSpec action{.names = {"action"}, .help = "", .kind = "", .choices = {}};
  for (CLI::App* a : actions) {
    action.choices.push_back(a->get_name());
    for (CLI::Option* opt : a->get_options([](CLI::Option* o) { return !o->get_positional(); })) {
      WordSpec w = word_of(*opt);
      // Actions may share an option; it is listed once, with the help and kind of the first action
      // that declares it. Only an identical list of names counts as the same option.
      const bool have =
          std::any_of(spec.options.begin(), spec.options.end(), [&](const WordSpec& o) { return o.names == w.names; });
      if (!have) spec.options.push_back(std::move(w));
    }
  }
  spec.positionals.push_back(std::move(action));
  spec.positionals.push_back({.names = {"args"}, .help = "", .kind = "FILE", .choices = {}, .repeats = true});
}

}  // namespace

std::vector<CommandSpec> command_specs() {
  CLI::App app("", "digtally");
  std::vector<CommandSpec> out;
  for (const Command& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    sub->set_help_flag("-h,--help", "show this help and leave");
    // The action that define returns is dropped: only the declarations are wanted, and nothing is
    // parsed or run.
    c.define(*sub, {stdout, stderr});
    CommandSpec spec{c.name, c.summary, {}, {}};
    // CLI11 lists options in the order they were declared, which gives the positionals their
    // numbers in both scripts.
    for (CLI::Option* opt : sub->get_options([](CLI::Option*) { return true; })) {
      WordSpec w = word_of(*opt);
      (opt->get_positional() ? spec.positionals : spec.options).push_back(std::move(w));
    }
    add_actions(*sub, spec);
    out.push_back(std::move(spec));
  }
  return out;
}

std::string bash_completion() {
  const std::vector<CommandSpec> specs = command_specs();
  std::vector<std::string> names;
  for (const CommandSpec& c : specs) names.push_back(c.name);
  std::vector<std::string> top;
  for (const WordSpec& o : kTopOptions) top.insert(top.end(), o.names.begin(), o.names.end());
  // The helpers read `cur` from the calling _digtally, as bash locals are visible in called
  // functions, while _digtally_at and _digtally_n are globals. The command is the first word
  // without a dash. For `digtally export -o x.csv fi`, with -o taking a value, _digtally_at is 1,
  // -o and x.csv are skipped, and _digtally_n stays 0, the first positional.
  std::string s =
      "# bash completion for digtally, made from its command table by digtally_completion: edit that, not this\n"
      "_digtally_words() { mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\"); }\n"
      "_digtally_files() {\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  mapfile -t COMPREPLY < <(compgen \"$1\" -- \"$cur\")\n"
      "}\n"
      "# Which argument of the command the word being completed is (from 0), in _digtally_n: the\n"
      "# words after the command that are neither options nor the values of the options in $1.\n"
      "_digtally_argument() {\n"
      "  local i skip=0\n"
      "  _digtally_n=0\n"
      "  for ((i = _digtally_at + 1; i < COMP_CWORD; i++)); do\n"
      "    if ((skip)); then skip=0; continue; fi\n"
      "    case \" $1 \" in *\" ${COMP_WORDS[i]} \"*) skip=1; continue ;; esac\n"
      "    [[ ${COMP_WORDS[i]} == -* ]] || ((_digtally_n++))\n"
      "  done\n"
      "}\n"
      "_digtally() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in -*) ;; *) cmd=${COMP_WORDS[i]}; _digtally_at=$i; break ;; esac\n"
      "  done\n"
      "  case $cmd in\n"
      "    '') _digtally_words \"" +
      joined(names) + " " + joined(top) + "\" ;;\n";
  for (const CommandSpec& c : specs) s += bash_command(c);
  s += "  esac\n}\ncomplete -F _digtally digtally\n";
  return s;
}

std::string zsh_completion() {
  std::string s =
      "#compdef digtally\n"
      "# zsh completion for digtally, made from its command table by digtally_completion: edit that, not this\n"
      "_digtally() {\n"
      "  local curcontext=$curcontext state line\n"
      "  local -a commands\n"
      "  commands=(\n";
  const std::vector<CommandSpec> specs = command_specs();
  // _describe splits each entry at its first bare colon into name and description, so colons in
  // the summary have to be escaped.
  for (const CommandSpec& c : specs) s += "    '" + c.name + ":" + zsh_quoted(c.summary) + "'\n";
  s += "  )\n  _arguments -C";
  // `(- *)` stops zsh from offering further options or remaining arguments once this one is on the
  // line.
  for (const WordSpec& o : kTopOptions) s += " \\\n    '(- *)" + o.names[0] + "[" + zsh_quoted(o.help) + "]'";
  // The double colon in `*::` narrows the words to those from the command on, so `$line[1]` is the
  // command and its own _arguments call numbers arguments from there.
  s += " \\\n    '1: :->command' \\\n    '*:: :->args'\n"
       "  case $state in\n"
       "    command) _describe -t commands 'digtally command' commands ;;\n"
       "    args)\n"
       "      case $line[1] in\n";
  for (const CommandSpec& c : specs) s += zsh_command(c);
  s += "      esac\n      ;;\n  esac\n}\n_digtally \"$@\"\n";
  return s;
}

}  // namespace dt::cli
