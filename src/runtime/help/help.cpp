// The help file is plain UTF-8 text:
//
//   ; a comment line (ignored anywhere)
//   .topic MENU  Main Menu
//   Text of the topic, one screen line per file line, at most 74 characters.
//   A line holding only "." is an empty line kept inside the text.
//   .topic KEYS  Keys
//   ...
//
// A topic starts at a ".topic" line: the name (1 to 8 characters, no blanks; compared
// without regard to case), then optionally a title. Its text runs to the next ".topic" line
// or the end of the file; blank lines at its start and end are dropped. Anything other than
// comments and blank lines before the first ".topic", a bad name, a duplicate name or a
// text line wider than 74 characters makes the file damaged: the help window says so.
#include "runtime/help/help.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "runtime/screen/frame.h"
#include "runtime/screen/paged_list.h"
#include "runtime/screen/screen.h"
#include "runtime/value/cp437.h"
#include "runtime/value/trim.h"

namespace dt::help {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Around a line's words: a CR of a file written on DOS among them.
constexpr std::string_view kBlanks = " \t\r";

Topic damaged(const std::string& path, int line, std::string_view why) {
  Topic t;
  t.error = "The help file " + path + " is damaged (line " + std::to_string(line) + ": " + std::string(why) + ").";
  return t;
}

}  // namespace

std::optional<std::string> find_file(std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path n{std::string(name)};
  std::vector<fs::path> places = {n};  // the current directory: a user's own file wins
  if (n.is_relative()) {
    // Beside the program as installed (bin/ and share/digtally/ under one prefix), so an
    // install under any prefix or DESTDIR finds its own file.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) places.push_back(exe.parent_path().parent_path() / "share" / "digtally" / n);
#ifdef DIGTALLY_SHARE_DIR
    places.push_back(fs::path(DIGTALLY_SHARE_DIR) / n);
#endif
#ifdef DIGTALLY_SOURCE_SHARE_DIR
    // A run from the build tree; a test switches it off to see that the others suffice.
    const char* off = std::getenv("DIGTALLY_TEST_NO_SOURCE_HELP");
    if (off == nullptr || *off == 0) places.push_back(fs::path(DIGTALLY_SOURCE_SHARE_DIR) / n);
#endif
  }
  for (const auto& p : places)
    if (fs::is_regular_file(p, ec)) return p.string();
  return std::nullopt;
}

namespace {

// One pass over the file, keeping only the wanted topic's lines; the first fault found ends it.
class TopicReader {
 public:
  TopicReader(std::istream& in, const std::string& path, std::string_view topic)
      : in_(in), path_(path), want_(upper(trim(topic, kBlanks))) {}

  // The topic, or what is wrong with the file; `have` says whether the topic was there.
  Topic read(bool& have) {
    std::string line;
    while (next_line(line)) {
      ++number_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == ';') continue;
      const bool heading = line.rfind(".topic", 0) == 0 && (line.size() == 6 || line[6] == ' ' || line[6] == '\t');
      std::string why = heading ? take_heading(line) : take_text(line);
      if (!why.empty()) return damaged(path_, number_, why);
    }
    have = have_;
    return std::move(found_);
  }

 private:
  // Lines are read with a bound, so a file that is not text cannot fill the memory.
  bool next_line(std::string& out) {
    out.clear();
    int c;
    while ((c = in_.get()) != EOF && c != '\n') {
      if (out.size() > 4 * kMaxWidth) continue;  // reported as too long
      out.push_back(static_cast<char>(c));
    }
    return c != EOF || !out.empty();
  }

  // ".topic NAME title": empty, or why the file is damaged.
  std::string take_heading(const std::string& line) {
    const std::string rest(trim(std::string_view(line).substr(6), kBlanks));
    const std::string name = upper(rest.substr(0, rest.find_first_of(" \t")));
    if (name.empty() || name.size() > 8) return "bad topic name";
    if (!seen_.insert(name).second) return "topic " + name + " twice";
    in_topic_ = name == want_;
    if (in_topic_) {
      have_ = true;
      const auto sp = rest.find_first_of(" \t");
      found_.title =
          utf8_to_cp437(sp == std::string::npos ? name : std::string(trim(std::string_view(rest).substr(sp), kBlanks)));
    }
    return {};
  }

  std::string take_text(const std::string& line) {
    if (seen_.empty()) return trim(line, kBlanks).empty() ? std::string() : "text before the first topic";
    std::string text = utf8_to_cp437(line == "." ? std::string() : line);
    if (static_cast<int>(text.size()) > kMaxWidth) return "line too long";
    if (in_topic_ && static_cast<int>(found_.lines.size()) < kMaxLines) found_.lines.push_back(std::move(text));
    return {};
  }

  std::istream& in_;
  const std::string& path_;
  const std::string want_;
  std::set<std::string> seen_;
  Topic found_;
  bool in_topic_ = false, have_ = false;
  int number_ = 0;
};

}  // namespace

Topic read_topic(const std::string& path, std::string_view topic) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Topic t;
    t.error = "The help file " + path + " cannot be read.";
    return t;
  }
  bool have = false;
  Topic found = TopicReader(in, path, topic).read(have);
  if (!found.error.empty()) return found;
  if (!have) {
    Topic t;
    t.error = "There is no help on \"" + std::string(topic) + "\" in " + path + ".";
    return t;
  }
  while (!found.lines.empty() && trim(found.lines.back(), kBlanks).empty()) found.lines.pop_back();
  const auto first = std::find_if(found.lines.begin(), found.lines.end(),
                                  [](const std::string& l) { return !trim(l, kBlanks).empty(); });
  found.lines.erase(found.lines.begin(), first);
  return found;
}

Topic load(std::string_view file_name, std::string_view topic) {
  const std::string name = file_name.empty() ? std::string("FIND.HLP") : std::string(file_name);
  const auto path = find_file(name);
  if (!path) {
    Topic t;
    t.error = "The help file " + name + " was not found.";
    return t;
  }
  return read_topic(*path, topic.empty() ? kGeneralTopic : topic);
}

namespace {

constexpr int kAttr = 0x70;

// A message wrapped at blanks to the window's width.
void wrap_into(std::vector<std::string>& lines, const std::string& message) {
  std::string msg = utf8_to_cp437(message);
  while (static_cast<int>(msg.size()) > kMaxWidth) {
    std::size_t cut = msg.rfind(' ', static_cast<std::size_t>(kMaxWidth));
    if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(kMaxWidth);
    lines.push_back(msg.substr(0, cut));
    msg.erase(0, cut == static_cast<std::size_t>(kMaxWidth) ? cut : cut + 1);
  }
  lines.push_back(msg);
}

void draw_window(Screen& screen, const Rect& r, const std::string& title, const std::vector<std::string>& lines,
                 int top, bool scrolls) {
  const int body = r.height - 2;
  draw_box(screen, r, kAttr);
  std::string head(1, ' ');
  head.append(title, 0, static_cast<std::size_t>(kMaxWidth - 2));
  head.push_back(' ');
  screen.show(r.row, r.col + (r.width - static_cast<int>(head.size())) / 2, head, kAttr);
  const std::string foot = scrolls ? " \x18\x19 PgUp PgDn to scroll, Esc to close " : " Esc to close ";
  screen.show(r.bottom(), r.col + (r.width - static_cast<int>(foot.size())) / 2, foot, kAttr);
  for (int i = 0; i < body; ++i) screen.show(r.row + 1 + i, r.col + 2, lines[static_cast<std::size_t>(top + i)], kAttr);
}

// Moves the text as key k asks; false when k closes the window.
bool scrolled(int k, PagedList& text) {
  switch (k) {
    case key::Esc:
    case key::CtrlEsc:
    case key::Enter: return false;
    case key::Down: text.line_down(); break;
    case key::Up: text.line_up(); break;
    case key::PgDn: text.page_down(); break;
    case key::PgUp: text.page_up(); break;
    case key::Home:
    case key::CtrlHome: text.first(); break;
    case key::End:
    case key::CtrlEnd: text.last(); break;
    default: break;
  }
  return true;
}

}  // namespace

namespace {
bool show_topic(Screen& screen, const std::string& name);
}  // namespace

void show_help(Screen& screen, std::string_view topic) {
  // F1 in the help window turns to the page of keys the screens do not show, and back.
  const std::string first = topic.empty() ? std::string(kGeneralTopic) : std::string(topic);
  std::string name = first;
  while (show_topic(screen, name)) name = name == kExtraKeysTopic ? first : std::string(kExtraKeysTopic);
}

namespace {

// True when F1 asks for the other page.
bool show_topic(Screen& screen, const std::string& name) {
  Topic t = load(screen.help_file(), name);
  std::vector<std::string> lines = t.lines;
  std::string title = t.title.empty() ? "Help" : "Help: " + t.title;
  if (!t.error.empty()) {
    title = "Help";
    wrap_into(lines, t.error);
  }
  if (lines.empty()) lines.emplace_back();

  const int body = std::min(static_cast<int>(lines.size()), kScreenRows - 4);
  const Rect r{(kScreenRows - (body + 2)) / 2 + 1, (kScreenCols - (kMaxWidth + 4)) / 2 + 1, body + 2, kMaxWidth + 4};
  const std::vector<Cell> saved = screen.save(r);
  const int key_before = screen.last_key();
  const Screen::CursorHidden cursor(screen);
  PagedList text(body, static_cast<int>(lines.size()));
  int k = 0;
  do {
    draw_window(screen, r, title, lines, text.top(), text.last_top() > 0);
    k = screen.read_key({});
  } while (k != key::F1 && scrolled(k, text));
  screen.restore(r, saved);
  screen.set_last_key(key_before);
  return k == key::F1;
}

}  // namespace

}  // namespace dt::help
