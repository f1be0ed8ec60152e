// The Where window over the finds form: the find's position typed or pasted in any form,
// taken from a waypoint of its day or from the GPS receiver, with its accuracy, the
// recording scheme's reference and the status of the report. The values go into the find's
// buffer only when the window is left keeping them; the form stores them with the find.
#include "finds/where_window.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "data/app_context.h"
#include "engine/key_table.h"
#include "finds/where_place.h"
#include "finds/where_position.h"
#include "finds/where_waypoints.h"
#include "runtime/gps/gps_fix.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/value/cp437.h"
#include "runtime/value/trim.h"

namespace dt {

namespace {

constexpr int kEntry = 0x1E;
constexpr int kEditing = 0x70;
constexpr int kNote = 0x1B;

constexpr int kWaypointsKey = key::ctrl('W');
constexpr int kHereKey = key::ctrl('R');

// Accept's numbering of the input fields.
enum WhereField { kFirstGuard = 1, kPosition, kAccuracy, kScheme, kStatus, kDone };

constexpr MenuItem kStatusItems[] = {
    {12, 16, "not reported"}, {12, 30, "reported"}, {12, 40, "recorded"}, {12, 50, "treasure case"}};

constexpr Element kWhereEls[] = {
    box(1, 1, 15, 64, Line::Double),
    text(1, 28, " Where "),
    text(2, 3, "Position (any form; Enter shows it back)"),
    guard(3, 2),
    entry(3, 3, pic_text(60), kEntry).with_edit_attr(kEditing),
    display(4, 3, pic_text(60)),
    display(5, 3, pic_text(60)),
    display(6, 3, pic_text(60)),
    display(7, 3, pic_text(60), kNote),
    display(8, 3, pic_text(60), kNote),
    text(10, 3, "Accuracy"),
    text(10, 14, ":"),
    entry(10, 16, pic_text(7), kEntry).with_edit_attr(kEditing),
    text(10, 24, "m (blank: not known)"),
    text(11, 3, "Scheme ref"),
    text(11, 14, ":"),
    entry(11, 16, pic_text(20), kEntry).with_edit_attr(kEditing),
    text(12, 3, "Status"),
    text(12, 14, ":"),
    menu(kStatusItems, kEntry, kEditing),
    guard(12, 63),
    text(14, 3, "Ctrl+W waypoints", 0x1F).for_key(kWaypointsKey),
    text(14, 21, "Ctrl+R here", 0x1F).for_key(kHereKey),
    text(14, 34, "Ctrl+Enter keep", 0x1F).for_key(key::CtrlEnter),
    text(14, 51, "Ctrl+Esc drop", 0x1F).for_key(key::CtrlEsc),
};
constexpr ScreenDef kWhereScreen = window(15, 64, 0x1F, kWhereEls).at(6, 9).with_help("WHERE");

constexpr std::string_view kNotReported = "not reported";

std::string fit(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// A text for the accuracy entry: "" when not known, whole metres without a point.
std::string accuracy_text(std::int64_t tenths) {
  if (tenths <= 0) return {};
  char buf[48];
  if (tenths % 10 == 0) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(tenths / 10));
  else
    std::snprintf(buf, sizeof buf, "%lld.%lld", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
  return buf;
}

// Metres typed ("4", "2.5", "3 m") as tenths; nullopt when it is no such number.
std::optional<std::int64_t> parse_accuracy(std::string_view typed) {
  std::string t(trim(typed));
  if (t.size() > 1 && t.back() == 'm') t = std::string(trim(std::string_view(t).substr(0, t.size() - 1)));
  if (t.empty()) return 0;
  double v = 0;
  int used = 0;
  if (std::sscanf(t.c_str(), "%lf%n", &v, &used) != 1 || used != static_cast<int>(t.size()) || !(v >= 0) || v > 9999.9)
    return std::nullopt;
  return static_cast<std::int64_t>(std::llround(v * 10));
}

std::string distance_text(double m) {
  char buf[32];
  if (m < 1000) std::snprintf(buf, sizeof buf, "%.0f m", m);
  else if (m < 100000) std::snprintf(buf, sizeof buf, "%.1f km", m / 1000);
  else std::snprintf(buf, sizeof buf, "%.0f km", m / 1000);
  return buf;
}

class WhereRun {
 public:
  explicit WhereRun(AppContext& ctx) : ctx_(ctx) {}

  void run() {
    const Screen::StandIns primes(*ctx_.screen);  // 52°12′19″ pasted from a web page
    load();
    Window w =
        ctx_.screen->open(kWhereScreen, {var(pos_), var(lines_[0]), var(lines_[1]), var(lines_[2]), var(lines_[3]),
                                         var(lines_[4]), var(accuracy_), var(scheme_), var(status_)});
    w_ = &w;
    w.hide_cursor();
    show_back();
    w.display();
    w.select(kPosition);
    while (!done_) step(w);
  }

 private:
  void load() {
    const FinRecord& f = ctx_.FIN;
    if (has_position(f)) {
      point_ = stored_point(f);
      source_ = f.FIXED_BY.trimmed();
      set_position_text(where_decimal(*point_));
    }
    accuracy_ = accuracy_text(f.ACCURACY.scaled);
    scheme_ = f.SCHEME_REF;
    const std::string status = f.STATUS.trimmed();
    status_ = status.empty() ? kNotReported : std::string_view(status);
    last_here_ = last_position_at(ctx_, f.LOCATION.trimmed());
  }

  void step(Window& w) {
    w.clear_alerts();
    alert_keys(kKeys, *this, w);
    w.accept();
    const int k = w.keycode();
    if (const auto* a = find_key(kKeys, *this, k, true)) return (this->*a->run)(k);
    switch (w.field()) {
      case kFirstGuard:
        if (k == key::Esc) done_ = true;  // back from the first field: nothing kept
        else w.select(kPosition);
        return;
      case kPosition:
        if (!take_position()) refuse(w, kPosition);
        return;
      case kAccuracy:
        if (!parse_accuracy(accuracy_.view())) {
          note("Accuracy: metres, as 4 or 2.5; blank when not known");
          refuse(w, kAccuracy);
        }
        return;
      case kDone: keep(); return;
      default: return;
    }
  }

  void refuse(Window& w, int field) {
    ctx_.screen->beep();
    w.select(field);
    w.mark_refused(field);
  }

  // The text on the position line now; false when it is no position.
  bool take_position() {
    const std::string typed = pos_.trimmed();
    if (typed == shown_text_) return true;  // as it was put there: its source stays
    if (typed.empty()) {
      point_.reset();
      source_.clear();
      shown_text_.clear();
      show_back();
      return true;
    }
    const WhereParse p = parse_where(cp437_to_utf8(typed));
    if (!p.point) {
      note(p.refusal, 0);  // over the show-back too: the forms it takes are long
      return false;
    }
    point_ = p.point;
    source_ = "typed";
    shown_text_ = typed;
    show_back();
    if (p.within_m > 0) {
      // An area, not a point (a short grid reference): its centre, as accurate as the area.
      if (trim(accuracy_.view()).empty()) accuracy_ = accuracy_text(std::llround(p.within_m * 10));
      note("An area: its centre is taken, within " + distance_text(p.within_m));
    }
    return true;
  }

  void set_position_text(const std::string& utf8) {
    pos_ = utf8_to_cp437(utf8);
    shown_text_ = pos_.trimmed();
  }

  // The decimal, grid and distance lines of the position as it stands.
  void show_back() {
    for (auto& line : lines_) line = "";
    if (!point_) {
      lines_[0] = "  No position";
    } else {
      lines_[0] = utf8_to_cp437(fit("  " + where_decimal(*point_) + "  (" + source_ + ")", kLineWidth));
      lines_[1] = utf8_to_cp437(fit("  " + where_grid(*point_), kLineWidth));
      lines_[2] = utf8_to_cp437(fit("  " + distance_line(), kLineWidth));
    }
    if (w_) w_->display();
  }

  std::string distance_line() const {
    const std::string location = ctx_.FIN.LOCATION.trimmed();
    if (location.empty()) return {};
    if (!last_here_) return "The first position at " + location;
    if (last_here_->recno == 0) return {};
    return distance_text(where_distance_m(*point_, last_here_->point)) + " from the last find at " + location + " (#" +
           std::to_string(last_here_->recno) + ")";
  }

  // A note on the lines from `first` (the two under the show-back unless told), its words
  // wrapped at blanks.
  void note(std::string_view utf8, std::size_t first = kNoteLine) {
    std::string_view rest;
    const std::string text = utf8_to_cp437(utf8);
    rest = text;
    for (std::size_t i = first; i < lines_.size(); ++i) {
      rest = trim(rest);
      std::size_t cut = rest.size();
      if (cut > kLineWidth) {
        cut = rest.rfind(' ', kLineWidth);
        if (cut == std::string_view::npos || cut == 0) cut = kLineWidth;
      }
      lines_[i] = rest.substr(0, cut);
      rest.remove_prefix(cut);
    }
    if (w_) w_->display();
  }

  // Ctrl+Enter: every field taken as it stands; a field that is refused gets the input.
  void on_keep(int) {
    w_->update();
    if (!take_position()) return refuse(*w_, kPosition);
    if (!parse_accuracy(accuracy_.view())) {
      note("Accuracy: metres, as 4 or 2.5; blank when not known");
      return refuse(*w_, kAccuracy);
    }
    keep();
  }

  void keep() {
    FinRecord& f = ctx_.FIN;
    if (point_) {
      f.LATITUDE.scaled = std::llround(point_->lat * static_cast<double>(f.LATITUDE.kScale));
      f.LONGITUDE.scaled = std::llround(point_->lon * static_cast<double>(f.LONGITUDE.kScale));
      f.FIXED_BY = source_;
    } else {
      f.LATITUDE.scaled = 0;
      f.LONGITUDE.scaled = 0;
      f.FIXED_BY = "";
    }
    f.ACCURACY.scaled = parse_accuracy(accuracy_.view()).value_or(0);
    f.SCHEME_REF = scheme_;
    const std::string status = status_.trimmed();
    f.STATUS = status == kNotReported ? std::string() : status;
    done_ = true;
  }

  void on_drop(int) { done_ = true; }

  void on_waypoints(int) {
    w_->update();
    const WaypointPick pick = pick_waypoint(ctx_, ctx_.FIN.DATE);
    if (!pick.picked) {
      if (!pick.note.empty()) note(pick.note);
      return;
    }
    const DayWaypoint* picked = &*pick.picked;
    point_ = picked->at;
    source_ = "gpx";
    set_position_text(where_decimal(*point_));
    show_back();
    note("Waypoint " + picked->name + (picked->time.empty() ? "" : " of " + picked->time));
    w_->select(kPosition);
  }

  void on_here(int) {
    w_->update();
    note("Asking the GPS receiver...");
    ctx_.screen->present();
    const GpsAnswer a = gps_current_fix();
    if (!a.fix) {
      note(a.why);
      ctx_.screen->beep();
      return;
    }
    point_ = WherePoint{a.fix->lat, a.fix->lon};
    source_ = "gps";
    set_position_text(where_decimal(*point_));
    if (a.fix->accuracy_m) accuracy_ = accuracy_text(std::llround(*a.fix->accuracy_m * 10));
    show_back();
    w_->select(kPosition);
  }

 public:
  static constexpr RoomKey<WhereRun> kKeys[] = {
      {.key = key::Enter, .what = "finish the field: a position is shown back, or refused with the forms it takes"},
      {.key = kWaypointsKey,
       .what = "the waypoints of the find's date, nearest in time first; Enter takes one",
       .run = &WhereRun::on_waypoints,
       .anywhere = true},
      {.key = kHereKey,
       .what = "Here: the GPS receiver's position now and its accuracy, from a gpsd on this machine",
       .run = &WhereRun::on_here,
       .anywhere = true},
      {.key = key::Esc, .what = "back one field, or from the first leave keeping nothing"},
      {.key = key::CtrlEnter, .what = "keep the values for the find", .run = &WhereRun::on_keep, .anywhere = true},
      {.key = key::CtrlEsc, .what = "leave at once, keeping nothing", .run = &WhereRun::on_drop, .anywhere = true},
  };

 private:
  AppContext& ctx_;
  Window* w_ = nullptr;
  bool done_ = false;
  FixedString<60> pos_;
  static constexpr std::size_t kLineWidth = 60, kNoteLine = 3;
  std::array<FixedString<kLineWidth>, 5> lines_;  // the show-back, then a note
  FixedString<7> accuracy_;
  FixedString<20> scheme_;
  FixedString<13> status_;
  std::optional<WherePoint> point_;
  std::string source_;      // FIXED_BY of the position shown
  std::string shown_text_;  // the position line as last taken: unchanged, it keeps its source
  std::optional<PlacedFind> last_here_;
};

constexpr auto kWhereDocs = key_docs(WhereRun::kKeys);

}  // namespace

std::span<const KeyDoc> where_keys() { return kWhereDocs; }

void WHERE(AppContext& ctx, Window&) { WhereRun(ctx).run(); }

}  // namespace dt
