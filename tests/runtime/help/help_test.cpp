/*
 * Checks how help topics are read from a .HLP file and how they are shown in a window over a
 * running screen. The fixture gives its tests a private directory, and write() puts a FIND.HLP
 * there that is either parsed directly or handed to a scripted station. In the window tests keys
 * and checks are queued on the console first; show_help() or accept() then consumes them, so queue
 * order is session order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "harness/script_console.h"
#include "runtime/help/help.h"

namespace dt {
namespace {

namespace fs = std::filesystem;

class HelpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps the directories of tests running at the same time apart.
    dir_ = fs::temp_directory_path() / ("digtally_help_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& text) {
    const fs::path p = dir_ / "FIND.HLP";
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned. A second call in one test replaces the first text.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(HelpFile, ReadsOneTopicByName) {
  const std::string path = write(
      "; comment\n\n.topic MENU  Main Menu\n\nChoose an item.\n.\nEsc leaves.\n\n"
      ".topic INPUT\nType a find.\n");
  // The lookup ignores case. The blank source lines vanish, while the line holding a lone dot
  // becomes the empty line in the middle of the topic.
  const help::Topic t = help::read_topic(path, "menu");
  EXPECT_EQ(t.error, "");
  EXPECT_EQ(t.title, "Main Menu");
  EXPECT_EQ(t.lines, (std::vector<std::string>{"Choose an item.", "", "Esc leaves."}));
  // A topic line without a title uses the topic name as its title.
  EXPECT_EQ(help::read_topic(path, "INPUT").title, "INPUT");
}

TEST_F(HelpFile, MissingOrDamagedFilesGiveAMessage) {
  struct Case {
    const char* text;
    const char* topic;
    const char* error_part;
  };
  const Case kCases[] = {
      {".topic MENU\nx\n", "MASTER", "no help on \"MASTER\""},
      {"stray text\n.topic MENU\n", "MENU", "damaged (line 1"},
      {".topic TOOLONGNAME\n", "MENU", "bad topic name"},
      {".topic MENU\n.topic menu\n", "MENU", "twice"},
      {".topic MENU\n", "MENU", ""},
  };
  for (const auto& c : kCases) {
    const help::Topic t = help::read_topic(write(c.text), c.topic);
    // An empty error_part marks the case that must succeed: a topic without any lines is valid.
    if (*c.error_part == 0) {
      EXPECT_EQ(t.error, "") << c.text;
    } else {
      EXPECT_NE(t.error.find(c.error_part), std::string::npos) << c.text << " -> " << t.error;
    }
  }
  EXPECT_NE(help::read_topic(write(".topic A\n" + std::string(75, 'x') + "\n"), "A").error.find("too long"),
            std::string::npos);
  EXPECT_NE(help::read_topic(write(".topic A\n" + std::string(1 << 20, '\x01')), "A").error.find("too long"),
            std::string::npos);  // not text: refused without holding it all
  EXPECT_NE(help::load((dir_ / "NONE.HLP").string(), "MENU").error.find("was not found"), std::string::npos);
}

TEST(ShippedHelp, HasTheGeneralKeysTopic) {
  const help::Topic t = help::load("FIND.HLP", "");
  ASSERT_EQ(t.error, "");
  bool fallback = false;
  for (const auto& l : t.lines) fallback = fallback || l.find("F2 or Ctrl+J") != std::string::npos;
  EXPECT_TRUE(fallback);
}

// Field 3 has its own topic and field 2 has none, so the two fields reach different topics.
constexpr Element kEls[] = {guard(1, 1), entry(2, 2, pic_text(5)), entry(3, 2, pic_text(5)).with_help("FIELD")};
constexpr ScreenDef kTopicScreen = window(6, 20, 0x17, kEls).with_help("SCREEN").at(1, 1);

TEST_F(HelpFile, F1ShowsTheFieldsOrScreensTopicOverTheScreenAndRestoresIt) {
  write(".topic SCREEN  Screen help\nAbout the screen.\n.topic FIELD\nAbout the field.\n");
  struct Case {
    int field, f1;
    const char* shown;
  };
  const Case kCases[] = {{2, key::F1, "About the screen."}, {3, key::ShiftF1, "About the field."}};
  for (const auto& c : kCases) {
    test::Station st;
    st.screen.set_help_file((dir_ / "FIND.HLP").string());
    FixedString<5> a, b;
    Window w = st.screen.open(kTopicScreen, {var(a), var(b)});
    w.select(c.field);
    // Filled when the queued check runs inside accept(), not here, so it must outlive that call.
    // The cursor position below works the same way.
    CellGrid before{};
    st.con.check([&](test::ScriptConsole& con) { before = con.shown(); });
    int cursor_row = 0, cursor_col = 0;
    st.con.check([&](test::ScriptConsole& con) {
      cursor_row = con.cursor_row();
      cursor_col = con.cursor_col();
    });
    st.con.key(c.f1).check([&](test::ScriptConsole& con) {
      EXPECT_NE(con.dump().find(c.shown), std::string::npos) << con.dump();
      EXPECT_FALSE(con.cursor_visible()) << "the field's cursor blinks inside the help text";
    });
    st.con.key(key::Esc).check([&](test::ScriptConsole& con) {
      EXPECT_TRUE(con.shown() == before) << con.dump();
      EXPECT_TRUE(con.cursor_visible());
      EXPECT_EQ(con.cursor_row(), cursor_row);
      EXPECT_EQ(con.cursor_col(), cursor_col);
    });
    st.con.key(key::Enter);
    w.accept();
    EXPECT_EQ(w.field(), c.field);
    // From field 2 Enter moves on to 3; from 3, the last field, the selection stays at 3.
    EXPECT_EQ(w.selected(), std::min(c.field + 1, 3));  // Esc closed the help window, not the field
  }
}

TEST_F(HelpFile, LongTopicScrolls) {
  std::string text = ".topic LONG\n";
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  write(text);
  test::Station st;
  st.screen.set_help_file((dir_ / "FIND.HLP").string());
  st.con.check([](test::ScriptConsole& con) {
    EXPECT_NE(con.dump().find("line 21"), std::string::npos);
    EXPECT_EQ(con.dump().find("line 22"), std::string::npos);
  });
  st.con.key(key::Down).check([](test::ScriptConsole& con) {
    EXPECT_EQ(con.dump().find("line 1 "), std::string::npos);
    EXPECT_NE(con.dump().find("line 22"), std::string::npos);
  });
  st.con.key(key::End).check(
      [](test::ScriptConsole& con) { EXPECT_NE(con.dump().find("line 40"), std::string::npos); });
  st.con.key(key::CtrlEsc);
  help::show_help(st.screen, "long");
  // Down, End and Ctrl+Esc were all read, so Ctrl+Esc also closes the window.
  EXPECT_EQ(st.con.keys_read(), 3);
}

TEST_F(HelpFile, MissingFileShowsAMessageInTheHelpWindow) {
  test::Station st;
  st.screen.set_help_file((dir_ / "GONE.HLP").string());
  st.con.check(
      [](test::ScriptConsole& con) { EXPECT_NE(con.dump().find("was not found"), std::string::npos) << con.dump(); });
  st.con.key(key::Esc);
  // show_help() reads Esc itself, yet the key set here must still be the last key afterwards.
  st.screen.set_last_key(key::Down);
  help::show_help(st.screen, "MENU");
  EXPECT_EQ(st.screen.last_key(), key::Down);
}

}  // namespace
}  // namespace dt
