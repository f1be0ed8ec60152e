// Ctrl+Z and a find's photos, on both engines: photo-list writes of the photo window taken
// back newest first (in the window and in the finds browse), another station's change of the
// list refusing the undo, and a deleted find's photos back with the undo of its delete.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/form_fixture.h"
#include "engine/photo_window.h"
#include "engine/undo.h"
#include "harness/script_console.h"
#include "procedures.h"
#include "runtime/store/photo_store.h"
#include "runtime/store/store_fixture.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;
using test::Station;

// Plays Ctrl+Z through scripted keys on one station while a second station, made by
// other_with_finds, prepares the files and makes the rival writes. Keys and checks are queued on
// st.con first and played when st.run starts the window or the browse, so each check sees the
// state between two keys and saves it for the assertions after the run. The photo lists are read
// through the other station's store handle, so they show what was really written and not what the
// window holds.
std::string trim(std::string s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

class PhotoUndoTest : public EngineTest {
 protected:
  // Another run's station that makes the files with finds 1 and 2: none is this run's write.
  AppContext& other_with_finds() {
    AppContext& o = station();
    for (RecordFile* f : {&o.FINDS, &o.NAME, &o.LOCATION, &o.ITEM, &o.DETECTOR, &o.DEPTH}) created_shared(*f, o.store);
    // The loop number goes into the date, so find 1 is 10/01/26 and find 2 is 10/02/26; the undo
    // messages expected by the tests tell the finds apart by it.
    for (int i = 1; i <= 2; ++i) {
      o.FIN = FinRecord{};
      o.FIN.DATE = day_number(2026, 10, i);
      o.FIN.LOCATION = "Park";
      o.FIN.FIND = "Coin";
      o.FIN.DEPTH.set_scaled(i);
      o.FINDS.add();
    }
    EXPECT_EQ(o.store.errorcode(), 0) << o.store.error();
    photos_ = o.store.backend().make_photos(dir_, "other");
    return o;
  }
  void open_station(Station& st) {
    use(st.ctx);
    for (RecordFile* f :
         {&st.ctx.FINDS, &st.ctx.NAME, &st.ctx.LOCATION, &st.ctx.ITEM, &st.ctx.DETECTOR, &st.ctx.DEPTH}) {
      // Opens the files that other_with_finds has created, so that call has to come first.
      f->share();
      ASSERT_EQ(st.ctx.store.errorcode(), 0) << f->name() << ": " << st.ctx.store.error();
    }
  }
  std::vector<PhotoRef> refs(std::int64_t recno) {
    std::vector<PhotoRef> out;
    EXPECT_EQ(photos_->refs(recno, out), kOk);
    return out;
  }
  // A photo stored by the other station (the store keeps bytes as given).
  std::int64_t stored(const std::string& name) {
    std::int64_t id = 0;
    PhotoInfo info;
    // Pads the name with zeros on the left to the 64 characters of a SHA-256 in hex: "a" becomes
    // 63 zeros and an a, so "a" and "b" count as different photos. A name longer than 64
    // characters would make the unsigned subtraction wrap.
    info.sha256 = std::string(64 - name.size(), '0') + name;
    info.width = info.height = 1;
    info.format = "jpeg";
    EXPECT_EQ(photos_->add(info, name, "thumb", id), kOk) << photos_->take_fault();
    return id;
  }
  std::string files() {
    const std::string in = dir_ + "/in";
    std::filesystem::create_directories(in);
    const std::string cmd = "/usr/bin/python3 " DIGTALLY_SOURCE_DIR "/tests/runtime/image/make_photos.py " + in;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return in;
  }
  // Empty until other_with_finds sets it; refs and stored use it without a check.
  std::unique_ptr<PhotoStore> photos_;
};

// Keeps the order of the list, so comparing captions also checks which photo comes first.
std::vector<std::string> captions(const std::vector<PhotoRef>& refs) {
  std::vector<std::string> out;
  for (const PhotoRef& r : refs) out.push_back(r.caption);
  return out;
}

TEST_P(PhotoUndoTest, PhotoWindowWritesAreUndoneNewestFirstInTheWindowAndTheBrowse) {
  other_with_finds();
  const std::string in = files();
  Station st;
  open_station(st);
  std::vector<PhotoRef> two;
  std::string in_window;
  // Four writes reach the list here: two adds, a caption on the second photo and the removal of
  // the first. The captions go from {"", ""} to {"", "Reverse"} to {"Reverse"}, and the undo in
  // the window brings back {"", "Reverse"}.
  st.con.key(key::Ins)
      .type(in + "/good.jpg")
      .key(key::Enter)
      .key(key::Ins)
      .type(in + "/good.png")
      .key(key::Enter)
      .check([&](ScriptConsole&) { two = refs(1); })
      .key('e')
      .type("Reverse")
      .key(key::Enter)
      .key(key::Left)
      .key(key::Del)
      .key('y')
      .check([&](ScriptConsole& c) { ASSERT_EQ(captions(refs(1)), std::vector<std::string>{"Reverse"}) << c.dump(); })
      .key(key::CtrlZ)  // in the window: the removal taken back
      .check([&](ScriptConsole& c) {
        in_window = trim(c.row_text(25));
        EXPECT_TRUE(shows(c, "(1 of 2)")) << c.dump();
      })
      .key(key::Esc);
  // run_photo_window is given no record number, so find 1 is read into the record buffer first.
  st.ctx.FINDS.get(1L);
  st.run([&] { run_photo_window(st.ctx); });
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(in_window, "Undone: photos of find 10/01/26 Park Coin");
  EXPECT_EQ(captions(refs(1)), (std::vector<std::string>{"", "Reverse"}));

  // In the browse: the caption, then the second add, then the first; then nothing.
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> said;
  // Saves the message and the list together after each Ctrl+Z, so said[i] and lists[i] describe
  // the same undo.
  auto note = [&](ScriptConsole& c) {
    said.push_back(trim(c.row_text(25)));
    lists.push_back(captions(refs(1)));
  };
  // The window has already undone the removal, which leaves three of the four writes. Three
  // presses use them up and the fourth has to find nothing.
  st.con.key(key::CtrlZ).check(note).key(key::CtrlZ).check(note).key(key::CtrlZ).check(note);
  st.con.key(key::CtrlZ).check(note).key(key::Up);
  st.run([&] { SHO_DATE(st.ctx); });
  ASSERT_EQ(said.size(), 4U);
  EXPECT_EQ(said[0], "Undone: photos of find 10/01/26 Park Coin");
  EXPECT_EQ(lists[0], (std::vector<std::string>{"", ""})) << "the caption taken back";
  EXPECT_EQ(lists[1], std::vector<std::string>{""}) << "the second photo's add taken back";
  EXPECT_EQ(said[1], said[0]);
  EXPECT_TRUE(lists[2].empty()) << "the first photo's add taken back";
  EXPECT_EQ(said[3], kNothingToUndo) << "the finds themselves are another run's";
}

TEST_P(PhotoUndoTest, AnotherStationsChangeOfTheListRefusesTheUndo) {
  other_with_finds();
  const std::int64_t a = stored("a"), b = stored("b");
  // Find 1 has no photos yet, so the present list is passed as empty. The write is made by the
  // other station and must not become something this station can undo.
  ASSERT_EQ(photos_->replace_refs(1, {}, {{a, ""}}), kOk);
  Station st;
  open_station(st);
  st.con.key('e').type("Mine").key(key::Enter).key(key::Esc);
  st.ctx.FINDS.get(1L);
  st.run([&] { run_photo_window(st.ctx); });
  // Makes sure that the caption was written; otherwise the refusal further down would say nothing
  // about a changed list.
  ASSERT_EQ(captions(refs(1)), std::vector<std::string>{"Mine"});
  // The other station adds a photo of its own after this station's caption.
  ASSERT_EQ(photos_->replace_refs(1, refs(1), {{a, "Mine"}, {b, "Theirs"}}), kOk);
  std::string said, again;
  // The caption left the list as {"Mine"}, but it now reads {"Mine", "Theirs"}. Putting the old
  // list back would drop the other station's photo, so the first press has to refuse.
  st.con.key(key::CtrlZ)
      .check([&](ScriptConsole& c) { said = trim(c.row_text(25)); })
      .key(key::CtrlZ)
      .check([&](ScriptConsole& c) { again = trim(c.row_text(25)); })
      .key(key::Up);
  st.run([&] { SHO_DATE(st.ctx); });
  EXPECT_EQ(said, kNotUndone);
  EXPECT_EQ(again, kNothingToUndo) << "the refused write is off the list";
  EXPECT_EQ(captions(refs(1)), (std::vector<std::string>{"Mine", "Theirs"})) << "nothing written";
}

TEST_P(PhotoUndoTest, ADeletedFindsPhotosComeBackWithItsUndoUnderItsNewNumber) {
  AppContext& other = other_with_finds();
  const std::int64_t a = stored("a"), b = stored("b");
  // Two photos with different captions, so the comparison at the end covers ids, captions and
  // order.
  const std::vector<PhotoRef> list{{a, "Obverse"}, {b, "Reverse"}};
  ASSERT_EQ(photos_->replace_refs(2, {}, list), kOk);
  Station st;
  open_station(st);
  st.ctx.FINDS.get(2L);
  st.ctx.FINDS.del();
  ASSERT_EQ(st.ctx.store.errorcode(), 0) << st.ctx.store.error();
  EXPECT_TRUE(refs(2).empty()) << "the references went with the find";
  // Another station's add takes the freed slot: the find comes back as number 3.
  other.FIN = FinRecord{};
  other.FIN.DATE = day_number(2026, 10, 9);
  other.FIN.LOCATION = "Field";
  other.FIN.FIND = "Button";
  other.FINDS.add();
  // If the add had not landed in slot 2, the deleted find could return under its old number and
  // the change of number would go untested.
  ASSERT_EQ(other.FINDS.pointer(), 2);
  std::string said;
  st.con.key(key::CtrlZ).check([&](ScriptConsole& c) { said = trim(c.row_text(25)); }).key(key::Up);
  st.run([&] { SHO_DATE(st.ctx); });
  EXPECT_EQ(said, "Undone: delete of find 10/02/26 Park Coin");
  // Photos hang on a record number, so references restored under the old number would end up with
  // the Button find.
  EXPECT_TRUE(refs(2).empty()) << "the new find in the slot has none";
  EXPECT_EQ(refs(3), list);
  PhotoInfo info;
  // The photo itself has to outlast the delete too, not just the reference to it.
  EXPECT_EQ(photos_->info(b, info), kOk);
}

TEST_P(PhotoUndoTest, AnOldDeleteOfAnotherFindInTheSameSlotBringsNoPhotos) {
  other_with_finds();
  const std::int64_t a = stored("a");
  // Find 2's slot once held a find with a photo, deleted long ago.
  raw_sql("FINDS.DAT", {"INSERT INTO photo_ref_history VALUES ('2020-01-01 00:00:00', 'delete', 2, '" +
                            std::to_string(a) + ":Old', '')",
                        "INSERT INTO \"FINDS_photo_ref_history\" VALUES ('2020-01-01 00:00:00', 'delete', 2, '" +
                            std::to_string(a) + ":Old', '')"});
  Station st;
  open_station(st);
  st.ctx.FINDS.get(2L);
  st.ctx.FINDS.del();
  std::string said;
  st.con.key(key::CtrlZ).check([&](ScriptConsole& c) { said = trim(c.row_text(25)); }).key(key::Up);
  st.run([&] { SHO_DATE(st.ctx); });
  EXPECT_EQ(said, "Undone: delete of find 10/02/26 Park Coin");
  // The find had no photos when it was deleted, so it has to come back with none.
  EXPECT_TRUE(refs(2).empty());
}

DT_BOTH_ENGINES(PhotoUndoTest);

}  // namespace
}  // namespace dt::testing
