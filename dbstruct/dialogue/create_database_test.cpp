// The create-database dialogue on the page, on the simulated clock: what
// the whole-program tests cannot see cheaply (the path joined as typed, the
// clearing chain's variables, the four seconds between the two messages of
// a creation, an empty default system, a missing system header). The
// system files are built by sydict behind a real service; a copy stands in
// the program's files, where the dialogue looks for it.
#include "dbstruct/dialogue/create_database.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "applib/client/ix_client.h"
#include "dbstruct/dialogue/structure_screen.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"
#include "dbstruct/testing/program_fixture.h"
#include "dbstruct/testing/system_file_fixture.h"
#include "host/testing/test_service.h"

namespace korvan::dbstruct {
namespace {

using testing::kEnter;
using testing::ProgramEnded;

std::string DemoDefinition() {
  std::ifstream in(KORVAN_DEMO_DEFINITION, std::ios::binary);
  EXPECT_TRUE(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CreateDatabaseTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(service_.ok());
    applib::IxUseService(service_.socket_path());
    System("DEMO", DemoDefinition());
    keys_.on_wait = [this] { rows25_.push_back(Row(25)); };
  }

  // The system file `name`.SY from `toml`, behind the service and in the
  // program's current directory.
  void System(const std::string& name, const std::string& toml) {
    testing::BuildSystemFile(service_, name + ".SY", toml);
    std::ifstream in(service_.PathOf(name + ".SY"), std::ios::binary);
    mem_.WriteFile("/work/" + name + ".SY",
                   {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }

  // Start-up, the screen and the dialogue, until the keys run out.
  void Run() {
    try {
      StartUp();
      DrawStructureScreen();
      CreateDatabaseDialogue();
      ADD_FAILURE() << "the dialogue ended";
    } catch (const ProgramEnded&) {
    }
  }

  // True when row 25 showed `text` while a key was awaited.
  bool Seen(const std::string& text) const {
    for (const std::string& row : rows25_)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }

  host::testing::TestService service_;
  std::vector<std::string> rows25_;  // row 25 at every wait for a key
};

TEST_F(CreateDatabaseTest, ThePathIsJoinedToTheNameAsTyped) {
  Type("CUST\r");
  Type("C:\\DATA\r");  // no separator after DATA
  Press(kEnter);       // "Press 'return' to continue"
  Run();
  EXPECT_EQ(mem_.ReadFile("/DATACUST.DBF").value_or("").size(), 32u * 11 + 35);
  EXPECT_FALSE(mem_.ReadFile("/work/CUST.DBF"));

  // Cleared from the database name on: the variables too, but the type code.
  const DialogueState& state = program_variables.dialogue;
  const DatabaseValues& db = state.dictionary.values.database;
  EXPECT_EQ(db.name, "");
  EXPECT_EQ(db.description, "");
  EXPECT_EQ(db.record_length, 0);
  EXPECT_EQ(db.type, 1);
  EXPECT_EQ(state.database_path, "") << "the system directory again";
  EXPECT_EQ(state.system_name, "DEMO");
  EXPECT_EQ(Row(12, 36, 50), std::string(15, ' ')) << "the type's name blanked";
}

TEST_F(CreateDatabaseTest, CreatingStandsFourSecondsBeforeDatabaseCreated) {
  std::vector<std::string> paused_on;  // row 25 at every pause
  keys_.on_pause = [&] { paused_on.push_back(Row(25)); };
  Type("NOTES\r\r\r");
  Run();
  const std::string creating = "Creating database-please wait";
  ASSERT_FALSE(paused_on.empty());
  for (const std::string& row : paused_on) EXPECT_NE(row.find(creating), std::string::npos);
  int paused = 0;
  for (const int ms : keys_.pauses) paused += ms;
  EXPECT_GE(paused, 3000);
  EXPECT_LT(paused, 4500);
  EXPECT_NE(rows25_.back().find("Database created"), std::string::npos);
  EXPECT_EQ(keys_.beeps, 0);
  EXPECT_EQ(mem_.ReadFile("/work/NOTES.DBT").value_or("").size(), 512u);
}

TEST_F(CreateDatabaseTest, AnEmptyDefaultSystemIsNotDefined) {
  std::string settings = testing::DefaultFile("KORVAN.CFG");
  settings.replace(settings.find("DEMO"), 4, "");
  mem_.WriteFile("/work/KORVAN.CFG", settings);
  Run();
  EXPECT_TRUE(Seen("System not previously defined"));
  EXPECT_NE(Row(24).find("Enter a previously defined system name"), std::string::npos);
}

TEST_F(CreateDatabaseTest, AMissingSystemHeaderIsReportedAndTheDictionaryClosed) {
  System("BARE",
         "[system]\ndefined = false\nkey_length = 110\n"
         "[[database]]\nname = \"ONE\"\ndescription = \"One\"\ntype = 1\nrecord_length = 1\n"
         "allow_record_length_mismatch = true\n");
  Press(testing::kEsc);  // from the database prompt of DEMO to the system prompt
  Type("BARE\r");
  std::vector<std::string> row24_at_pause;
  keys_.on_pause = [&] { row24_at_pause.push_back(Row(24)); };
  keys_.KeyAt(10000, platform::PcKey::Char('D'));  // DEMO again, channel 1 free
  Type("EMO\r");
  Run();
  ASSERT_FALSE(row24_at_pause.empty()) << "the prompt waits for the message on row 24";
  EXPECT_NE(row24_at_pause[0].find("HEADER RECORD NOT FOUND"), std::string::npos);
  EXPECT_TRUE(Seen("SERIOUS ERROR IN SYSTEM FILE"));
  EXPECT_EQ(keys_.beeps, 1) << "one error";
  EXPECT_NE(Row(24).find("Enter a previously defined Database name"), std::string::npos);
  EXPECT_EQ(Row(8, 37, 56), "Demo trading company");
}

}  // namespace
}  // namespace korvan::dbstruct
