// Accept: the field rules, driven through the harness as procedures drive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/script_console.h"
#include "runtime/screen/screen.h"
#include "runtime/value/date.h"

namespace dt {
namespace {

using test::Station;

// --- a main menu and a welcome screen in the program's patterns ----------------------------

constexpr MenuItem kItems[] = {
    {3, 3, "Alpha"}, {4, 3, "Beta"}, {5, 3, "Gamma"}, {6, 3, "Quit"}, {6, 12, "Delta"},
};
// Fields are numbered by their place in this array, so the guards are 1 and 2 and the menu is 3.
// Esc in the menu falls back to guard 2, which sends it on to guard 1, where run_start ends.
constexpr Element kMenuEls[] = {guard(2, 30), guard(2, 30), menu(kItems, 0x17, 0xF0)};
constexpr ScreenDef kMenu = window(8, 30, 0x17, kMenuEls);

constexpr Element kPauseEls[] = {guard(1, 20), pause(2, 2), guard(2, 3)};
constexpr ScreenDef kPause = window(4, 20, 0x70, kPauseEls);

// Runs the welcome window until a key ends it and leaves that key as the last key for the caller.
// The guards take no key, so the first accept completes field 1 with last key 0 and the loop goes
// on to the pause. Esc there moves back to field 1, now with Esc as last key, and returns; Enter
// completes field 2 and the next accept reaches field 3.
void pause_screen(Station& st) {
  Window w = st.screen.open(kPause);
  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    const int k = st.screen.last_key();
    if (k == key::CtrlEsc) return;
    // An alerted key stops accept without completing the field. The edit-all pass then completes
    // the remaining fields from the current one without reading keys, so Ctrl+Enter on the pause
    // ends at field 3 just as Enter does.
    if (k == key::CtrlEnter) {
      w.update();
      w.select();
      w.edit_all();
      continue;
    }
    if (w.field() == 1 && k == key::Esc) return;
    // During an edit-all pass the last key is 0, so 0 has to be let through here; otherwise
    // Ctrl+Enter would beep and select the pause again.
    if (w.field() == 2 && k != key::Enter && k != key::CtrlEnter && k != 0) {
      st.screen.beep();
      w.select(2);
    }
    if (w.field() == 3) return;
  }
}

// Log of the run: item numbers chosen, then "E" (left by Esc at the entry guard) or "^".
std::string run_start(Station& st) {
  FixedString<32> choice_var;
  Window w = st.screen.open(kMenu, {var(choice_var)});
  choice_var = "";
  // The menu window is opened before this call because opening a window resets the last key to 0.
  // The key that ended the welcome screen must still be there when guard 1 completes: Esc then
  // gives "E" and Ctrl+Esc gives "^".
  pause_screen(st);
  std::string log;
  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    const int k = st.screen.last_key();
    if (k == key::CtrlEsc) return log + "^";
    if (k == key::CtrlEnter) {
      w.update();
      w.select();
      w.edit_all();
      continue;
    }
    switch (w.field()) {
      case 1:
        if (k == key::Esc) return log + "E";
        break;
      // This guard passes control on in the direction of travel. Esc coming up from the menu
      // selects guard 1, which still sees Esc and ends the run; another key coming down selects
      // the menu.
      case 2:
        if (k == key::Esc) w.select_previous();
        else w.select_next();
        break;
      case 3:
        // The choice counts from 1, so item n is kItems[n - 1]. Item 4, "Quit", ends the run with
        // no mark after its number, which is why some expected logs have neither "E" nor "^".
        log += std::to_string(w.choice());
        if (choice_var.trimmed() != kItems[w.choice() - 1].text) return "variable not set";
        if (w.choice() == 4) return log;
        break;
    }
  }
}

TEST(Accept, MenuAndGuardsFollowTheMainMenuPattern) {
  using namespace key;
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string log;
  };
  // When the scripted keys run out the console supplies Ctrl+Esc, so a run that is still waiting
  // in the menu ends in "^". In the case that logs "54", three Downs reach Quit (4), Right moves
  // to Delta (5) and Enter logs 5; Left goes back to Quit and Enter logs 4, which returns.
  const Case kCases[] = {
      {"welcome Enter, then Enter on item 1", {Enter, Enter}, "1^"},
      {"welcome Esc ends at the entry guard", {Esc}, "E"},
      {"welcome Ctrl+Esc ends at once", {CtrlEsc}, "^"},
      {"welcome Ctrl+Enter acts as Enter", {CtrlEnter, Enter}, "1^"},
      {"a letter on the welcome screen beeps and stays", {'x', Enter, Enter}, "1^"},
      {"Down moves the bar", {Enter, Down, Down, Enter}, "3^"},
      {"the bar comes back to the item chosen", {Enter, Down, Enter, Enter}, "22^"},
      {"Up on the first item stays", {Enter, Up, Enter}, "1^"},
      {"End and Home", {Enter, End, Enter, Home, Enter}, "51^"},
      {"Right to the item beside, Left back", {Enter, Down, Down, Down, Right, Enter, Left, Enter}, "54"},
      {"Tab and Shift+Tab go in order", {Enter, Tab, Tab, ShiftTab, Enter}, "2^"},
      {"a letter jumps to the next item starting with it", {Enter, 'g', Enter, 'q', Enter}, "34"},
      {"Ctrl+Enter takes the highlighted item", {Enter, Down, CtrlEnter}, "2^"},
      {"Esc in the menu goes back through both guards", {Enter, Esc}, "E"},
      {"Esc after a choice still ends at the guard", {Enter, Down, Enter, Esc}, "2E"},
  };
  for (const auto& c : kCases) {
    Station st;
    for (int k : c.keys) st.con.key(k);
    EXPECT_EQ(run_start(st), c.log) << c.name;
    // Both windows are local to functions that have returned by now, so a count above 0 would mean
    // a Window did not close itself on some way out.
    EXPECT_EQ(st.screen.open_count(), 0) << c.name;
  }
}

TEST(Accept, MenuShowsItsBarAndStartsOnTheVariable) {
  Station st;
  FixedString<32> choice_var("Gamma");
  Window w = st.screen.open(kMenu, {var(choice_var)});
  const Rect r = w.rect();
  // A check is queued among the keys and runs when accept gets to it, so it sees the screen while
  // the menu waits. Gamma is at window row 5, column 3; counted from the window's first cell that
  // is r.row + 4 and r.col + 2.
  st.con.check([&](test::ScriptConsole& c) {
    EXPECT_EQ(c.attr(r.row + 4, r.col + 2), 0xF0);  // "Gamma" under the bar
    EXPECT_EQ(c.attr(r.row + 2, r.col + 2), 0x17);
  });
  st.con.key(key::Enter);
  w.select(3);
  w.accept();
  EXPECT_EQ(w.choice(), 3);
  EXPECT_EQ(st.con.keys_read(), 1);
}

// The menus keep a 32-character variable, and some items are longer ("Show Treasures Found By
// Detector Used"): the variable holds the start of the text, and that still names the item.
constexpr MenuItem kLongItems[] = {{2, 2, "Short"}, {3, 2, "Much longer item"}, {4, 2, "Other"}};
constexpr Element kLongEls[] = {menu(kLongItems, 0x17, 0xF0)};
constexpr ScreenDef kLongMenu = window(6, 30, 0x17, kLongEls);

TEST(Accept, ItemLongerThanTheMenuVariableGetsTheBarBackAndOnlyOneBarShows) {
  Station st;
  FixedString<8> choice_var;
  Window w = st.screen.open(kLongMenu, {var(choice_var)});
  const Rect r = w.rect();
  std::vector<int> bars;
  // The first accept takes Down and Enter. The check then runs inside the second accept, after the
  // menu has had to find its item again from the shortened variable, and the last Enter chooses
  // that item once more.
  st.con.key(key::Down)
      .key(key::Enter)
      .check([&](test::ScriptConsole& c) {
        for (int i = 0; i < 3; ++i) bars.push_back(c.attr(r.row + 1 + i, r.col + 1));
      })
      .key(key::Enter);
  w.accept();
  EXPECT_EQ(w.choice(), 2);
  EXPECT_EQ(choice_var.str(), "Much lon");
  w.accept();
  EXPECT_EQ(w.choice(), 2);
  // Only the middle item may have the bar's 0xF0. A second 0xF0 would be a bar left over from the
  // first accept, and none at all would mean that "Much lon" was not matched to its item.
  EXPECT_EQ(bars, (std::vector<int>{0x17, 0xF0, 0x17}));
}

TEST(Accept, LastKeyIsResetByOpeningAndKeptByZeroWidthFields) {
  Station st;
  st.screen.set_last_key(key::CtrlEnter);
  Window w = st.screen.open(kPause);
  // A key left over from an earlier screen must not reach the new window's first guard: run_start,
  // for one, would take an old Esc there as a wish to leave.
  EXPECT_EQ(st.screen.last_key(), 0);
  st.screen.set_last_key(key::Esc);
  w.accept();  // the guard completes on arrival and reads no key
  EXPECT_EQ(w.field(), 1);
  EXPECT_EQ(st.screen.last_key(), key::Esc);
  EXPECT_EQ(st.con.keys_read(), 0);
  // field() is the field that accept last stopped at, and selected() is the one where the next
  // accept starts. Completing guard 1 leaves them at 1 and 2.
  EXPECT_EQ(w.selected(), 2);  // resumes after the field last completed
  st.con.key('x');
  w.accept();
  EXPECT_EQ(w.field(), 2);
  EXPECT_EQ(st.screen.last_key(), 'x');
  w.accept();
  EXPECT_EQ(w.field(), 3);
  w.accept();  // after the last field, at that field
  EXPECT_EQ(w.field(), 3);
}

constexpr Element kPauseBackEls[] = {guard(1, 1), pause(2, 2).esc_completes(), guard(2, 3)};
constexpr ScreenDef kPauseBack = window(4, 20, 0x70, kPauseBackEls);

TEST(Accept, PauseMovesBackOnEscUnlessToldToCompleteOnIt) {
  // Both keys that move back are tried in three set-ups: the plain pause, one built with
  // esc_completes, and the plain one switched at run time. In the first, accept runs on to guard
  // 1, which completes at once and keeps the key, so field() is 1. In the other two the pause
  // itself completes and field() is 2.
  for (int k : {key::Esc, key::Up}) {
    Station st;
    Window w = st.screen.open(kPause);
    w.select(2);
    st.con.key(k);
    w.accept();
    EXPECT_EQ(w.field(), 1) << k;
    EXPECT_EQ(st.screen.last_key(), k);
    Window b = st.screen.open(kPauseBack);
    b.select(2);
    st.con.key(k);
    b.accept();
    EXPECT_EQ(b.field(), 2) << k;
    EXPECT_EQ(st.screen.last_key(), k);
    b.close();
    w.set_pause_completes_on_back(2, true);  // told at run time
    w.select(2);
    st.con.key(k);
    w.accept();
    EXPECT_EQ(w.field(), 2) << k;
  }
}

// --- entry fields and pictures ---------------------------------------------------------

constexpr Element kFormEls[] = {
    guard(1, 40),
    entry(2, 10, pic_date(), 0x4F),
    entry(3, 10, pic_money(8, 4)),
    entry(4, 10, pic_number(2)),
    entry(5, 10, pic_phone()),
    entry(6, 10, pic_text(10)),
    entry(7, 10, pic_text(3)).in_capitals(),
    guard(8, 40),
};
// With the window at row 1, column 1, window positions are also screen positions, so tests can
// read the date straight from row 2, column 10. The entries are on rows 2 to 7, and each one's row
// is also its field number.
constexpr ScreenDef kForm = window(9, 40, 0x4F, kFormEls).at(1, 1);

struct FormVars {
  std::int32_t date = 0;
  Decimal<7, 2> value;
  Decimal<3, 0> depth;
  Decimal<13, 0> phone;
  FixedString<10> name;
  FixedString<3> code;
  // The variables are given in the order of the entry fields, and guards take none. The window
  // works on these members themselves, so the FormVars must outlive it, and a change made to a
  // member from outside shows only after display or show.
  Window open(Screen& s) {
    return s.open(kForm, {var(date), var(value), var(depth), var(phone), var(name), var(code)});
  }
};

// A fixed today keeps two-digit years from depending on the real clock. With this day 12/31/46 is
// read as 1946, since 2046 would lie ahead.
const std::int32_t kToday = day_number(2026, 12, 23);

TEST(Accept, EntryPicturesParseAndShowTypedValues) {
  struct Case {
    int field;
    const char* typed;
    std::int64_t stored;  // date day number, cents, whole number; text checked by `shown`
    const char* shown;
    int beeps;
  };
  // One accept takes the whole typed string and the Enter, so each row checks parsing, storing and
  // showing together. For "1.5" in the two-digit number the point is refused with one beep, but
  // the 1 and the 5 go in, which leaves 15.
  const Case kCases[] = {
      {2, "1/5/92", day_number(1992, 1, 5), " 1/05/92", 0},
      {2, "01/05/92", day_number(1992, 1, 5), " 1/05/92", 0},
      {2, "1-5-1992", day_number(1992, 1, 5), " 1/05/92", 0},
      {2, "12/31/46", day_number(1946, 12, 31), "12/31/46", 0},  // never a year ahead of today
      {2, "1/1/47", day_number(1947, 1, 1), " 1/01/47", 0},
      {2, "1/5/92x", day_number(1992, 1, 5), " 1/05/92", 1},
      {2, "10/19/2026", day_number(2026, 10, 19), "10/19/26", 0},  // kept 10/19/20 once
      {2, "1/5/1992", day_number(1992, 1, 5), " 1/05/92", 0},
      {2, "2026-10-19", day_number(2026, 10, 19), "10/19/26", 0},
      {2, "2026-10-190", day_number(2026, 10, 19), "10/19/26", 1},
      {3, "12.5", 1250, "  $12.50", 0},
      {3, "12.50", 1250, "  $12.50", 0},
      {3, "100", 10000, " $100.00", 0},
      {3, "0.75", 75, "   $0.75", 0},
      {3, "12.505", 1250, "  $12.50", 1},   // a third decimal is refused
      {3, "12345", 123400, "$1234.00", 1},  // so is a fifth integer digit
      {3, "1.2.", 120, "   $1.20", 1},      // and a second point
      {4, "7", 7, " 7", 0},
      {4, "123", 12, "12", 1},
      {4, "1.5", 15, "15", 1},
      {4, ".5", 5, " 5", 1},  // a refused first key leaves the value to be replaced
      {5, "5551234", 5551234, "000-555-1234", 0},
      {5, "555-123-4567", 5551234567, "555-123-4567", 0},
      {5, "55512345678", 5551234567, "555-123-4567", 1},
      {6, "hello", 0, "hello     ", 0},
  };
  for (const auto& c : kCases) {
    Station st;
    st.con.set_today(kToday);
    FormVars v;
    Window w = v.open(st.screen);
    w.select(c.field);
    st.con.type(c.typed).key(key::Enter);
    w.accept();
    EXPECT_EQ(w.field(), c.field) << c.typed;
    EXPECT_EQ(st.con.beeps(), c.beeps) << c.typed;
    // Indexed by field number: 0 and 1 stand for no entry, and 6 is the text field, whose result
    // is checked only through the cells shown.
    const std::int64_t got[] = {0, 0, v.date, v.value.scaled, v.depth.scaled, v.phone.scaled, 0};
    if (c.field != 6) {
      EXPECT_EQ(got[c.field], c.stored) << c.typed;
    }
    EXPECT_EQ(st.text(w.field_row(c.field), w.field_col(c.field), w.field_cols(c.field)), c.shown) << c.typed;
  }
}

// DIGTALLY_DATES=dmy and DIGTALLY_MONEY=£: a form reads and shows the day first and the sign.
TEST(Accept, EntryFieldsInTheUsersOwnDateAndMoney) {
  struct Case {
    int field;
    const char* typed;
    std::int64_t stored;
    const char* shown;
  };
  // With the day first, 12/4/92 is 12 April 1992. A date typed with its four-digit year in front
  // means the same day in either order; only the way it is shown changes, to 19/10/26.
  const Case kCases[] = {
      {2, "12/4/92", day_number(1992, 4, 12), "12/04/92"},
      {2, "5.1.1992", day_number(1992, 1, 5), " 5/01/92"},
      {2, "2026-10-19", day_number(2026, 10, 19), "19/10/26"},
      {3, "12.5", 1250,
       "  \x9C"
       "12.50"},
  };
  for (const auto& c : kCases) {
    Station st;
    st.con.set_today(kToday);
    st.screen.set_style({.dates = DateOrder::Dmy, .money_sign = '\x9C'});
    FormVars v;
    Window w = v.open(st.screen);
    w.select(c.field);
    st.con.type(c.typed).key(key::Enter);
    w.accept();
    EXPECT_EQ(c.field == 2 ? v.date : v.value.scaled, c.stored) << c.typed;
    EXPECT_EQ(st.text(w.field_row(c.field), w.field_col(c.field), w.field_cols(c.field)), c.shown) << c.typed;
  }
}

// A refused key beeps, says why on the bottom row until the next key or a few seconds,
// and leaves the field and the screen under the message as they were.
TEST(Accept, RefusedKeysSayWhy) {
  struct Case {
    const char* kind;
    int field;
    const char* before;  // typed first
    int key;             // refused
    const char* why;
    const char* shown;  // the field's cells afterwards
  };
  // An empty reason marks a key that is accepted: C fills the last place without a beep, and only
  // the D in the next row is refused. The ten characters of 10/19/2026 do not fit the eight cells,
  // so the field shows the last eight, "/19/2026".
  const Case kCases[] = {
      {"number: a letter", 4, "1", 'a', "Only digits here", "1 "},
      {"number: a third digit", 4, "12", '3', "Values go up to 99", "12"},
      {"money: a fifth integer digit", 3, "1234", '5', "Values go up to 9,999.99", "1234    "},
      {"money: a third decimal", 3, "1.25", '5', "Two decimals at most", "1.25    "},
      {"money: a letter", 3, "", 'x', "Only digits and a point here", "   $0.00"},
      {"text: past the width", 7, "AB", 'C', "", "ABC"},
      {"text: past the width", 7, "ABC", 'D', "No room: 3 characters at most", "ABC"},
      {"text: no CP437 form", 6, "ab", key::unstorable(0xf8), "This character cannot be stored: use o", "ab        "},
      {"text: the euro sign", 6, "ab", key::unstorable(0x20ac), "This character cannot be stored", "ab        "},
      {"date: a letter", 2, "1/", 'x', "Only digits and / here", "1/      "},
      {"date: no such date", 2, "2/30/26", key::Enter, "No such date: 2/30/26", "2/30/26 "},
      {"date: past ten characters", 2, "10/19/2026", '1', "No room: 10 characters at most", "/19/2026"},
      {"phone: an eleventh digit", 5, "5551234567", '8', "Ten digits at most", "555-123-4567"},
  };
  for (const auto& c : kCases) {
    Station st;
    st.con.set_today(kToday);
    FormVars v;
    Window w = v.open(st.screen);
    // No case completes its field, not even the one with Enter, whose date is refused. Ctrl+Esc is
    // alerted so that accept returns when the script runs out.
    w.alert(key::CtrlEsc);
    w.select(c.field);
    // Taken before any key is typed, so that the later checks can tell whether the row under the
    // message was put back exactly.
    const std::string bottom = st.text(25, 1, 80);
    const int row = w.field_row(c.field), col = w.field_col(c.field), cols = w.field_cols(c.field);
    st.con.type(c.before).key(c.key).check([&](test::ScriptConsole& con) {
      EXPECT_EQ(con.beeps(), *c.why ? 1 : 0) << c.kind;
      if (*c.why) {
        EXPECT_NE(con.row_text(25).find(c.why), std::string::npos) << c.kind << ": " << con.row_text(25);
      }
      EXPECT_EQ(con.text(row, col, cols), c.shown) << c.kind;
    });
    st.con.key(key::Right).check([&](test::ScriptConsole& con) {
      EXPECT_EQ(con.row_text(25), bottom) << c.kind << ": the next key takes the message away";
    });
    st.con.key(key::Left).advance(300).check(
        [&](test::ScriptConsole& con) { EXPECT_EQ(con.row_text(25), bottom) << c.kind; });
    // The queued checks run in here. They hold references to this round's variables, so accept has
    // to read the script to its end before the round is over.
    w.accept();
    EXPECT_EQ(st.screen.last_key(), key::CtrlEsc) << c.kind;
  }
}

TEST(Accept, PhoneDigitsFillAroundFixedHyphens) {
  Station st;
  FormVars v;
  Window w = v.open(st.screen);
  w.alert(key::CtrlEsc);
  w.select(5);
  const int row = w.field_row(5), col = w.field_col(5);
  const char* kSteps[] = {"5  -   -    ", "55 -   -    ", "555-   -    ", "555-1  -    ",
                          "555-12 -    ", "555-123-    ", "555-123-4   "};
  // The cells at 3 and 7 hold the hyphens and the cursor never rests on them: after the third
  // digit it goes from 2 to 4, and after the sixth from 6 to 8.
  const int kCursor[] = {1, 2, 4, 5, 6, 8, 9};  // after each digit, 0-based in the field
  const std::string digits = "5551234";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // i is captured by value because the checks run in the accept below, when the loop is long
    // over; a reference to i would be dead by then.
    st.con.key(digits[i]).check([&, i](test::ScriptConsole& con) {
      EXPECT_EQ(con.text(row, col, 12), kSteps[i]) << i;
      EXPECT_EQ(con.cursor_col(), col + kCursor[i]) << i;
    });
  }
  st.con.key('-').check([&](test::ScriptConsole& con) {
    EXPECT_EQ(con.text(row, col, 12), "555-123-4   ") << "a typed hyphen does nothing";
    EXPECT_EQ(con.beeps(), 0);
  });
  // The first Backspace removes the 4 at cell 8. The second passes the hyphen at cell 7 and
  // removes the 3 at cell 6, so typing 34 afterwards restores the number.
  st.con.key(key::Backspace).key(key::Backspace).check([&](test::ScriptConsole& con) {
    EXPECT_EQ(con.text(row, col, 12), "555-12 -    ") << "Backspace steps back over the hyphen";
  });
  st.con.type("34").key(key::Enter);
  w.accept();
  EXPECT_EQ(v.phone.scaled, 5551234);
  // While being typed the digits fill from the left, but the stored value is a plain number. Seven
  // digits are therefore shown again as ten with zeros in front, and the area code becomes 000.
  EXPECT_EQ(st.text(row, col, 12), "000-555-1234");
}

TEST(Accept, ImpossibleDateBeepsAndKeepsTheInput) {
  Station st;
  st.con.set_today(kToday);
  FormVars v;
  v.date = day_number(2000, 1, 1);
  Window w = v.open(st.screen);
  w.alert(key::CtrlEsc);
  w.select(2);
  st.con.type("2/30/26").key(key::Enter).check([](test::ScriptConsole& c) {
    EXPECT_EQ(c.text(2, 10, 8), "2/30/26 ");
    EXPECT_EQ(c.attr(2, 10), kSelectedAttr);  // kept, and marked as selected
  });
  w.accept();  // Enter beeps; the unwinding Ctrl+Esc is alerted
  EXPECT_EQ(st.screen.last_key(), key::CtrlEsc);
  EXPECT_EQ(w.field(), 2);
  EXPECT_EQ(st.con.beeps(), 1);
  // The refused text stayed in the cells only; the bound variable still has the date from before
  // the form was opened.
  EXPECT_EQ(v.date, day_number(2000, 1, 1));
}

TEST(Accept, BlankDateShowsBlankAndStoresZero) {
  Station st;
  FormVars v;
  Window w = v.open(st.screen);
  EXPECT_EQ(st.text(2, 10, 8), "        ");
  v.date = day_number(1992, 1, 5);
  // The form was opened with a date of 0, so the new value has to be brought to the cells before
  // there is anything to delete.
  w.display();
  w.select(2);
  // Moving first drops the replace-on-first-key state, so each Del takes one character; eight of
  // them empty the eight cells.
  st.con.key(key::Home);
  for (int i = 0; i < 8; ++i) st.con.key(key::Del);
  st.con.key(key::Enter);
  w.accept();
  EXPECT_EQ(v.date, 0);
}

TEST(Accept, EditingKeys) {
  using namespace key;
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* result;
  };
  // Every row starts with "abcdef" selected in a field of ten, in insert mode. X alone replaces
  // the whole value, while Right first drops the selection, so X goes in after the a. In the last
  // row the ten digits have replaced the value and filled the field, and the X finds no cell left.
  const Case kCases[] = {
      {"the first key replaces the value", {'X'}, "X"},
      {"moving first edits in place", {Right, 'X'}, "aXbcdef"},
      {"End and Backspace", {End, Backspace}, "abcde"},
      {"Home, Del", {Home, Del}, "bcdef"},
      {"Ins switches to overwrite", {Ins, Home, 'Z'}, "Zbcdef"},
      {"Backspace at the start does nothing", {Home, Backspace}, "abcdef"},
      {"Del past the end does nothing", {End, Right, Del, Del}, "abcdef"},
      {"overwrite at the end of a full field beeps",
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', Ins, 'X'},
       "0123456789"},
  };
  for (const auto& c : kCases) {
    Station st;
    FormVars v;
    v.name = "abcdef";
    Window w = v.open(st.screen);
    w.select(6);
    for (int k : c.keys) st.con.key(k);
    st.con.key(Enter);
    w.accept();
    EXPECT_EQ(v.name.trimmed(), c.result) << c.name;
  }
}

TEST(Accept, FullFieldWaitsForEnterTabOrDown) {
  for (int next : {key::Enter, key::Tab, key::Down}) {
    Station st;
    FormVars v;
    Window w = v.open(st.screen);
    w.alert(key::CtrlEsc);
    w.select(7);
    // Only the three letters are scripted, so this accept can return in one of two ways: by the
    // alerted Ctrl+Esc, if the full field waits, or by completing, if it moves on by itself.
    st.con.type("aBc");
    w.accept();
    EXPECT_EQ(st.screen.last_key(), key::CtrlEsc) << "a full field moved on by itself";
    EXPECT_EQ(w.field(), 7);
    st.con.key(next);
    // The alerted key completed nothing, so this accept goes on in field 7 with the text still
    // there. Now the key completes it: the value is stored and field 8 is next.
    w.accept();
    EXPECT_EQ(w.field(), 7);
    EXPECT_EQ(w.selected(), 8);
    EXPECT_EQ(v.code.str(), "ABC");  // a field in capitals
  }
}

TEST(Accept, UpdateTakesBackOnlyFieldsEditedSinceDisplay) {
  Station st;
  st.con.set_today(kToday);
  FormVars v;
  v.date = day_number(1892, 1, 5);                // shows " 1/05/92", which would read back as 1992
  v.value = Decimal<7, 2>::from_scaled(9999999);  // too wide: asterisks
  v.name = "kept";
  Window w = v.open(st.screen);
  // Nothing has been edited, so neither variable may be read back from its cells: the date would
  // change century, and the asterisks hold no amount at all.
  w.update();
  EXPECT_EQ(v.date, day_number(1892, 1, 5));
  EXPECT_EQ(v.value.scaled, 9999999);
  // Typed but not completed (an alerted key stops the field): update takes it.
  w.alert(key::CtrlEnter);
  w.select(6);
  st.con.type("new").key(key::CtrlEnter);
  w.accept();
  // An alerted key leaves what was typed in the cells. The variable gets it only from the update
  // below, which is why the Ctrl+Enter branches call update before they start the pass.
  EXPECT_EQ(v.name.trimmed(), "kept");
  w.update();
  EXPECT_EQ(v.name.trimmed(), "new");
  EXPECT_EQ(v.date, day_number(1892, 1, 5));
  // After display the field counts as unedited again.
  v.name = "again";
  w.display();
  w.update();
  EXPECT_EQ(v.name.trimmed(), "again");
}

// --- edit-all pass ---------------------------------------------------------------------

constexpr Element kListEls[] = {guard(1, 19), guard(1, 19), point_bar(2, 2, 16, 4)};
constexpr ScreenDef kList = window(6, 20, 0x70, kListEls);

// The pass starts at field 6, where Ctrl+Enter was pressed, and completes each field with last key
// 0. The pick-list opened halfway reads real keys and leaves Enter as its last key, yet fields 7
// and 8 must still complete with 0, as if it had not been there.
TEST(Accept, EditAllPassSurvivesAPickListOpenedInsideIt) {
  Station st;
  FormVars v;
  v.name = "unknown";
  Window w = v.open(st.screen);
  w.clear_alerts();
  w.alert(key::CtrlEnter);
  w.select(6);
  st.con.key(key::CtrlEnter);
  std::vector<std::pair<int, int>> completed;  // (field, last key)
  // The count only bounds the loop, so that a pass that never reaches field 8 fails the comparison
  // below instead of hanging the test.
  for (int guard = 0; guard < 20; ++guard) {
    w.accept();
    const int k = st.screen.last_key();
    if (k == key::CtrlEnter) {
      w.update();
      w.select();
      w.edit_all();
      continue;
    }
    completed.emplace_back(w.field(), k);
    if (w.field() == 6 && v.name.trimmed() == "unknown") {
      // The lookup fails: a pick-list in its own window, with its own accept state.
      Window pick = st.screen.open(kList);
      // Queued only now, so these keys are for the list: its two guards read none, Down moves the
      // bar to row 2 and Enter completes field 3.
      st.con.keys({key::Down, key::Enter});
      for (;;) {
        pick.accept();
        if (pick.field() == 3) break;
      }
      EXPECT_EQ(pick.bar(), 2);
      pick.close();
      v.name = "picked";
      // Puts the new name in the form's cells, which still show "unknown"; setting the variable
      // alone does not redraw them.
      w.show(v.name);
    }
    if (w.field() == 8) break;
  }
  const std::vector<std::pair<int, int>> want = {{6, 0}, {7, 0}, {8, 0}};
  EXPECT_EQ(completed, want);
  EXPECT_FALSE(w.in_edit_all());
  EXPECT_EQ(v.name.trimmed(), "picked");
  EXPECT_EQ(st.text(6, 10, 10), "picked    ");
}

TEST(Accept, EditAllStopsAtAFieldThatHoldsNoValue) {
  Station st;
  st.con.set_today(kToday);
  FormVars v;
  Window w = v.open(st.screen);
  w.alert(key::CtrlEnter);
  w.alert(key::CtrlEsc);
  w.select(2);
  // The alerted Ctrl+Enter stops the field before its date is checked. The one beep expected below
  // therefore comes from the pass, which fails at this field, ends itself and goes back to reading
  // keys.
  st.con.type("2/30/26").key(key::CtrlEnter);
  w.accept();
  w.select();
  w.edit_all();
  w.accept();  // the date cannot be stored: beep, and the field waits for the user
  EXPECT_EQ(st.con.beeps(), 1);
  EXPECT_EQ(w.field(), 2);
  EXPECT_EQ(st.screen.last_key(), key::CtrlEsc);
  EXPECT_FALSE(w.in_edit_all());
}

// --- point bar -------------------------------------------------------------------------

constexpr Element kBrowseEls[] = {
    guard(1, 19),
    guard(1, 19),
    point_bar(2, 2, 16, 4),
    display(2, 2, pic_text(6)).in_row(),
    display(2, 10, pic_number(3)).in_row(),
};
constexpr ScreenDef kBrowse = window(6, 20, 0x70, kBrowseEls).at(1, 1);

TEST(Accept, PointBarMovesWithinItsRowsAndCompletesOnTheRest) {
  using namespace key;
  struct Case {
    std::vector<int> keys;
    int field, last, bar;
  };
  // The bar starts on row 1 and only three of the four rows are in use. In the first case two
  // Downs reach row 3 and the third, with nowhere to go, completes the field so that the caller
  // can scroll. Home, End and Tab complete nothing, so in their case the k is the last key.
  const Case kCases[] = {
      {{Down, Down, Down}, 3, Down, 3},  // Down on the last row (3 rows hold entries)
      {{Down, Up, Up}, 3, Up, 1},        // Up on the first row
      {{Down, Enter}, 3, Enter, 2},
      {{Backspace}, 3, Backspace, 1},
      {{Ins}, 3, Ins, 1},
      {{Del}, 3, Del, 1},
      {{PgUp}, 3, PgUp, 1},
      {{PgDn}, 3, PgDn, 1},
      {{CtrlPgUp}, 3, CtrlPgUp, 1},
      {{CtrlPgDn}, 3, CtrlPgDn, 1},
      {{Home, End, Tab, 'k'}, 3, 'k', 1},
      {{Down, Esc}, 2, Esc, 2},  // back to the second guard
  };
  for (const auto& c : kCases) {
    Station st;
    FixedString<6> name;
    std::int32_t n = 0;
    Window w = st.screen.open(kBrowse, {var(name), var(n)});
    w.set_rows(3);
    w.select(3);
    for (int k : c.keys) st.con.key(k);
    w.accept();
    EXPECT_EQ(w.field(), c.field) << c.keys.size();
    EXPECT_EQ(st.screen.last_key(), c.last);
    EXPECT_EQ(w.bar(), c.bar);
  }
}

TEST(Accept, EmptyPointBarCompletesOnArrival) {
  Station st;
  FixedString<6> name;
  std::int32_t n = 0;
  Window w = st.screen.open(kBrowse, {var(name), var(n)});
  // With no rows there is nothing to choose, so the bar completes like a guard. The x is queued to
  // show that three accepts, one for each field, leave it unread.
  w.set_rows(0);
  st.con.key('x');
  w.accept();
  w.accept();
  w.accept();
  EXPECT_EQ(w.field(), 3);
  EXPECT_EQ(st.con.keys_read(), 0);
}

TEST(Accept, TableRowsShowAtTheBarAndTheBarIsHighlighted) {
  Station st;
  FixedString<6> name;
  std::int32_t n = 0;
  Window w = st.screen.open(kBrowse, {var(name), var(n)});
  // The row variables exist once and are written at the bar's row, so a table is filled by moving
  // the bar, setting the variables and calling display_row.
  for (int row = 1; row <= 4; ++row) {
    w.set_bar(row);
    name = std::string(1, static_cast<char>('A' + row - 1));
    n = row * 10;
    w.display_row();
  }
  // The bar is on its fourth row and the table starts at window row 2, so the variable's row is 2
  // + 4 - 1 = 5.
  EXPECT_EQ(w.var_row(&n), 5);  // the current occurrence
  w.set_bar(2);
  EXPECT_EQ(w.field_row(3), 3);
  // Moves the four table rows up by one: A drops out, B comes to row 2 and the last row is free
  // for E, which is written there with the bar at 4.
  w.scroll(2, 2, 4, 16, 1);
  w.set_bar(4);
  name = "E";
  n = 50;
  w.display_row();
  w.select(3);
  w.set_bar(2);
  st.con.check([](test::ScriptConsole& c) {
    EXPECT_EQ(c.text(2, 2, 11), "B        20");
    EXPECT_EQ(c.text(5, 2, 11), "E        50");
    // The bar covers 16 columns from column 2, so 17 is its last cell and 18 already has the
    // window's own colours. With the bar at 2 it lies on window row 3.
    EXPECT_EQ(c.attr(3, 2), 0x07);  // the bar: colours swapped across its width
    EXPECT_EQ(c.attr(3, 17), 0x07);
    EXPECT_EQ(c.attr(3, 18), 0x70);
    EXPECT_EQ(c.attr(2, 2), 0x70);
  });
  st.con.key(key::Down).key(key::Enter);
  w.accept();
  EXPECT_EQ(w.bar(), 3);
}

// --- text boxes ------------------------------------------------------------------------

constexpr Element kMemoEls[] = {guard(1, 1), text_box(2, 2, 4, 25, 4), guard(1, 2)};
constexpr ScreenDef kMemo = window(7, 30, 0x4F, kMemoEls).at(1, 1);
// Ten rows show a memo of 100 lines of 40, so the bound variable needs 100 * 40 = 4000 characters.
// The small box above has four lines of 25 and takes 100.
constexpr Element kBigMemoEls[] = {guard(1, 1), text_box(2, 2, 10, 40, 100), guard(1, 2)};
constexpr ScreenDef kBigMemo = window(13, 44, 0x4F, kBigMemoEls).at(1, 1);

TEST(Accept, TextBoxInsertsAtTheCursorAndWrapsOverLines) {
  Station st;
  FixedString<100> notes("world");
  Window w = st.screen.open(kMemo, {var(notes)});
  w.select(2);
  st.con.type("Hi ").keys({key::Down, key::Home}).type("two").key(key::Tab);
  w.accept();
  EXPECT_EQ(w.field(), 2);
  EXPECT_EQ(notes.str().substr(0, 8), "Hi world");
  EXPECT_EQ(notes.str().substr(25, 3), "two");
}

TEST(Accept, LargeTextBoxScrollsOverItsLines) {
  Station st;
  FixedString<4000> comments;
  for (int line = 0; line < 100; ++line) {
    const std::string t = "line " + std::to_string(line + 1);
    // Lines are stored without separators, each in its own 40 characters, so line n starts at (n -
    // 1) * 40 and the rest of it stays blank.
    std::copy(t.begin(), t.end(), comments.data() + line * 40);
  }
  Window w = st.screen.open(kBigMemo, {var(comments)});
  w.select(2);
  for (int i = 0; i < 14; ++i) st.con.key(key::Down);
  st.con.check([](test::ScriptConsole& c) {
    EXPECT_EQ(c.text(11, 2, 7), "line 15");  // the bottom row of the box
    EXPECT_EQ(c.text(2, 2, 7), "line 6 ");
  });
  st.con.keys({key::CtrlEnd, 'X'}).check([](test::ScriptConsole& c) { EXPECT_EQ(c.text(11, 2, 9), "line 100X"); });
  st.con.key(key::Tab);
  w.accept();
  EXPECT_EQ(comments.str().substr(99 * 40, 9), "line 100X");
  EXPECT_EQ(st.con.beeps(), 0);
}

TEST(Accept, AlertedKeysAndRanges) {
  Station st;
  Window w = st.screen.open(kPause);
  w.select(2);
  w.alert('0', '9');
  w.alert(key::F1 + 1);
  st.con.key('5');
  w.accept();
  EXPECT_EQ(w.field(), 2);
  // The next accept stays at the pause after an alerted key. Once the alerts are cleared, the same
  // 5 is an ordinary key, completes the pause and moves the selection to 3.
  EXPECT_EQ(w.selected(), 2);  // an alerted key completes nothing
  EXPECT_EQ(st.screen.last_key(), '5');
  w.clear_alerts();
  st.con.key('5');
  w.accept();
  EXPECT_EQ(w.selected(), 3);
}

}  // namespace
}  // namespace dt
