// Ctrl+Z in the real browses: each operation undone on each kind of file, undo refused after
// another station's write, two undos in a row, and a deleted record whose slot was taken.
// On both engines, through the harness.
#include <functional>
#include <map>
#include <set>

#include "engine/undo.h"
#include "harness/script_console.h"
#include "procedures.h"
#include "runtime/store/history_check.h"
#include "runtime/store/store_fixture.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

// One kind of file, its browse, and how record number i of a test looks.
struct Kind {
  const char* name;
  // A pointer to member, so one Kind reaches the same file in either station's context.
  RecordFile AppContext::*file;
  void (*browse)(AppContext&);
  // Sets the record buffer only; the caller decides whether an add or a put follows, or just a
  // comparison.
  void (*fill)(AppContext&, int i);
};

void fill_find(AppContext& c, int i) {
  c.FIN = FinRecord{};
  c.FIN.DATE = day_number(1991, 11, 19 + i);
  c.FIN.LOCATION = "Beach";
  c.FIN.FIND = "Coin";
  c.FIN.DETECTOR = "Garrett";
  c.FIN.DEPTH.set_scaled(i);
  c.FIN.VALUE.set_scaled(100 * i);
  if (i == 1) {  // a findspot, which an undo brings back with the rest
    c.FIN.LATITUDE.set_scaled(5220531000);
    c.FIN.LONGITUDE.set_scaled(12182000);
    c.FIN.FIXED_BY = "typed";
    c.FIN.STATUS = "reported";
  }
}
void fill_location(AppContext& c, int i) {
  c.LOC = LocRecord{};
  c.LOC.LOCATION = ("Place " + std::to_string(i)).c_str();
}
void fill_name(AppContext& c, int i) {
  c.NAM = NamRecord{};
  c.NAM.LNAME = ("Name " + std::to_string(i)).c_str();
  c.NAM.FNAME = "F";
}

const Kind kFinds{"find", &AppContext::FINDS, &SHO_DATE, &fill_find};
const Kind kLocation{"location", &AppContext::LOCATION, &SHO_LOC, &fill_location};
const Kind kName{"name", &AppContext::NAME, &NAME_ADDRESS, &fill_name};

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(' ');
  // A blank row has no first character to cut from, so it becomes an empty string.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A record as the store keeps it (a NUL reads back as a space), sortable.
std::string shown(Row r) {
  std::string s;
  for (FieldValue& v : r) {
    for (char& ch : v.text)
      if (ch == '\0') ch = ' ';
    // Both the number and the text go in, so a difference in either shows. The bars keep 1 then 12
    // from reading like 11 then 2.
    s += std::to_string(v.num) + "|" + v.text + "|";
  }
  return s;
}

class UndoTest : public EngineTest {
 protected:
  // The records of a file by number, as the store reads them.
  std::map<long, Row> records(AppContext& c, RecordFile& f) {
    std::map<long, Row> out;
    // Walks the file from its first record until next reports an error, which is also how the end
    // shows. The walk moves the file's position and overwrites its record buffer.
    f.set_by_number();
    for (f.next(); c.store.errorcode() == 0; f.next()) out[f.pointer()] = row_from_buffer(f.def(), f.buffer());
    return out;
  }
  // A workstation of another run that makes the file with records 0, 1 and 2 of the kind.
  AppContext& other_with_records(const Kind& k) {
    AppContext& o = station();
    for (RecordFile* f : {&o.FINDS, &o.NAME, &o.LOCATION, &o.ITEM, &o.DETECTOR, &o.DEPTH}) created_shared(*f, o.store);
    // Fill numbers start at 0 and record numbers at 1, so fill 1 is record 2, the one the tests
    // change or delete.
    for (int i = 0; i < 3; ++i) {
      k.fill(o, i);
      (o.*k.file).add();
    }
    return o;
  }
  void open_station(Station& st) {
    use(st.ctx);
    for (RecordFile* f :
         {&st.ctx.FINDS, &st.ctx.NAME, &st.ctx.LOCATION, &st.ctx.ITEM, &st.ctx.DETECTOR, &st.ctx.DEPTH}) {
      f->share();
      ASSERT_EQ(st.ctx.store.errorcode(), 0) << f->name() << ": " << st.ctx.store.error();
    }
  }
  // Runs the browse in select mode: Enter hands back the record under the bar.
  void pick(Station& st, const Kind& k) {
    RecordFile& f = st.ctx.*k.file;
    f.clear();
    f.get(0L);
    // Code 4 asks for select mode; the caller expects 0 afterwards as the sign that Enter picked a
    // record.
    st.ctx.ACTION_CODE = 4;
    st.run([&] { k.browse(st.ctx); });
  }
};

TEST_P(UndoTest, EachOperationOnEachKindOfFileIsUndoneWithTheBarOnItsRecord) {
  enum Op { Add, Change, Delete };
  struct Case {
    const Kind* kind;
    Op op;
    const char* said;
    int bar_on;  // the record (by fill number) the bar rests on after the undo
  } cases[] = {
      {&kFinds, Add, "Undone: add of find 11/22/91 Beach Coin", 2},
      {&kFinds, Change, "Undone: change of find 11/20/91 Beach Coin", 1},
      {&kFinds, Delete, "Undone: delete of find 11/20/91 Beach Coin", 1},
      {&kLocation, Add, "Undone: add of location Place 3", 2},
      {&kLocation, Change, "Undone: change of location Place 1", 1},
      {&kLocation, Delete, "Undone: delete of location Place 1", 1},
      {&kName, Add, "Undone: add of name Name 3 F", 2},
      {&kName, Change, "Undone: change of name Name 1 F", 1},
      {&kName, Delete, "Undone: delete of name Name 1 F", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    fresh();
    const Kind& k = *c.kind;
    AppContext& other = other_with_records(k);
    const auto before = records(other, other.*k.file);
    Station st;
    open_station(st);
    RecordFile& f = st.ctx.*k.file;
    if (c.op == Add) {
      k.fill(st.ctx, 3);
      f.add();
    } else {
      f.get(2L);
      if (c.op == Change) {
        if (&k == &kFinds) {
          fill_find(st.ctx, 1);
          st.ctx.FIN.VALUE.set_scaled(999);  // the key stays
          st.ctx.FIN.LATITUDE.set_scaled(-3385678000);
          st.ctx.FIN.FIXED_BY = "gps";
        } else {
          k.fill(st.ctx, 9);
        }
        f.put();
      } else {
        f.del();
      }
    }
    ASSERT_EQ(st.ctx.store.errorcode(), 0) << st.ctx.store.error();
    std::string said, then;
    int beeps = 0;
    st.con.key(key::CtrlZ)
        .check([&](ScriptConsole& con) {
          said = trim(con.row_text(25));
          beeps = con.beeps();
        })
        .key(key::CtrlZ)
        .check([&](ScriptConsole& con) {
          then = trim(con.row_text(25));
          beeps = con.beeps() - beeps;
        })
        .key(key::Enter);
    pick(st, k);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(then, kNothingToUndo);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(st.ctx.ACTION_CODE, 0) << "Enter picked a record";
    const std::string picked = shown(row_from_buffer(f.def(), f.buffer()));
    k.fill(other, c.bar_on);
    EXPECT_EQ(picked, shown(row_from_buffer(f.def(), (other.*k.file).buffer()))) << "the bar's record";
    // The file is as it was (a deleted record may come back under another number).
    std::multiset<std::string> was, is;
    for (const auto& [n, r] : before) was.insert(shown(r));
    for (const auto& [n, r] : records(other, other.*k.file)) is.insert(shown(r));
    EXPECT_EQ(was, is);
    // The undo is in the history as the write it made, and the history still is the file.
    std::vector<HistoryRow> newest;
    ASSERT_EQ((other.*k.file).history({}, newest), kOk);
    ASSERT_FALSE(newest.empty());
    const HistoryOp undone_as[] = {HistoryOp::Delete, HistoryOp::Change, HistoryOp::Add};
    EXPECT_EQ(newest[0].op, undone_as[c.op]);
    EXPECT_EQ(history_mismatch(other.store, other.*k.file), "");
    if (&k == &kFinds) {
      const Totals kept = other.FINDS.totals({"DEPTH", "VALUE"});
      const Totals pass = other.FINDS.totals_pass({"DEPTH", "VALUE"});
      EXPECT_EQ(kept.count, 3);
      EXPECT_EQ(kept.sums, pass.sums);
    }
  }
}

TEST_P(UndoTest, AnotherStationsWriteSinceRefusesTheUndo) {
  struct Case {
    const char* what;
    std::function<void(AppContext& me)> mine;
    std::function<void(AppContext& other)> theirs;
  } cases[] = {
      {"change after my change",
       [](AppContext& me) {
         // Value goes from 100 to 777 here and to 888 at the other station. Undoing to 100 would
         // wipe out the 888, hence the refusal.
         me.FINDS.get(2L);
         me.FIN.VALUE.set_scaled(777);
         me.FINDS.put();
       },
       [](AppContext& o) {
         o.FINDS.get(2L);
         o.FIN.VALUE.set_scaled(888);
         o.FINDS.put();
       }},
      {"delete after my add",
       [](AppContext& me) {
         fill_find(me, 5);
         me.FINDS.add();
       },
       [](AppContext& o) {
         // The file held records 1 to 3, so my add became number 4.
         o.FINDS.get(4L);
         o.FINDS.del();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    AppContext& other = other_with_records(kFinds);
    Station st;
    open_station(st);
    c.mine(st.ctx);
    ASSERT_EQ(st.ctx.store.errorcode(), 0);
    c.theirs(other);
    ASSERT_EQ(other.store.errorcode(), 0);
    // Taken after both writes, so the comparison at the end demands that the other station's write
    // survives. It includes record numbers, unlike the one in the test above.
    const auto before = records(other, other.FINDS);
    std::string said, again;
    int beeps = 0;
    st.con.key(key::CtrlZ)
        .check([&](ScriptConsole& con) {
          said = trim(con.row_text(25));
          beeps = con.beeps();
        })
        .key(key::CtrlZ)
        .check([&](ScriptConsole& con) { again = trim(con.row_text(25)); })
        .key(key::Up);
    st.run([&] { SHO_DATE(st.ctx); });
    EXPECT_EQ(said, kNotUndone);
    EXPECT_EQ(again, kNothingToUndo) << "the refused write is off the list";
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(records(other, other.FINDS), before) << "nothing written";
  }
}

TEST_P(UndoTest, TwoUndosInARowThenNothingAndADeletedSlotTakenComesBackUnderANewNumber) {
  AppContext& other = other_with_records(kFinds);
  Station st;
  open_station(st);
  AppContext& me = st.ctx;
  // Record 1 is fill 0 with value 0. Changing it first and deleting record 2 second means the
  // undos must come in the opposite order.
  me.FINDS.get(1L);
  me.FIN.VALUE.set_scaled(1111);
  me.FINDS.put();
  me.FINDS.get(2L);
  me.FINDS.del();
  // Another station's add takes the freed slot 2.
  fill_find(other, 7);
  other.FINDS.add();
  // The rest of the test depends on the slot really being reused.
  ASSERT_EQ(other.FINDS.pointer(), 2);
  std::vector<std::string> said;
  auto note = [&](ScriptConsole& con) { said.push_back(trim(con.row_text(25))); };
  st.con.key(key::CtrlZ).check(note).key(key::CtrlZ).check(note).key(key::CtrlZ).check(note).key(key::Up);
  st.run([&] { SHO_DATE(st.ctx); });
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0], "Undone: delete of find 11/20/91 Beach Coin");
  EXPECT_EQ(said[1], "Undone: change of find 11/19/91 Beach Coin");
  EXPECT_EQ(said[2], kNothingToUndo);
  const auto now = records(other, other.FINDS);
  // Three records, less the deleted one, plus the other station's add, plus the restored find make
  // four. Slots 1 to 3 are occupied, so the restored find gets number 4.
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now.at(1)[FINDS_DAT.field_index("VALUE")].num, 0) << "the change undone";
  EXPECT_EQ(now.at(2)[FINDS_DAT.field_index("DEPTH")].num, 7) << "the other station's find keeps the slot";
  EXPECT_EQ(now.at(4)[FINDS_DAT.field_index("DEPTH")].num, 1) << "the deleted find under a new number";
  EXPECT_EQ(history_mismatch(other.store, other.FINDS), "");
}

// Parameterized tests run only when instantiated, so without this line none of the cases above
// would execute.
DT_BOTH_ENGINES(UndoTest);

}  // namespace
}  // namespace dt::testing
