// The photo window on a real store: a photo added from a typed file name (Tab completing it),
// its caption edited, shown large and upright, removed after the question; a file that is no
// photo refused with its name; the browse's F7 opens it on the highlighted find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/form_fixture.h"
#include "engine/photo_window.h"
#include "procedures.h"
#include "runtime/store/photo_store.h"
#include "runtime/value/date.h"

namespace dt::testing {
namespace {

using test::ScriptConsole;

class PhotoWindowTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    in_ = dir_ + "/in";
    std::filesystem::create_directory(in_);
    const std::string cmd = "/usr/bin/python3 " DIGTALLY_SOURCE_DIR "/tests/runtime/image/make_photos.py " + in_;
    // A failed assertion in SetUp keeps the test body from running, so no test goes on without its
    // sample files.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // The find added becomes record 1, the number that refs and the tests' own get calls count on.
  test::Station& with_find() {
    test::Station& st = station();
    st.ctx.FIN.DATE = day_number(2026, 10, 3);
    st.ctx.FIN.LOCATION = "Park";
    st.ctx.FIN.FIND = "Hammered Coin";
    st.ctx.FINDS.add();
    EXPECT_EQ(st.ctx.store.errorcode(), 0);
    return st;
  }
  std::vector<PhotoRef> refs(test::Station& st) {
    std::vector<PhotoRef> out;
    // Opens a handle of its own on each call, so the list comes from the store and not from
    // anything the window keeps. If no handle is returned, the list is empty.
    auto store = st.ctx.store.backend().make_photos(dir_, "check");
    if (store) {
      EXPECT_EQ(store->refs(1, out), kOk);
    }
    return out;
  }
  std::string in_;
};

// The colour of a picture's pixel at a fraction of its width and height.
std::array<int, 3> colour_at(const RgbaImage& p, double fx, double fy) {
  // The fractions have to stay below 1, as 1.0 would give the column or row just past the last
  // one.
  const int x = static_cast<int>(fx * p.width), y = static_cast<int>(fy * p.height);
  // A pixel takes four bytes and the rows follow each other without gaps: in a picture 10 wide, x
  // 2 and y 1 start at byte (10 + 2) * 4 = 48. The fourth byte, alpha, is left out of the result.
  const std::uint8_t* px = &p.rgba[static_cast<std::size_t>((y * p.width + x) * 4)];
  return {px[0], px[1], px[2]};
}
// JPEG compression shifts colours a little, so each channel may be off by up to 60: a wanted green
// of 160 accepts 100 to 220.
bool near(std::array<int, 3> c, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(c[i] - want[i]) > 60) return false;
  return true;
}

TEST_F(PhotoWindowTest, AddCaptionShowLargeUprightAndRemove) {
  test::Station& st = with_find();
  ScriptConsole& con = st.con;
  con.check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "No photos yet")) << c.dump(); })
      .key(key::Ins)
      .type(in_ + "/orient6.j")
      .key(key::Tab)
      .check([&](ScriptConsole& c) { EXPECT_TRUE(shows(c, "orient6.jpg")) << c.dump(); })
      .key(key::Enter)
      .check([&](ScriptConsole& c) {
        // Stops here when the count is wrong, before later checks rely on a photo being there.
        ASSERT_EQ(c.pictures().size(), 1U) << c.dump();
        EXPECT_TRUE(shows(c, "(1 of 1)")) << c.dump();
        EXPECT_EQ(refs(st).size(), 1U);
      })
      .key('e')
      .type("Obverse")
      .key(key::Enter)
      .check([&](ScriptConsole& c) {
        EXPECT_TRUE(shows(c, "Obverse")) << c.dump();
        ASSERT_EQ(refs(st).size(), 1U);
        // Read from the store as well, since the screen could show a caption that was not saved.
        EXPECT_EQ(refs(st)[0].caption, "Obverse");
      })
      .key(key::Enter)
      .check([&](ScriptConsole& c) {
        // Large, and upright: stored turned, EXIF orientation 6 turns it back.
        ASSERT_EQ(c.pictures().size(), 1U) << c.dump();
        const RgbaImage& p = *c.pictures()[0].picture;
        // A quarter turn swaps width and height, so the shape shows whether the picture was turned
        // at all.
        EXPECT_GT(p.width, p.height);
        // A picture turned the wrong way or mirrored could have the same shape; the corner colours
        // tell these apart.
        EXPECT_TRUE(near(colour_at(p, 0.2, 0.2), {255, 0, 0})) << "top left is red";
        EXPECT_TRUE(near(colour_at(p, 0.8, 0.2), {0, 0, 255})) << "top right is blue";
        EXPECT_TRUE(near(colour_at(p, 0.2, 0.8), {0, 160, 0})) << "bottom left is green";
        EXPECT_EQ(c.pictures()[0].rows, 20);
      })
      .key(key::Esc)
      .key(key::Del)
      .check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "(Y/N)")) << c.dump(); })
      .key('n')
      .check([&](ScriptConsole& c) { EXPECT_EQ(refs(st).size(), 1U) << c.dump(); })
      .key(key::Del)
      .key('y')
      .check([&](ScriptConsole& c) {
        // After the yes, the stored list, the pictures on the screen and the window's text all
        // have to be back where they began.
        EXPECT_TRUE(refs(st).empty());
        EXPECT_TRUE(c.pictures().empty());
        EXPECT_TRUE(shows(c, "No photos yet")) << c.dump();
      })
      .key(key::Esc);
  st.ctx.FINDS.get(1L);
  st.run([&] { run_photo_window(st.ctx); });
  // If the window closed early, the remaining keys and checks would not be played and their
  // expectations would go unnoticed.
  EXPECT_TRUE(con.script_done());
}

// A phone photo's size and time and a caption of the whole 40 characters share the large
// view's last line: both are read whole.
TEST_F(PhotoWindowTest, TheLargeViewShowsAWholeCaptionBesideAPhonePhotosSize) {
  test::Station& st = with_find();
  const std::string caption = "Hammered penny, obverse, found at 20 cm.";
  // Guards the length, because a shorter caption would leave room to spare on the line and prove
  // less.
  ASSERT_EQ(caption.size(), 40U);
  // The first Enter takes the file name, the second the caption, and the third opens the large
  // view.
  st.con.key(key::Ins)
      .type(in_ + "/phone.jpg")
      .key(key::Enter)
      .key('e')
      .type(caption)
      .key(key::Enter)
      .key(key::Enter)
      .check([&](ScriptConsole& c) {
        EXPECT_TRUE(shows(c, caption)) << c.dump();
        EXPECT_TRUE(shows(c, "4000 x 3000")) << c.dump();
        EXPECT_TRUE(shows(c, "2026-10-03 14:05:09")) << c.dump();
      })
      .key(key::Esc)
      .key(key::Esc);
  st.ctx.FINDS.get(1L);
  st.run([&] { run_photo_window(st.ctx); });
  EXPECT_TRUE(st.con.script_done());
}

TEST_F(PhotoWindowTest, AFileThatIsNoPhotoIsRefusedWithItsName) {
  test::Station& st = with_find();
  // Tries two refusals in one visit: a file that exists but is no photo, and a path that does not
  // exist.
  st.con.key(key::Ins)
      .type(in_ + "/notes.txt")
      .key(key::Enter)
      .check([&](ScriptConsole& c) {
        EXPECT_TRUE(shows(c, "notes.txt: ")) << c.dump();
        EXPECT_TRUE(refs(st).empty());
      })
      .key(key::Ins)
      .key(key::CtrlU)  // the name refused stays to be mended
      .type("/no/such/dir/x.jpg")
      .key(key::Enter)
      .check([&](ScriptConsole& c) { EXPECT_TRUE(shows(c, "x.jpg: No such file")) << c.dump(); })
      .key(key::Esc);
  st.ctx.FINDS.get(1L);
  st.run([&] { run_photo_window(st.ctx); });
}

TEST_F(PhotoWindowTest, F7InTheFindsBrowseOpensTheHighlightedFindsPhotos) {
  test::Station& st = with_find();
  {
    // The handle lives only in this block, so it is released before the browse starts.
    auto store = st.ctx.store.backend().make_photos(dir_, "test");
    ASSERT_TRUE(store);
  }
  // There is only one find, so the bar can rest on no other. The check after Esc shows that the
  // window has closed and its title is gone from the screen.
  st.con.key(key::F7)
      .check([](ScriptConsole& c) { EXPECT_TRUE(shows(c, "Photos of Find 1")) << c.dump(); })
      .key(key::Esc)
      .check([](ScriptConsole& c) { EXPECT_FALSE(shows(c, "Photos of Find")) << c.dump(); });
  // No find is read beforehand, unlike in the tests above: the browse itself has to supply the
  // record.
  st.run([&] { SHO_DATE(st.ctx); });
}

}  // namespace
}  // namespace dt::testing
