// The road of one find through the built program in a real terminal: from the main menu to
// the browse by date, the entry form, back to the menu and out on the printer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "data/app_context.h"
#include "e2e/tmux_session.h"

namespace dt::test {
namespace {

// The four lookup lists hold the values the find uses, so the form takes them as typed.
void seed_lookups(const std::string& dir) {
  AppContext ctx;
  ctx.store.set_directory(dir);
  for (RecordFile* f : {&ctx.FINDS, &ctx.NAME, &ctx.LOCATION, &ctx.ITEM, &ctx.DETECTOR, &ctx.DEPTH}) {
    f->create();
    f->share();
    ASSERT_EQ(ctx.store.errorcode(), 0) << f->name() << ": " << ctx.store.error();
  }
  ctx.LOC.LOCATION = "Beach";
  ctx.LOCATION.add();
  ctx.ITE.FIND = "Coin";
  ctx.ITEM.add();
  ctx.DET.DETECTOR = "Garrett";
  ctx.DETECTOR.add();
  ctx.DEP.DEPTH.set_scaled(6);
  ctx.DEPTH.add();
  ASSERT_EQ(ctx.store.errorcode(), 0) << ctx.store.error();
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RoadE2E, OneFindFromTheMenuToThePrintedReport) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  seed_lookups(dir.path().string());
  const auto printer = dir.path() / "report.prn";
  TmuxSession t("cd " + shell_quote(dir.path().string()) + " && env TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                "DIGTALLY_PRINTER=" + shell_quote(printer.string()) + " " + shell_quote(DIGTALLY_BINARY));
  ASSERT_TRUE(t.wait_for_text("Press Return to Begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Show Treasures Found By Date")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("Number of Entries")) << t.capture();
  t.send_keys({"IC"});
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.capture();
  for (const char* field : {"1/5/92", "Beach", "Coin", "Garrett", "6", "12.50"}) t.send_keys({field, "Enter"});
  t.send_keys({"F2"});  // Ctrl+Enter stores the find from the notes
  ASSERT_TRUE(t.wait_for_text_gone("Record will be Added")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("0000001")) << t.capture();
  const std::string browse = t.capture();
  EXPECT_NE(browse.find(" 1/05/92 Beach           Coin                 Garrett"), std::string::npos) << browse;
  EXPECT_NE(browse.find("$12.50"), std::string::npos) << browse;

  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.capture();
  t.send_keys({"p", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Make Sure Printer Is Turned On and Ready")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text_gone("Make Sure Printer")) << t.capture();
  ASSERT_TRUE(t.wait_for_text("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_gone("Menu of Treasure Reports")) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_exit(), 0);

  std::string detail = " 1/05/92 Beach           Coin                 Garrett               6    $12.50";
  detail += "\r\n\r";
  const std::string printed = read_all(printer);
  EXPECT_NE(printed.find("Treasures Found By Date"), std::string::npos) << printed;
  EXPECT_NE(printed.find(detail), std::string::npos) << printed;
  EXPECT_NE(printed.find("Total Inches Dug          6"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Total Value Found          $12.50"), std::string::npos) << printed;
  EXPECT_EQ(printed.back(), '\r');
  EXPECT_NE(printed.find("PAGE   1\r\n\r\f\r"), std::string::npos) << printed;
}

}  // namespace
}  // namespace dt::test
