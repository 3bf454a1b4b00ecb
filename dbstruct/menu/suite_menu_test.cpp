// The suite menu on the page: its screen, the bar, the end of the session,
// the restart, chaining and a missing program.
#include "dbstruct/menu/suite_menu.h"

#include <cerrno>
#include <string>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"
#include "dbstruct/menu/menu_table.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"
#include "dbstruct/testing/program_fixture.h"

namespace korvan::dbstruct {
namespace {

using testing::Ext;
using testing::kEnter;
using testing::kEsc;
using testing::ProgramEnded;

constexpr uint8_t kNormal = 0x17;   // grey on blue
constexpr uint8_t kReverse = 0x71;
constexpr uint8_t kBright = 0x1F;

// What the chain hook of these tests saw.
struct Chained {
  std::string path;
  std::vector<std::string> args;
  std::string row25;
  uint8_t bar_attr = 0;
  bool file_open = true;
};
Chained chained;
int chain_error = 0;  // 0: the hook "succeeds" by throwing ChainDone
struct ChainDone {};

platform::Failure FakeChain(const std::string& path, const std::vector<std::string>& args) {
  chained.path = path;
  chained.args = args;
  chained.row25.clear();
  for (int c = 0; c < 80; ++c) chained.row25 += char(platform::Page().character(24, c));
  chained.bar_attr = platform::Page().attribute(6, 6);
  chained.file_open = applib::FindProgramFile(3) != nullptr;
  if (chain_error == 0) throw ChainDone{};
  return {"exec failed", chain_error};
}

class SuiteMenuTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    StartUp();
    chained = {};
    chain_error = 0;
    program_variables.chain_program = FakeChain;
    keys_.on_wait = [this] {
      bars_.push_back(Highlighted());
      if (page().cursor_shape.visible()) cursor_seen_ = true;
    };
  }
  // The item whose bar is in reverse colours, 0 when none.
  static int Highlighted() {
    int found = 0;
    for (int s = 1; s <= kMenuEntries; ++s) {
      const MenuEntry& e = MenuEntryAt(s);
      if (Attr(e.row, e.column - 1) == kReverse && Attr(e.row, e.column + 32) == kReverse) {
        EXPECT_EQ(found, 0) << "two bars";
        found = s;
      }
    }
    return found;
  }
  // Runs the menu until it returns (true) or the program ends.
  bool MenuReturns(int* exit_code = nullptr) {
    try {
      SuiteMenu();
      return true;
    } catch (const ProgramEnded& e) {
      if (exit_code != nullptr) *exit_code = e.exit_code;
      return false;
    }
  }
  std::vector<int> bars_;  // the item highlighted at every wait
  bool cursor_seen_ = false;
};

TEST_F(SuiteMenuTest, TheScreen) {
  mem_.WriteFile("/work/KORVAN1.BAT", "KORVAN3\r\n");
  mem_.WriteFile("/work/ZQF.$$$", "temporary");
  DrawSuiteMenu();
  EXPECT_FALSE(mem_.ReadFile("/work/KORVAN1.BAT"));
  EXPECT_FALSE(mem_.ReadFile("/work/ZQF.$$$"));
  EXPECT_EQ(Row(1), "   Date" + std::string(66, ' ') + "Time   ");
  EXPECT_EQ(Row(2, 1, 16), "KORVAN for Linux");
  EXPECT_EQ(Row(2, 72, 79), "12:34:56");
  // " KORVAN·DB - Main Menu " is 23 wide: from column 28, bright.
  EXPECT_EQ(Row(3, 28, 50), " KORVAN?DB - Main Menu ");
  EXPECT_EQ(Char(3, 35), 0xFA);
  EXPECT_EQ(Char(3, 27), ' ');
  EXPECT_EQ(Attr(3, 28), kBright);
  EXPECT_EQ(Attr(3, 51), kNormal);
  for (const MenuEntry& e : kMenuTable) {
    const std::string text = e.text;
    EXPECT_EQ(Row(e.row, e.column, e.column + int(text.size()) - 1), text);
    EXPECT_EQ(Attr(e.row, e.column), kNormal);
  }
  EXPECT_EQ(Row(6, 5, 75), "╔" + [] {
    std::string s;
    for (int c = 6; c <= 74; ++c) s += c == 40 ? "╦" : "═";
    return s;
  }() + "╗");
  for (int row = 7; row <= 15; ++row) {
    EXPECT_EQ(Row(row, 5, 5), "║");
    EXPECT_EQ(Row(row, 40, 40), "║");
    EXPECT_EQ(Row(row, 75, 75), "║");
  }
  EXPECT_EQ(Row(16, 5, 5) + Row(16, 40, 40) + Row(16, 75, 75), "╚╩╝");
}

TEST_F(SuiteMenuTest, TheBarMovesAndWraps) {
  for (const platform::PcKey& key :
       {Ext(platform::scan::kUp), Ext(platform::scan::kDown), Ext(platform::scan::kDown),
        Ext(platform::scan::kEnd), Ext(platform::scan::kHome), platform::PcKey::Char('k')})
    Press(key);
  Type("x");
  EXPECT_FALSE(MenuReturns());
  EXPECT_EQ(bars_, (std::vector<int>{1, 11, 1, 2, 11, 1, 1}));
  EXPECT_FALSE(cursor_seen_) << "no visible cursor in the menu";
}

TEST_F(SuiteMenuTest, XOrEscapeEndsTheSessionWithTheBatchFile) {
  for (const platform::PcKey key : {platform::PcKey::Char('x'), kEsc}) {
    page().cursor_shape = {20, 20};
    Press(key);
    int exit_code = -1;
    EXPECT_FALSE(MenuReturns(&exit_code));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(mem_.ReadFile("/work/KORVAN1.BAT"), "KORVAN3\r\n");
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Attr(12, 40), 0x07) << "light grey on black";
    EXPECT_TRUE(page().cursor_shape.visible());
    EXPECT_EQ(mem_.open_handles(), 0);
  }
}

TEST_F(SuiteMenuTest, ABatchFileThatCannotBeWrittenIsARunTimeError) {
  mem_.set_free_space(3);
  Type("x");
  try {
    SuiteMenu();
    ADD_FAILURE() << "no error";
  } catch (const applib::RunTimeError& e) {
    EXPECT_EQ(e.number(), applib::rte::kDiskFull);
  }
}

TEST_F(SuiteMenuTest, IReturnsToStartAgain) {
  Type("i");
  EXPECT_TRUE(MenuReturns());
  for (int i = 0; i < 3; ++i) Press(Ext(platform::scan::kUp));  // 11, 10, 9
  Press(kEnter);
  EXPECT_TRUE(MenuReturns()) << "Enter on the ninth item";
}

TEST_F(SuiteMenuTest, AMissingProgramIsReportedUnderThePauseOption) {
  std::vector<std::string> shown;
  keys_.on_pause = [&] { shown.push_back(Row(25)); };
  Type("b");
  Type("x");
  EXPECT_FALSE(MenuReturns());
  const std::string text = "Selection not found on current KORVAN disk";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].substr((80 - text.size()) / 2, text.size()), text);
  EXPECT_EQ(keys_.beeps, 1);
  EXPECT_EQ(bars_, (std::vector<int>{1, 2})) << "the same item after the message";
  EXPECT_TRUE(chained.path.empty());
}

TEST_F(SuiteMenuTest, AProgramInTheCurrentDirectoryIsChainedTo) {
  mem_.WriteFile("/work/xconfg", "#!");
  mem_.SetExecutable("/work/xconfg");
  ASSERT_EQ(applib::OpenProgramFile(3, "DATA.TXT", {applib::FileKind::kOutput}), 0);
  Press(Ext(platform::scan::kDown));
  Type("a");
  EXPECT_THROW(SuiteMenu(), ChainDone);
  EXPECT_EQ(chained.path.substr(chained.path.rfind('/')), "/xconfg");
  EXPECT_EQ(chained.args, std::vector<std::string>{chained.path});
  const std::string loading = "Program loading";
  EXPECT_EQ(chained.row25.substr((80 - loading.size()) / 2, loading.size()), loading);
  EXPECT_EQ(chained.bar_attr, kReverse) << "the bar of A in reverse";
  EXPECT_FALSE(chained.file_open) << "files closed first";
  EXPECT_EQ(keys_.beeps, 0);
}

TEST_F(SuiteMenuTest, AChainThatFailsIsARunTimeError) {
  mem_.WriteFile("/work/XREPTD.EXE", "MZ");
  mem_.SetExecutable("/work/XREPTD.EXE");
  chain_error = EACCES;
  Type("e");
  try {
    SuiteMenu();
    ADD_FAILURE() << "no error";
  } catch (const applib::RunTimeError& e) {
    EXPECT_EQ(e.number(), applib::rte::kPermissionDenied);
  }
  EXPECT_EQ(chained.path.substr(chained.path.rfind('/')), "/XREPTD.EXE");
}

}  // namespace
}  // namespace korvan::dbstruct
