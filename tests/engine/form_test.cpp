// The update form loop and its store step, over the six forms where they behave alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/form.h"
#include "engine/form_fixture.h"
#include "harness/turns.h"
#include "procedures.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

std::string num(int n) { return std::to_string(n); }
// The two digits keep names of records 0 to 99 equally long: two(2) is "02", so typing "Loc02"
// covers the whole of a stored "Loc01".
std::string two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// One form: how to make its record n, what to type into its first data field to make record
// n's first field, and how to read that field back.
struct FormCase {
  // Goes into the failure trace, since one test runs several forms in a loop.
  const char* name;
  // The procedure under test. run() calls it with the action in ACTION_CODE: 1 adds, 2 changes, 3
  // deletes.
  void (*proc)(AppContext&);
  // A member pointer rather than a file, so that one case reaches the same file in different
  // stations: a.ctx.*fc.file and b.ctx.*fc.file.
  RecordFile AppContext::*file;
  // Sets just the record buffer; the caller still has to add() or put() it.
  void (*fill)(AppContext&, int n);
  // What the user types for record n, which can differ from expect(n): for finds the typed text is
  // a date and the expected text is its day number.
  std::string (*typed)(int n);
  std::string (*first)(AppContext&);  // the buffer's first field
  std::string (*expect)(int n);       // record n's first field as first() shows it
  // Null for the forms whose records have no memo here; the memo-only case tests this pointer
  // before using it and skips them.
  void (*set_memo)(AppContext&, const char*);
};

// Some tests pick a form by position: kForms[0] must stay UPD_LOC and kForms[4] UPD_FINDS, because
// those tests also name the LOCATION or FINDS file directly.
const FormCase kForms[] = {
    {"UPD_LOC", UPD_LOC, &AppContext::LOCATION, [](AppContext& c, int n) { c.LOC.LOCATION = "Loc" + two(n); },
     [](int n) { return "Loc" + two(n); }, [](AppContext& c) { return c.LOC.LOCATION.trimmed(); },
     [](int n) { return "Loc" + two(n); }, nullptr},
    {"UPD_FOUNDITM", UPD_FOUNDITM, &AppContext::ITEM, [](AppContext& c, int n) { c.ITE.FIND = "Item" + two(n); },
     [](int n) { return "Item" + two(n); }, [](AppContext& c) { return c.ITE.FIND.trimmed(); },
     [](int n) { return "Item" + two(n); }, nullptr},
    {"UPD_DET", UPD_DET, &AppContext::DETECTOR, [](AppContext& c, int n) { c.DET.DETECTOR = "Det" + two(n); },
     [](int n) { return "Det" + two(n); }, [](AppContext& c) { return c.DET.DETECTOR.trimmed(); },
     [](int n) { return "Det" + two(n); }, nullptr},
    {"UPD_TARGET", UPD_TARGET, &AppContext::DEPTH, [](AppContext& c, int n) { c.DEP.DEPTH.set_scaled(10 + n); },
     [](int n) { return num(10 + n); }, [](AppContext& c) { return num(static_cast<int>(c.DEP.DEPTH.whole())); },
     [](int n) { return num(10 + n); }, nullptr},
    {"UPD_FINDS", UPD_FINDS, &AppContext::FINDS,
     [](AppContext& c, int n) {
       // n serves as the day of January 1992, so it has to be a valid day of that month. Record 2
       // is typed as "1/2/92" and compared as the digits of day_number(1992, 1, 2).
       c.FIN.DATE = day_number(1992, 1, n);
       // Location, find, detector and depth are the same in each record and match the lookup
       // records that ready_station() adds.
       c.FIN.LOCATION = "Park";
       c.FIN.FIND = "Coin";
       c.FIN.DETECTOR = "Garrett";
       c.FIN.DEPTH.set_scaled(6);
       c.FIN.VALUE.set_scaled(125 * n);
       c.FIN.NOTES = "find " + num(n);
     },
     [](int n) { return "1/" + num(n) + "/92"; }, [](AppContext& c) { return num(c.FIN.DATE); },
     [](int n) { return num(day_number(1992, 1, n)); }, [](AppContext& c, const char* t) { c.FIN.NOTES = t; }},
    {"UPD_NAMES", UPD_NAMES, &AppContext::NAME,
     [](AppContext& c, int n) {
       // The last name and the comments vary with n; the other fields stay fixed.
       c.NAM.LNAME = "Name" + two(n);
       c.NAM.FNAME = "Ann";
       c.NAM.CITY = "Dover";
       c.NAM.PHONE.set_scaled(5551234);
       c.NAM.COMMENTS = "met at " + num(n);
     },
     [](int n) { return "Name" + two(n); }, [](AppContext& c) { return c.NAM.LNAME.trimmed(); },
     [](int n) { return "Name" + two(n); }, [](AppContext& c, const char* t) { c.NAM.COMMENTS = t; }},
};

// Each test queues a station's keys and checks first and then runs the form, which works through
// that script. A check therefore runs in the middle of the form, at its place between the keys,
// and can look at the screen or act as another station. Results are read back through a separate
// station, so they come from the file and not from the buffer of the station under test.
class FormLoopTest : public FormTest {
 protected:
  // A station whose lookup files hold what the finds records name.
  Station& ready_station(const FormCase& fc) {
    Station& st = station();
    // station() has already stored the new station, so a size of 1 means it is the first on this
    // directory. The files are shared; adding the lookups again for a later station would repeat
    // them.
    if (stations_.size() == 1 && fc.file == &AppContext::FINDS)
      add_lookups(st.ctx, {"Park"}, {"Coin"}, {"Garrett"}, {6});
    return st;
  }
  // Stores record n directly and leaves it current; its record number.
  static long stored(Station& st, const FormCase& fc, int n) {
    // The tests run a change or a delete straight after this call, relying on the added record
    // being the current one.
    fc.fill(st.ctx, n);
    (st.ctx.*fc.file).add();
    EXPECT_EQ(st.ctx.store.errorcode(), 0) << st.ctx.store.error();
    return (st.ctx.*fc.file).pointer();
  }
  // Asks the file through the given station, so records added or deleted by other stations count
  // as well.
  static std::int64_t count(Station& st, const FormCase& fc) { return (st.ctx.*fc.file).totals({}).count; }
  // The stored record's first field (read into a second station's buffer).
  std::string stored_first(const FormCase& fc, long recno) {
    // The reader is opened at the first look and kept until reset(). Being a station of its own,
    // it moves neither the current record nor the buffer of the stations under test.
    if (!reader_) reader_ = &station();
    Station& other = *reader_;
    (other.ctx.*fc.file).get(recno);
    // A failed read gives the error text in angle brackets, which matches no expected value and
    // shows the cause in the failure message.
    return other.ctx.store.errorcode() == 0 ? fc.first(other.ctx) : "<" + other.ctx.store.error() + ">";
  }
  // A fresh directory for the next case.
  void reset() {
    // The reader is owned by stations_, so the pointer must go with it; otherwise the next
    // stored_first() would use a destroyed station.
    reader_ = nullptr;
    stations_.clear();
    // TearDown() leaves this list alone. Without the clear, faults(0) in the next case would still
    // be the switch of a station that is gone.
    faults_.clear();
    // The new directory is empty, and with stations_ empty too the next station() call creates the
    // six files in it.
    TearDown();
    SetUp();
  }
  Station* reader_ = nullptr;

  // Gives test::kReturned when the procedure came back by itself, or the exit status when the
  // program was ended from within it. The form reports through ACTION_CODE: 0 when the work is
  // done, the action unchanged when the user left.
  static int run(Station& st, const FormCase& fc, int action) {
    st.ctx.ACTION_CODE = static_cast<std::int16_t>(action);
    return st.run([&] { fc.proc(st.ctx); });
  }
};

// One record goes through all three actions in turn, so each step starts from what the one before
// stored.
TEST_F(FormLoopTest, AddChangeAndDeleteAnswerZero) {
  for (const FormCase& fc : kForms) {
    SCOPED_TRACE(fc.name);
    Station& st = ready_station(fc);
    RecordFile& file = st.ctx.*fc.file;
    // The buffer holds record 1 while record 2 is typed, so finding record 2 afterwards proves
    // that the typed text was stored.
    fc.fill(st.ctx, 1);
    st.con.check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "Record will be Added")); })
        .type(fc.typed(2))
        .key(key::CtrlEnter);
    ASSERT_EQ(run(st, fc, 1), test::kReturned);
    EXPECT_EQ(st.ctx.ACTION_CODE, 0);
    const long recno = file.pointer();
    ASSERT_NE(recno, 0);
    // The station's own buffer is compared first, then the file as another station reads it.
    EXPECT_EQ(fc.first(st.ctx), fc.expect(2));
    EXPECT_EQ(stored_first(fc, recno), fc.expect(2));

    st.con.check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "Record will be Changed")); })
        .type(fc.typed(3))
        .key(key::Enter);
    // Enter after the first field is enough to accept the four lookup forms. Finds and names have
    // more fields to come, so Ctrl+Enter accepts the rest.
    if (fc.file == &AppContext::FINDS || fc.file == &AppContext::NAME) st.con.key(key::CtrlEnter);
    ASSERT_EQ(run(st, fc, 2), test::kReturned);
    EXPECT_EQ(st.ctx.ACTION_CODE, 0);
    // The same record number and a count of 1 show that the record was changed in place and not
    // added again.
    EXPECT_EQ(file.pointer(), recno);
    EXPECT_EQ(stored_first(fc, recno), fc.expect(3));
    EXPECT_EQ(count(st, fc), 1);

    file.get(recno);
    st.con.check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "Press Enter to Delete")); }).key(key::Enter);
    ASSERT_EQ(run(st, fc, 3), test::kReturned);
    EXPECT_EQ(st.ctx.ACTION_CODE, 0);
    EXPECT_EQ(count(st, fc), 0);
    EXPECT_EQ(st.con.beeps(), 0);
    reset();
  }
}

TEST_F(FormLoopTest, EscAndCtrlEscLeaveWithoutWriting) {
  struct Case {
    int action;
    int leave;
  };
  // The four cases share one stored record, so a write slipping through in one of them would also
  // upset the count or the text checked in the next.
  const Case kCases[] = {{1, key::Esc}, {1, key::CtrlEsc}, {2, key::Esc}, {2, key::CtrlEsc}};
  for (const FormCase& fc : kForms) {
    Station& st = ready_station(fc);
    const long recno = stored(st, fc, 1);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(fc.name) + " action " + num(c.action) + " key " + num(c.leave));
      (st.ctx.*fc.file).get(recno);
      st.con.type(fc.typed(5)).key(c.leave);
      ASSERT_EQ(run(st, fc, c.action), test::kReturned);
      // The unchanged action code tells the caller that nothing was done.
      EXPECT_EQ(st.ctx.ACTION_CODE, c.action);
      EXPECT_EQ(count(st, fc), 1);
      EXPECT_EQ(stored_first(fc, recno), fc.expect(1));
      // A script with keys left over would mean that the form ended before the leaving key.
      EXPECT_TRUE(st.con.script_done());
    }
    reset();
  }
}

TEST_F(FormLoopTest, OnlyEnterOnTheConfirmationDeletes) {
  for (const FormCase& fc : kForms) {
    SCOPED_TRACE(fc.name);
    Station& st = ready_station(fc);
    const long recno = stored(st, fc, 1);
    // The console keeps counting over its whole life, so the test compares with the count from
    // before.
    const int beeps = st.con.beeps();
    // Eight keys and seven beeps: each key up to the second Esc is refused, and Ctrl+Esc leaves
    // the form.
    st.con.keys({key::Esc, key::Up, key::CtrlEnter, key::Down, 'x', key::Tab, key::Esc, key::CtrlEsc});
    ASSERT_EQ(run(st, fc, 3), test::kReturned);
    EXPECT_EQ(st.ctx.ACTION_CODE, 3);
    EXPECT_EQ(st.con.beeps() - beeps, 7);
    EXPECT_EQ(stored_first(fc, recno), fc.expect(1));
    EXPECT_TRUE(st.con.script_done());

    (st.ctx.*fc.file).get(recno);
    // Refused keys do not spoil the confirmation: Enter still deletes after them.
    st.con.keys({key::Up, key::CtrlEnter, key::Enter});
    ASSERT_EQ(run(st, fc, 3), test::kReturned);
    EXPECT_EQ(st.ctx.ACTION_CODE, 0);
    EXPECT_EQ(count(st, fc), 0);
    reset();
  }
}

TEST_F(FormLoopTest, ChangedByAnotherStationShowsTheirsAndWritesNothing) {
  struct Case {
    const char* what;
    bool memo_only;
  };
  for (const Case c : {Case{"record", false}, Case{"memo only", true}}) {
    for (const FormCase& fc : kForms) {
      // Four of the six forms have no memo and sit out the second round.
      if (c.memo_only && !fc.set_memo) continue;
      SCOPED_TRACE(std::string(fc.name) + " " + c.what);
      Station& a = ready_station(fc);
      Station& b = station();
      const long recno = stored(a, fc, 1);
      // Runs after station a has typed and before it accepts, so the record changes while a's form
      // is open. The reading and writing go through b's own buffer.
      auto theirs = [&, recno](ScriptConsole&) {
        (b.ctx.*fc.file).get(recno);
        // The memo-only change leaves the other fields as they were, so a comparison that left out
        // the memo would miss it and overwrite their notes.
        if (c.memo_only) fc.set_memo(b.ctx, "their notes");
        else fc.fill(b.ctx, 3);
        (b.ctx.*fc.file).put();
        // A failing ASSERT in here leaves just this callback; the form goes on with its script.
        ASSERT_EQ(b.ctx.store.errorcode(), 0);
      };
      // After a memo-only change their first field is still that of record 1; otherwise it is that
      // of record 3.
      const std::string their_first = c.memo_only ? fc.expect(1) : fc.expect(3);
      a.con.type(fc.typed(2)).check(theirs).key(key::CtrlEnter).check([&](ScriptConsole& con) {
        EXPECT_TRUE(shows(con, kChangedElsewhere));
        EXPECT_EQ(fc.first(a.ctx), their_first);  // their version on the form
        EXPECT_EQ(stored_first(fc, recno), their_first);
        // Nothing held: the other station can hold the record.
        (b.ctx.*fc.file).hold(0);
        (b.ctx.*fc.file).get(recno);
        EXPECT_EQ(b.ctx.store.errorcode(), 0);
        (b.ctx.*fc.file).release();
      });
      // Nobody changes the record after the first refusal, so this second accept is written. Text
      // 4 differs from both earlier versions, 2 and 3, and so cannot be mistaken for either.
      a.con.type(fc.typed(4)).key(key::CtrlEnter);
      ASSERT_EQ(run(a, fc, 2), test::kReturned);
      EXPECT_EQ(a.ctx.ACTION_CODE, 0);
      EXPECT_EQ(stored_first(fc, recno), fc.expect(4));
      EXPECT_GE(a.con.beeps(), 1);
      reset();
    }
  }
}

// A delete whose record another station changed shows their version and asks again: only
// a second Enter on the confirmation deletes it.
TEST_F(FormLoopTest, DeleteOfAChangedRecordIsConfirmedAgain) {
  for (const FormCase& fc : kForms) {
    SCOPED_TRACE(fc.name);
    Station& a = ready_station(fc);
    Station& b = station();
    const long recno = stored(a, fc, 1);
    // Station b changes the record while a already shows the confirmation, just before a's Enter.
    a.con.check([&, recno](ScriptConsole&) {
      (b.ctx.*fc.file).get(recno);
      fc.fill(b.ctx, 3);
      (b.ctx.*fc.file).put();
    });
    a.con.key(key::Enter).check([&](ScriptConsole& con) {
      EXPECT_TRUE(shows(con, kChangedElsewhere));
      EXPECT_NE(con.row_text(25).find(kDeleteOtherVersion), std::string::npos) << con.row_text(25);
      EXPECT_EQ(fc.first(a.ctx), fc.expect(3));
      // The first Enter has deleted nothing yet.
      EXPECT_EQ(count(a, fc), 1);
    });
    // Esc does not leave the confirmation; it is refused as in the plain delete, but it takes the
    // notice off row 25. The Enter that follows then deletes.
    a.con.key(key::Esc).check([](ScriptConsole& con) {
      EXPECT_EQ(con.row_text(25).find(kDeleteOtherVersion), std::string::npos) << "gone at the next key";
    });
    a.con.key(key::Enter);
    ASSERT_EQ(run(a, fc, 3), test::kReturned);
    EXPECT_EQ(a.ctx.ACTION_CODE, 0);
    EXPECT_EQ(count(a, fc), 0);
    reset();
  }
}

TEST_F(FormLoopTest, RecordDeletedByAnotherStation) {
  for (const FormCase& fc : kForms) {
    SCOPED_TRACE(fc.name);
    Station& a = ready_station(fc);
    Station& b = station();
    // A change is stored as a new record.
    long recno = stored(a, fc, 1);
    // Takes recno by reference on purpose: the second half gives recno the number of the newly
    // stored record, and the same callback then deletes that one.
    auto gone = [&](ScriptConsole&) {
      (b.ctx.*fc.file).get(recno);
      (b.ctx.*fc.file).del();
      ASSERT_EQ(b.ctx.store.errorcode(), 0);
    };
    a.con.type(fc.typed(2)).check(gone).key(key::CtrlEnter);
    ASSERT_EQ(run(a, fc, 2), test::kReturned);
    EXPECT_EQ(a.ctx.ACTION_CODE, 0);
    EXPECT_EQ(count(a, fc), 1);
    // The record number is asked for again because the change was stored as a new record, and
    // pointer() now gives that one.
    EXPECT_EQ(stored_first(fc, (a.ctx.*fc.file).pointer()), fc.expect(2));
    // A delete ends quietly: what was asked for is done.
    recno = (a.ctx.*fc.file).pointer();
    a.con.check(gone).key(key::Enter);
    ASSERT_EQ(run(a, fc, 3), test::kReturned);
    EXPECT_EQ(a.ctx.ACTION_CODE, 0);
    EXPECT_EQ(count(a, fc), 0);
    // Counts from the start of the case, so neither the change nor the delete may have beeped.
    EXPECT_EQ(a.con.beeps(), 0);
    EXPECT_TRUE(a.con.script_done());
    reset();
  }
}

// Store errors: the duplicate key goes back to the form with its text; any other error stops
// with the store's text and, after Enter, goes back to the form with the edits kept.
TEST_F(FormLoopTest, StoreErrorsKeepTheEditsAndWriteNothing) {
  // At most one of the two faults is set in a case; 0 lets that part of the store work normally.
  struct Case {
    int action;
    int write_fault;
    int read_fault;
    const char* message;  // on the message line afterwards
    // True when the error shows the stop box, which needs an Enter of its own before the form
    // comes back.
    bool stops;
  };
  const Case kCases[] = {
      {2, kDuplicateKey, 0, "CREATES DUPLICATE KEY", false},
      {1, kDiskFull, 0, "DISK FULL", true},
      {2, kDiskFull, 0, "DISK FULL", true},
      {2, kFileReadOnly, 0, "FILE IS READ-ONLY", true},
      {2, 0, kIoError, "DISK I/O ERROR", true},
      {3, kIoError, 0, "DISK I/O ERROR", true},
  };
  for (const FormCase& fc : kForms) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(fc.name) + " " + c.message + " action " + num(c.action));
      Station& a = ready_station(fc);
      Station& b = station();
      const long recno = stored(a, fc, 1);
      // Index 0 is station a, the first one opened since reset(). The reference lets the check
      // below switch off the same faults the store looks at.
      Faults& f = faults(0);
      // Set after stored(), whose own add would otherwise fail.
      f.write = c.write_fault;
      f.held_read = c.read_fault;
      // The delete form has no field to type into, just the confirmation.
      if (c.action != 3) a.con.type(fc.typed(2));
      a.con.key(c.action == 3 ? key::Enter : key::CtrlEnter);
      const std::string error = store_error_text(c.write_fault ? c.write_fault : c.read_fault);
      if (c.stops) {
        a.con.check([&](ScriptConsole& con) {
          EXPECT_TRUE(shows(con, "Error: " + error));
          EXPECT_TRUE(shows(con, "Press Esc to quit program, Enter to continue"));
        });
        a.con.key(key::Enter);
      }
      a.con.check([&](ScriptConsole& con) {
        EXPECT_TRUE(shows(con, c.message)) << con.dump();
        EXPECT_FALSE(shows(con, kChangedElsewhere));
        if (c.action != 3) {
          EXPECT_EQ(fc.first(a.ctx), fc.expect(2));  // the edits are kept
        }
        EXPECT_EQ(count(a, fc), 1);
        EXPECT_EQ(stored_first(fc, recno), fc.expect(1));
        (b.ctx.*fc.file).hold(0);
        (b.ctx.*fc.file).get(recno);
        EXPECT_EQ(b.ctx.store.errorcode(), 0) << "hold left behind";
        (b.ctx.*fc.file).release();
        // Switches the fault off while the form is still open, so the same edits can be accepted
        // again and stored this time. The store looks at the switch at each call, so this takes
        // effect at once.
        f = Faults{};
      });
      a.con.key(c.action == 3 ? key::Enter : key::CtrlEnter);
      ASSERT_EQ(run(a, fc, c.action), test::kReturned);
      EXPECT_EQ(a.ctx.ACTION_CODE, 0);
      // One record was there before: an add makes two, a change leaves one and a delete leaves
      // none.
      EXPECT_EQ(count(a, fc), c.action == 1 ? 2 : c.action == 2 ? 1 : 0);
      if (c.action == 2) {
        EXPECT_EQ(stored_first(fc, recno), fc.expect(2));
      }
      reset();
    }
  }
}

TEST_F(FormLoopTest, EscAtTheStopEndsTheProgram) {
  const FormCase& fc = kForms[0];
  Station& st = ready_station(fc);
  stored(st, fc, 1);
  faults(0).write = kDiskFull;
  st.con.type(fc.typed(2)).key(key::CtrlEnter).check([](ScriptConsole& con) {
    // The message is cut to 32 characters: "Error: DISK FULL Changing " takes 26, which leaves 6
    // for the file name.
    EXPECT_TRUE(shows(con, "Error: DISK FULL Changing LOCATI"));
    EXPECT_FALSE(shows(con, "Error: DISK FULL Changing LOCATIO"));
  });
  st.con.key(key::Esc);
  // Status 1 instead of test::kReturned: the program ended and the procedure did not come back.
  EXPECT_EQ(run(st, fc, 2), 1);
}

TEST_F(FormLoopTest, WaitingForAHeldRecord) {
  const FormCase& fc = kForms[0];
  Station& a = ready_station(fc);
  Station& b = station();
  const long recno = stored(a, fc, 1);
  // hold() goes before get(), which then reads the record and keeps it held for b until release().
  b.ctx.LOCATION.hold();
  b.ctx.LOCATION.get(recno);
  ASSERT_EQ(b.ctx.store.errorcode(), 0);

  // Ctrl+C stops the wait: no stop box, nothing written, the edits still in the form.
  a.con.type(fc.typed(2)).key(key::CtrlEnter).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, kWaitingForHold)) << con.dump();
    EXPECT_TRUE(shows(con, "Ctrl+C to stop"));
  });
  a.con.key(key::CtrlC).check([&](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "WAIT INTERRUPTED BY USER"));
    EXPECT_FALSE(shows(con, "Press Esc to quit"));
    EXPECT_FALSE(shows(con, "Ctrl+C to stop"));
    EXPECT_TRUE(shows(con, fc.typed(2)));
    // The reader can still read the record while b holds it; the hold stops a's write.
    EXPECT_EQ(stored_first(fc, recno), fc.expect(1));
  });
  // Accepted again: waits until the other station lets go, then writes.
  a.con.key(key::CtrlEnter).advance(300).check([&](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, kWaitingForHold));
    b.ctx.LOCATION.release();
  });
  a.con.advance(100);
  ASSERT_EQ(run(a, fc, 2), test::kReturned);
  EXPECT_EQ(a.ctx.ACTION_CODE, 0);
  EXPECT_EQ(stored_first(fc, recno), fc.expect(2));
  // The wait must be cleared from the store as well, not just from the screen.
  EXPECT_FALSE(a.ctx.store.hold_wait().has_value());
}

TEST_F(FormLoopTest, HoldAbandonedForTwoMinutesIsBroken) {
  const FormCase& fc = kForms[0];
  Station& a = ready_station(fc);
  Station& b = station();
  const long recno = stored(a, fc, 1);
  b.ctx.LOCATION.hold();
  b.ctx.LOCATION.get(recno);
  // 11900 hundredths are 119 seconds, one short of the two minutes. The 200 that follow bring the
  // wait to 121 seconds; b never releases, so the write can succeed only by breaking the hold.
  a.con.type(fc.typed(2)).key(key::CtrlEnter).advance(11900).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, kWaitingForHold));
  });
  a.con.advance(200);
  ASSERT_EQ(run(a, fc, 2), test::kReturned);
  EXPECT_EQ(a.ctx.ACTION_CODE, 0);
  EXPECT_EQ(stored_first(fc, recno), fc.expect(2));
}

// F2 in a change form while another station's long write (an import) has the file: the form
// waits and says so; Ctrl+C keeps the form with the edits; accepted again it waits until the
// other station commits, and stores.
TEST_F(FormLoopTest, WaitingForAnotherStationsWrite) {
  const FormCase& fc = kForms[4];  // UPD_FINDS
  Station& a = ready_station(fc);
  Station& b = station();
  const long recno = stored(a, fc, 1);
  // Station b hands over to a when it asks for a key, in the middle of its write. Its check runs
  // once a has handed back, at a's second wait, and the Enter after it lets b go on to commit.
  b.con.yield_to(a.con).check([&](ScriptConsole&) {
    EXPECT_TRUE(shows(a.con, kWaitingForWrite)) << a.con.dump();
    EXPECT_TRUE(shows(a.con, "Waiting for another station writing FINDS.DAT - Ctrl+C to stop"));
  });
  b.con.key(key::Enter);
  a.con.type(fc.typed(2)).key(key::CtrlEnter).advance(100).key(key::CtrlC).check([&](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, "WAIT INTERRUPTED BY USER")) << con.dump();
    EXPECT_FALSE(shows(con, "Press Esc to quit"));
    EXPECT_FALSE(shows(con, "Ctrl+C to stop"));
    // The typed "1/2/92" appears in the form's own date layout, so the check looks for that.
    EXPECT_TRUE(shows(con, " 1/02/92"));
    // Reading works during b's open write and still gives the old record.
    EXPECT_EQ(stored_first(fc, recno), fc.expect(1));
  });
  // Accepts again, waits one second, then lets b finish. The last short advance gives a the time
  // to find the file free.
  a.con.key(key::CtrlEnter).advance(100).yield_to(b.con).advance(10);
  // Set by hand because the procedure is started through turns here and not through run().
  a.ctx.ACTION_CODE = 2;
  test::Turns turns;
  turns.add(b, [&] {
    b.ctx.FINDS.begin_writes();
    fc.fill(b.ctx, 9);
    b.ctx.FINDS.add();
    ASSERT_EQ(b.ctx.store.errorcode(), 0);
    (void)b.screen.take_key();
    // Passing true keeps the added record 9, which is why the count at the end is 2.
    b.ctx.FINDS.end_writes(true);
  });
  turns.add(a, [&] { UPD_FINDS(a.ctx); });
  turns.run();
  EXPECT_EQ(turns.status(a), test::kReturned);
  EXPECT_EQ(a.ctx.ACTION_CODE, 0);
  EXPECT_EQ(stored_first(fc, recno), fc.expect(2));
  EXPECT_EQ(count(a, fc), 2);
}

// Both stations edit the same record in their forms; the one that accepts second sees the
// first one's text and must accept again.
TEST_F(FormLoopTest, TwoStationsChangeTheSameRecord) {
  const FormCase& fc = kForms[0];
  Station& a = ready_station(fc);
  Station& b = station();
  const long recno = stored(a, fc, 1);
  // Station b must read the record before a stores "Harbor", so that its form starts from the old
  // version.
  b.ctx.LOCATION.get(recno);
  // The order is: a types, b types, a accepts and stores, b accepts and is refused.
  a.con.type("Harbor").yield_to(b.con).key(key::CtrlEnter);
  b.con.type("Beach").yield_to(a.con).key(key::CtrlEnter).check([](ScriptConsole& con) {
    EXPECT_TRUE(shows(con, kChangedElsewhere));
    EXPECT_TRUE(shows(con, "Harbor"));
  });
  // The refusal has put "Harbor" in the form, so b types its text again before accepting.
  b.con.type("Beach").key(key::CtrlEnter);
  a.ctx.ACTION_CODE = 2;
  b.ctx.ACTION_CODE = 2;
  test::Turns turns;
  turns.add(a, [&] { UPD_LOC(a.ctx); });
  turns.add(b, [&] { UPD_LOC(b.ctx); });
  turns.run();
  EXPECT_EQ(a.ctx.ACTION_CODE, 0);
  EXPECT_EQ(b.ctx.ACTION_CODE, 0);
  EXPECT_EQ(stored_first(fc, recno), "Beach");
  EXPECT_EQ(count(a, fc), 1);
}

TEST(FormMessages, StopTextIsCutTo32) {
  // Exactly 32 characters, so nothing is lost: 27 up to the file name and 5 for "FINDS". In the
  // next line the text before the name takes 31, leaving just "F".
  EXPECT_EQ(store_error_message("DISK FULL", 1, "FINDS"), "Error: DISK FULL Adding to FINDS");
  EXPECT_EQ(store_error_message("DISK FULL", 3, "FINDS"), "Error: DISK FULL Deleting from F");
  EXPECT_EQ(store_error_message("ACCESS DENIED", 2, "NAME"), "Error: ACCESS DENIED Changing NA");
}

// The loop's fields come from the screen: a screen that breaks the pattern is refused, since
// a wrong store or confirmation field would write without the user's Enter.
TEST(FormFields, FoundOnTheScreenOrRefused) {
  // A plain text takes no field number: the entry at (2, 1) is field 2 and the guard at (3, 6) is
  // field 4, although the text at (2, 8) stands between them. The store field is the guard right
  // before the pause, and the pause is the confirmation.
  constexpr Element kGood[] = {display(1, 1, pic_text(30)), guard(1, 31), entry(2, 1, pic_text(5)),   text(2, 8, "x"),
                               entry(3, 1, pic_text(5)),    guard(3, 6),  pause(3, 6).esc_completes()};
  EXPECT_EQ(form_fields(window(5, 40, 0x07, kGood)), (FormFields{.first = 2, .store = 4, .confirm = 5}));
  // Each of these four breaks the pattern in one place: a pause without esc_completes(), no guard
  // before the pause, no guard before the first entry, and no entry between the guards.
  constexpr Element kPlainPause[] = {guard(1, 1), entry(2, 1, pic_text(5)), guard(2, 6), pause(2, 6)};
  constexpr Element kNoStore[] = {guard(1, 1), entry(2, 1, pic_text(5)), pause(2, 6).esc_completes()};
  constexpr Element kNoGuard[] = {entry(2, 1, pic_text(5)), guard(2, 6), pause(2, 6).esc_completes()};
  constexpr Element kNoData[] = {guard(1, 1), guard(2, 6), pause(2, 6).esc_completes()};
  // The arrays differ in length and so in type; spans let one loop take them all.
  for (std::span<const Element> els : {std::span<const Element>(kPlainPause), std::span<const Element>(kNoStore),
                                       std::span<const Element>(kNoGuard), std::span<const Element>(kNoData)})
    EXPECT_THROW(form_fields(window(5, 40, 0x07, els)), std::logic_error);
}

}  // namespace
}  // namespace dt::testing
