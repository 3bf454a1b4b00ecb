// The create-database dialogue as a user meets it: xstruc under a real
// kelm, from start-up, in a scratch directory holding the default files
// (pause time 0) and the demo system file built by sydict from the shipped
// definition (DEMO, the default system of KORVAN.CFG).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xstruc/dialogue_fixture.h"

namespace korvan::harness {
namespace {

TEST_F(DialogueTest, TheDefaultSystemGoesStraightToTheDatabasePrompt) {
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  EXPECT_EQ(Bells(*s), 0u) << "no message on the way";
  // The screen.
  EXPECT_EQ(s->RowCp437(0).substr(2, 4), "Date");
  EXPECT_EQ(s->RowCp437(0).substr(73, 4), "Time");
  EXPECT_EQ(s->RowCp437(0).substr(33, 11), " KORVAN\xFA" "DB ");
  EXPECT_EQ(s->AttributeAt(0, 33), kReverse);
  EXPECT_EQ(s->RowText(1).substr(0, 16), "KORVAN for Linux");
  EXPECT_EQ(s->RowText(2).substr(26, 25), "CREATE DATABASE STRUCTURE");
  EXPECT_EQ(s->AttributeAt(2, 26), 0x1F) << "bright";
  const struct {
    int row, col;
    uint8_t cp437;
  } frame[] = {{5, 14, 0xDA}, {5, 63, 0xBF}, {15, 14, 0xC0}, {15, 63, 0xD9}, {8, 14, 0xC3},
               {8, 40, 0xC4}, {8, 63, 0xB4}, {13, 14, 0xC3}, {13, 63, 0xB4}, {11, 14, 0xB3}};
  for (const auto& f : frame) EXPECT_EQ(s->Cp437At(f.row, f.col), f.cp437) << f.row << "," << f.col;
  const std::pair<int, std::string> labels[] = {
      {kSystemNameRow, "System Name      :"},  {kSystemDescriptionRow, "Description      :"},
      {kDatabaseRow, "Database         :"},    {kDatabaseDescriptionRow, "Description      :"},
      {kTypeRow, "Type             :"},        {kRecordLengthRow, "Record Length    :"},
      {kPathRow, "Path Name        :"}};
  for (const auto& [row, label] : labels) EXPECT_EQ(s->RowCp437(row - 1).substr(16, 18), label);
  // The system shown and the database part empty.
  EXPECT_EQ(Field(*s, kSystemNameRow, 8), "DEMO    ");
  EXPECT_EQ(Field(*s, kSystemDescriptionRow, 25), "Demo trading company     ");
  EXPECT_TRUE(s->WaitUntil([](const TerminalSession& t) {
    return t.RowText(1).substr(71, 2) != "  " && t.RowText(1)[73] == ':';
  })) << "the clock at row 2, column 72\n" << s->Dump();

  // Escape: the system prompt, the system still shown; escape again: the menu.
  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kSystemNameRow, 8), "DEMO\xFA\xFA\xFA\xFA");
  ASSERT_TRUE(LeaveForMenu(std::move(s)));
}

TEST_F(DialogueTest, NamesThatAreRefused) {
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  s->Type("9X\r");
  ASSERT_TRUE(s->WaitUntil(Refused("First character cannot be a number", AtDatabasePrompt)))
      << s->Dump();
  s->Type("ORDER\r");  // only ORDERS is there
  ASSERT_TRUE(s->WaitUntil(Refused("Database not previously defined", AtDatabasePrompt)))
      << s->Dump();
  EXPECT_EQ(Field(*s, kDatabaseDescriptionRow, 25), std::string(25, ' '));

  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();
  s->Type("NOSUCH\r");
  ASSERT_TRUE(s->WaitUntil(Refused("System not previously defined", AtSystemPrompt)))
      << s->Dump();
  s->Type("9ACCOUNT\r");
  ASSERT_TRUE(s->WaitUntil(Refused("First character cannot be a number", AtSystemPrompt)))
      << s->Dump();
  s->Type("A9\r");  // a digit later is no fault, but there is no such system
  ASSERT_TRUE(s->WaitUntil(Refused("System not previously defined", AtSystemPrompt)))
      << s->Dump();
  EXPECT_EQ(Bells(*s), 5u) << "each refusal beeps";

  s->Type("demo\r");  // upper-cased as typed
  ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kSystemNameRow, 8), "DEMO    ");
}

// A pick list's window: the screen row (from 1) of its first entry row and
// its number of entry rows. Each entry line starts in column 37 with a
// blank; the text follows.
struct ListWindow {
  int first_row;
  int rows;
};
constexpr ListWindow kSystemList{7, 16};    // box (6, 36)-(23, 76)
constexpr ListWindow kDatabaseList{10, 13};  // box (9, 36)-(23, 74)

std::string EntryText(const TerminalSession& t, const ListWindow& w, int row) {
  return t.RowCp437(w.first_row + row - 2).substr(37, 35);
}

// The list is up with its help lines, the highlight on window row
// `highlight`, and each listed window row beginning with its text (an
// empty text: a blank row).
std::function<bool(const TerminalSession&)> ListShows(
    const ListWindow& w, int highlight, const std::vector<std::pair<int, std::string>>& rows) {
  return [=](const TerminalSession& t) {
    if (t.RowText(23).find("Move cursor by use of") == std::string::npos) return false;
    if (t.RowText(24).find("to return selection") == std::string::npos) return false;
    for (int r = 1; r <= w.rows; ++r)
      if ((t.AttributeAt(w.first_row + r - 2, 37) == kReverse) != (r == highlight)) return false;
    for (const auto& [row, text] : rows) {
      const std::string shown = EntryText(t, w, row);
      if (text.empty() ? shown != std::string(shown.size(), ' ') : !shown.starts_with(text))
        return false;
    }
    return true;
  };
}

TEST_F(DialogueTest, ThePickListOfSystems) {
  // DEMO and 19 more systems: more than the window's 16 rows.
  const std::string demo = FileText(dir_ / "DEMO.SY");
  for (int i = 1; i <= 19; ++i) Write((i < 10 ? "S0" : "S") + std::to_string(i) + ".SY", demo);
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();

  const auto list = [](int highlight, const std::vector<std::pair<int, std::string>>& rows) {
    return ListShows(kSystemList, highlight, rows);
  };
  s->Press(Key::kF2);
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "DEMO      Demo trading company"}, {16, "S15"}})))
      << s->Dump();
  EXPECT_EQ(s->Cp437At(5, 35), 0xC9) << "a double box";
  s->Press(Key::kDown);
  s->Press(Key::kDown);
  // Each highlighted entry gets its description.
  ASSERT_TRUE(s->WaitUntil(list(3, {{1, "DEMO"}, {3, "S02       Demo trading company"}})))
      << s->Dump();
  s->Press(Key::kPageDown);  // the window starts 15 entries further on
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "S17"}, {3, "S19"}, {4, ""}, {16, ""}}))) << s->Dump();
  s->Press(Key::kUp);  // the window moves down by one
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "S16"}, {4, "S19"}, {5, ""}}))) << s->Dump();

  // Abandoned: the screen as it was, the name the user had.
  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kSystemNameRow, 8), "DEMO\xFA\xFA\xFA\xFA");
  EXPECT_EQ(s->Cp437At(5, 63), 0xBF) << "the frame under the list restored";

  // No name calls up the list too; choosing opens the system chosen.
  s->Type("\x0b\r");  // Ctrl-K: delete to the end
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "DEMO"}}))) << s->Dump();
  s->Press(Key::kPageDown);
  s->Press(Key::kDown);
  ASSERT_TRUE(s->WaitUntil(list(2, {{1, "S15"}, {2, "S16"}}))) << s->Dump();
  s->Press(Key::kEnter);
  ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kSystemNameRow, 8), "S16     ");
  EXPECT_EQ(Field(*s, kSystemDescriptionRow, 25), "Demo trading company     ");
}

TEST_F(DialogueTest, ThePickListOfDatabases) {
  // 30 databases: more than the window's 13 rows.
  std::string toml = "[system]\ndescription = \"Many\"\nkey_length = 110\n";
  for (int i = 1; i <= 30; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    toml += "[[database]]\nname = \"D" + n + "\"\ndescription = \"Database " + n +
            "\"\ntype = 1\nrecord_length = 1\n"
            "[[database.field]]\nname = \"F\"\ntype = \"CH\"\nlength = 1\n";
  }
  BuildSystem("DEMO.SY", toml);
  auto s = StartXstruc();
  ASSERT_TRUE(s);

  const auto list = [](int highlight, const std::vector<std::pair<int, std::string>>& rows) {
    return ListShows(kDatabaseList, highlight, rows);
  };
  s->Type("\r");  // no name: the list
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D01     Database 01"}, {13, "D13     Database 13"}})))
      << s->Dump();
  s->Press(Key::kEnd);
  ASSERT_TRUE(s->WaitUntil(list(13, {{1, "D01"}, {13, "D13"}}))) << s->Dump();
  s->Press(Key::kDown);  // the database after the window comes in
  ASSERT_TRUE(s->WaitUntil(list(13, {{1, "D02"}, {13, "D14"}}))) << s->Dump();
  s->Press(Key::kPageDown);  // from the window's last entry
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D14"}, {13, "D26"}}))) << s->Dump();
  s->Press(Key::kPageDown);
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D26"}, {5, "D30"}, {6, ""}, {13, ""}}))) << s->Dump();
  s->Press(Key::kPageUp);  // up to the window's first entry
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D14"}, {13, "D26"}}))) << s->Dump();
  s->Press(Key::kPageUp);
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D02"}, {13, "D14"}}))) << s->Dump();
  s->Press(Key::kPageUp);  // fewer before the window: from the first
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D01"}, {13, "D13"}}))) << s->Dump();

  // Abandoned: the prompt again with the name the user had.
  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
  s->Type("D1");
  s->Press(Key::kF2);  // the pick key
  ASSERT_TRUE(s->WaitUntil(list(1, {{1, "D01"}}))) << s->Dump();
  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kDatabaseRow, 6), "D1\xFA\xFA\xFA\xFA");

  // Chosen: shown, found, the path prompt.
  s->Press(Key::kF2);
  s->Press(Key::kDown);
  s->Press(Key::kDown);
  ASSERT_TRUE(s->WaitUntil(list(3, {{3, "D03"}}))) << s->Dump();
  s->Press(Key::kEnter);
  ASSERT_TRUE(s->WaitUntil(AtPathPrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kDatabaseRow, 6), "D03   ");
  EXPECT_EQ(Field(*s, kDatabaseDescriptionRow, 25), "Database 03              ");
}

TEST_F(DialogueTest, APathPressReturnToContinueAndDatabaseCreated) {
  std::filesystem::create_directory(dir_ / "out");
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  s->Type("cust\r");
  ASSERT_TRUE(s->WaitUntil(AtPathPrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kDatabaseRow, 6), "CUST  ");
  EXPECT_EQ(Field(*s, kDatabaseDescriptionRow, 25), "Customers                ");
  EXPECT_EQ(Field(*s, kTypeRow, 12), "DBASE       ");
  EXPECT_EQ(Field(*s, kRecordLengthRow, 5), "  188");
  EXPECT_EQ(Field(*s, kPathRow, 20), std::string(20, '\xFA')) << "the system directory";

  // Escape at "Press 'return' to continue": nothing made, the part cleared.
  s->Type("out\\\r");
  ASSERT_TRUE(s->WaitUntil(Question("Press 'return' to continue ()"))) << s->Dump();
  EXPECT_EQ(Field(*s, kPathRow, 20), "OUT\\                ");
  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
  EXPECT_TRUE(DatabasePartCleared(*s)) << s->Dump();
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out"));

  // Return: the table made in the directory typed.
  s->Type("CUST\r");
  ASSERT_TRUE(s->WaitUntil(AtPathPrompt)) << s->Dump();
  EXPECT_EQ(Field(*s, kPathRow, 20), std::string(20, '\xFA')) << "the path set back";
  s->Type("OUT/\r");
  ASSERT_TRUE(s->WaitUntil(Question("Press 'return' to continue"))) << s->Dump();
  const size_t bells = Bells(*s);
  s->Press(Key::kEnter);
  ASSERT_TRUE(s->WaitForRowText(24, "Creating database-please wait")) << s->Dump();
  ASSERT_TRUE(s->WaitUntil(Refused("Database created", AtDatabasePrompt))) << s->Dump();
  EXPECT_EQ(Bells(*s), bells) << "information does not beep";
  EXPECT_TRUE(DatabasePartCleared(*s)) << s->Dump();
  EXPECT_EQ(Field(*s, kSystemNameRow, 8), "DEMO    ") << "the system stays";
  // 9 fields, ADDRESS three times: 11 descriptors.
  const std::string table = FileText(dir_ / "out/CUST.DBF");
  ASSERT_EQ(table.size(), 32u * 11 + 35) << table;
  EXPECT_EQ(table.substr(32, 8), std::string("ACTIVE\0\0", 8));
  EXPECT_EQ(table.substr(table.size() - 3), std::string("\x0D\x00\x0A", 3));
}

TEST_F(DialogueTest, AnExistingTableIsKeptOnNAndReplacedOnY) {
  Write("ORDERS.DBF", "old table");
  Write("ORDERS.DBT", "old memo");
  const auto confirm = Question("Please confirm deletion of existing database (Y/N)");
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  s->Type("ORDERS\r");
  ASSERT_TRUE(s->WaitUntil(AtPathPrompt)) << s->Dump();
  s->Type("\r");
  ASSERT_TRUE(s->WaitUntil(Question("Press 'return' to continue"))) << s->Dump();
  s->Type("\r");
  ASSERT_TRUE(s->WaitUntil(confirm)) << s->Dump();
  s->Press(Key::kEsc);  // not an answer here
  s->Type("x\r");      // nor this
  s->Type("n\r");
  ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
  EXPECT_TRUE(DatabasePartCleared(*s)) << s->Dump();
  EXPECT_EQ(FileText(dir_ / "ORDERS.DBF"), "old table");
  EXPECT_EQ(FileText(dir_ / "ORDERS.DBT"), "old memo");

  s->Type("ORDERS\r\r\r");
  ASSERT_TRUE(s->WaitUntil(confirm)) << s->Dump();
  s->Type("y\r");
  // The new table and memo file (7 fields), written while "Creating
  // database-please wait" stands.
  EXPECT_TRUE(s->WaitUntil([&](const TerminalSession&) {
    return FileText(dir_ / "ORDERS.DBF").size() == 32 * 7 + 35 &&
           FileText(dir_ / "ORDERS.DBT").size() == 512;
  })) << s->Dump();
}

TEST_F(DialogueTest, AFatalIndexErrorEndsTheWork) {
  // The demo system cut after its first two blocks: the header is sound,
  // its tree is not there.
  Write("DEMO.SY", FileText(dir_ / "DEMO.SY").substr(0, 512));
  auto s = StartXstruc([](const TerminalSession& t) {
    return t.RowText(23).find("ISAM ERROR - Illegal read") != std::string::npos &&
           t.RowText(24).find("SEEK ADVICE BEFORE PROCEEDING") != std::string::npos;
  });
  ASSERT_TRUE(s);
  // The bell follows the page it is about, so it may still be on its way.
  EXPECT_TRUE(s->WaitUntil([](const TerminalSession& t) { return Bells(t) >= 1; }));
  EXPECT_EQ(Bells(*s), 1u);
  ASSERT_TRUE(s->WaitUntil(Question("Press E to end program (E)"))) << s->Dump();
  s->Type("\r");  // not E: asked again
  s->Type("e\r");
  ASSERT_TRUE(s->WaitUntil(ShowsMenu)) << s->Dump();
  s->Type("x");
  EXPECT_TRUE(ExitsWith(*s, 0));
}

// Without an index service the dialogue's first request fails: the fatal
// report as ever, and once the terminal is given back, a word on stderr on
// how to start xstruc.
TEST_F(DialogueTest, WithoutTheServiceTheFatalReportThenHowToStartIt) {
  auto s = Start(XSTRUC, {}, [](const TerminalSession& t) {
    return t.RowText(23).find("ISAM ERROR - ") != std::string::npos &&
           t.RowText(24).find("SEEK ADVICE BEFORE PROCEEDING") != std::string::npos;
  });
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->WaitUntil(Question("Press E to end program (E)"))) << s->Dump();
  s->Type("e\r");
  ASSERT_TRUE(s->WaitUntil(ShowsMenu)) << s->Dump();
  EXPECT_EQ(s->output().find("index service, and KELM_SOCKET"), std::string::npos)
      << "nothing written over the screen";
  s->Type("x");
  EXPECT_TRUE(ExitsWith(*s, 0));
  EXPECT_FALSE(s->alternate_screen());
  EXPECT_NE(s->output().find("xstruc: xstruc needs the index service, and KELM_SOCKET names none: "
                             "start it as  kelm kv xstruc\r\n"),
            std::string::npos)
      << s->Dump();
}

// The terminal hangs up while a table is made ("Creating database-please
// wait" stands): the program ends by itself, soon and without spinning, and
// the table is whole, with no temporary file left.
TEST_F(DialogueTest, AHangUpWhileCreatingEndsTheProgramCleanly) {
  Write("ORDERS.DBF", "old table");
  rusage before;
  getrusage(RUSAGE_CHILDREN, &before);
  const auto started = std::chrono::steady_clock::now();
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  ASSERT_NO_FATAL_FAILURE(AskForTheTable(*s, "ORDERS", "", /*replaces=*/true));
  ASSERT_TRUE(s->WaitForRowText(24, "Creating database-please wait")) << s->Dump();
  s->HangUp();
  int status = 0;
  ASSERT_TRUE(s->WaitForExit(&status, 15000)) << "still running after the hang-up";
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rusage after;
  getrusage(RUSAGE_CHILDREN, &after);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                     seconds(after.ru_stime) - seconds(before.ru_stime);
  EXPECT_LT(cpu, elapsed / 2) << "kelm and xstruc used " << cpu << " s of CPU in " << elapsed
                              << " s";
  EXPECT_EQ(FileText(dir_ / "ORDERS.DBF").size(), 32u * 7 + 35);
  EXPECT_EQ(FileText(dir_ / "ORDERS.DBT").size(), 512u);
  for (const auto& [name, bytes] : FilesUnder(dir_.path()))
    EXPECT_FALSE(name.ends_with(".tmp")) << name << " left";
}

}  // namespace
}  // namespace korvan::harness
