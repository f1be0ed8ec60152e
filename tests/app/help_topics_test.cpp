// F1 on every screen that names a help topic shows that topic's own text from the help file
// the program ships, and the help file holds no topic that no screen asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app_station.h"
#include "procedures.h"

namespace dt {
namespace {

using test::ScriptConsole;

// Two levels up from the golden directory, then into share: /r/tests/golden leads to
// /r/share/FIND.HLP. A trailing slash on the macro would use up one of the two steps.
const std::filesystem::path kHelpFile =
    std::filesystem::path(DIGTALLY_GOLDEN_DIR).parent_path().parent_path() / "share" / "FIND.HLP";

// Topic name -> title, as the help file's ".topic NAME  Title" lines give them.
std::map<std::string, std::string> topics_in_file() {
  std::map<std::string, std::string> out;
  std::ifstream in(kHelpFile);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, so the word inside a help
    // text does not count.
    if (line.rfind(".topic ", 0) != 0) continue;
    std::string rest = line.substr(7);
    const auto sp = rest.find(' ');
    const std::string name = rest.substr(0, sp);
    // Skips the whole run of blanks after the name; a topic without a title goes by its name. The
    // loop below also drops a carriage return, so a file with CRLF line ends gives the same
    // titles.
    std::string title = sp == std::string::npos ? name : rest.substr(rest.find_first_not_of(' ', sp));
    while (!title.empty() && (title.back() == ' ' || title.back() == '\r')) title.pop_back();
    // A name that occurs twice keeps the later title.
    out[name] = title;
  }
  return out;
}

using Procedure = void (*)(AppContext&);

// One row of the F1 table. The rows are filled by position, so a new field belongs at the end or
// in every row.
struct Case {
  const char* screen;      // what F1 is pressed on
  Procedure procedure;     // called first
  int action;              // ACTION_CODE for the call
  std::vector<int> reach;  // keys that bring its screen up from there
  const char* topic;
};

constexpr int D = key::Down;
// All three tests read this table, so a row added here is pressed through, allows its topic in the
// help file and allows it in the sources. Several screens may share a topic, as the six browses
// share MASTER.
const Case kCases[] = {
    {"main menu", START, 0, {key::Enter}, "MENU"},
    {"browse by date", START, 0, {key::Enter, key::Enter}, "MASTER"},
    {"browse by location", START, 0, {key::Enter, D, key::Enter}, "MASTER"},
    {"browse by item", START, 0, {key::Enter, D, D, key::Enter}, "MASTER"},
    {"browse by detector", START, 0, {key::Enter, D, D, D, key::Enter}, "MASTER"},
    {"browse by depth", START, 0, {key::Enter, D, D, D, D, key::Enter}, "MASTER"},
    {"browse by value", START, 0, {key::Enter, D, D, D, D, D, key::Enter}, "MASTER"},
    {"tally", START, 0, {key::Enter, D, key::Enter, key::CtrlT}, "TALLY"},
    {"map", SHO_DATE, 0, {key::F5}, "MAP"},
    {"finds form", SHO_DATE, 0, {key::Ins}, "INPUT"},
    {"where window", SHO_DATE, 0, {key::Ins, key::CtrlG}, "WHERE"},
    {"photo window", SHO_DATE, 0, {key::F7}, "PHOTOS"},
    {"location pick-list", UPD_FINDS, 1, {key::Enter, 'Z', key::Enter}, "SHO_LOC"},
    {"item pick-list", SHO_FOUNDITM, 4, {}, "SHO_FITE"},
    {"detector pick-list", SHO_UNITUSED, 4, {}, "SHO_UNIT"},
    {"depth pick-list", SHO_DEEPNESS, 4, {}, "SHO_DEEP"},
    {"location form", SHO_LOC, 4, {key::Ins}, "UPD_LOC"},
    {"item form", SHO_FOUNDITM, 4, {key::Ins}, "UPD_FITE"},
    {"detector form", SHO_UNITUSED, 4, {key::Ins}, "UPD_UNIT"},
    {"depth form", SHO_DEEPNESS, 4, {key::Ins}, "UPD_DEEP"},
    {"report menu", START, 0, {key::Enter, D, D, D, D, D, D, key::Enter}, "RPT_MENU"},
    {"printer check", REPORTS, 0, {key::Enter}, "VERIFY_P"},
    {"name browse", START, 0, {key::Enter, D, D, D, D, D, D, D, key::Enter}, "NAME_HEL"},
    {"name form", NAME_ADDRESS, 0, {key::Ins}, "NAME_FOR"},
    {"search box", SHO_DATE, 0, {key::CtrlF}, "SEARCH"},
    {"search results", SHO_LOCATION, 0, {key::CtrlF, 'o', 'l', 'd', key::Enter}, "SEARCH"},
    {"name search results", NAME_ADDRESS, 0, {key::CtrlF, 'r', 'u', 't', 'h', key::Enter}, "SEARCH"},
};

class HelpTopicsTest : public test::AppDirTest {
 protected:
  // One record in each file, so no browse or pick-list opens its add form by itself.
  static void seed(AppContext& c) {
    c.FIN = FinRecord{};
    // The find names the same location, item, detector and depth as the lookup records added
    // below. The search rows type "old" and "ruth", which occur here as Old Mill Race and Ruth, so
    // change them together.
    c.FIN.DATE = 69194;
    c.FIN.LOCATION = "Old Mill Race";
    c.FIN.FIND = "Indian Head cent";
    c.FIN.DETECTOR = "Garrett Ace 250";
    c.FIN.DEPTH.set_scaled(6);
    c.FIN.VALUE.set_scaled(1250);
    c.FINDS.add();
    c.LOC.LOCATION = "Old Mill Race";
    c.LOCATION.add();
    c.ITE.FIND = "Indian Head cent";
    c.ITEM.add();
    c.DET.DETECTOR = "Garrett Ace 250";
    c.DETECTOR.add();
    c.DEP.DEPTH.set_scaled(6);
    c.DEPTH.add();
    c.NAM = NamRecord{};
    c.NAM.LNAME = "Hollis";
    c.NAM.FNAME = "Ruth";
    c.NAME.add();
    ASSERT_EQ(c.store.errorcode(), 0) << c.store.error();
    // Empties the find buffer again, so the procedure under test does not start with the seeded
    // find in it.
    c.FIN = FinRecord{};
  }
};

TEST_F(HelpTopicsTest, F1OnEveryScreenShowsItsOwnTopic) {
  const auto titles = topics_in_file();
  // Without this a help file that could not be opened would show up only as a missing topic in the
  // first row.
  ASSERT_FALSE(titles.empty()) << kHelpFile;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.screen);
    const auto title = titles.find(c.topic);
    ASSERT_NE(title, titles.end()) << c.topic << " is not in " << kHelpFile;

    // c refers into kCases, so the pointer difference is the row's index: the main menu gets
    // directory 0. With a directory each, what one row writes cannot reach the next.
    const std::string dir = dir_ + "/" + std::to_string(&c - kCases);
    std::filesystem::create_directories(dir);
    test::AppStation st(dir);
    st.screen.set_help_file(kHelpFile.string());
    // The files are opened before seed adds records to them.
    G_OPENFILES(st.ctx);
    seed(st.ctx);

    std::string help, after;
    // The whole script is queued before the procedure starts; the checks run later, between the
    // keys, and fill help and after by reference.
    for (int k : c.reach) st.con.key(k);
    st.con.key(key::F1)
        .check([&](ScriptConsole& con) { help = con.dump(); })
        .key(key::Esc)
        .check([&](ScriptConsole& con) { after = con.dump(); });
    st.ctx.ACTION_CODE = static_cast<std::int16_t>(c.action);
    // kReturned tells a procedure that came back from one that ended the program by throwing
    // ProgramEnd.
    EXPECT_EQ(st.run([&] { c.procedure(st.ctx); }), test::kReturned);

    EXPECT_NE(help.find("Help: " + title->second), std::string::npos) << help;
    // The right title could still stand above an error message, so its wordings must be absent
    // too. A shipped topic whose first page says "help file" would therefore fail here.
    EXPECT_EQ(help.find("There is no help"), std::string::npos) << help;
    EXPECT_EQ(help.find("help file"), std::string::npos) << help;
    EXPECT_EQ(after.find("Help: "), std::string::npos) << "Esc leaves the help window up:\n" << after;
    for (RecordFile* f : {&st.ctx.FINDS, &st.ctx.NAME, &st.ctx.LOCATION, &st.ctx.ITEM, &st.ctx.DETECTOR, &st.ctx.DEPTH})
      f->close();
  }
}

// Every topic the help file holds is asked for by some screen, or is the general one.
TEST(HelpTopics, FileHoldsNoTopicThatNoScreenNames) {
  // These two have no row in kCases and are allowed by hand.
  std::set<std::string> named = {"KEYS", std::string(help::kExtraKeysTopic)};
  for (const Case& c : kCases) named.insert(c.topic);
  const auto titles = topics_in_file();
  ASSERT_FALSE(titles.empty()) << kHelpFile;
  // The other direction of the F1 test, which looks up each row's topic in the file.
  for (const auto& [name, title] : titles) EXPECT_TRUE(named.count(name)) << name << " (" << title << ")";
}

// A screen given a topic of its own later must join the F1 table above (and the help file).
TEST(HelpTopics, EveryTopicTheSourcesNameIsInTheTable) {
  // KEYS and the extra-keys topic are left out here, so a source that passes either to with_help
  // as a literal fails.
  std::set<std::string> in_table;
  for (const Case& c : kCases) in_table.insert(c.topic);
  const std::filesystem::path src = kHelpFile.parent_path().parent_path() / "src";
  // The opening quote is part of the marker, so only a literal topic on the same line is found:
  // with_help("MAP") gives MAP. A topic passed in a variable goes unnoticed.
  const std::string marker = "with_help(\"";
  int seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
        const auto from = at + marker.size();
        const std::string topic = line.substr(from, line.find('"', from) - from);
        ++seen;
        EXPECT_TRUE(in_table.count(topic)) << topic << " named in " << entry.path();
      }
  }
  // If with_help were renamed, the loop would check nothing and pass; the count turns that into a
  // failure.
  EXPECT_GT(seen, 0) << "no screen topics found under " << src;
}

}  // namespace
}  // namespace dt
