// xstruc --create writes what the dialogue writes: for each case the same
// database is created once through the screen (xstruc under kelm, as a user
// types it), once by --create alone (the engine in process) and once by
// --create under kelm, each from the same files; the three leave the same
// files byte for byte, and --create says what it wrote and deleted.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xstruc/dialogue_fixture.h"

namespace korvan::harness {
namespace {

// Definitions at the edges of the writer's rules: repeated fields (3, 0,
// and a 10-letter name cut to 11 bytes), a memo, a type outside the four, an
// index slot in use and one without an expression, and a field listed
// without a definition, which ends the field list (ZZAFTER never comes).
constexpr char kOddSystem[] = R"toml(
[system]
description = "Odd definitions"
key_length = 110

[[database]]
name = "ODD1"
description = "Odd fields"

[[database.field]]
name = "AMT"
type = "NU"
length = 7
decimals = 2
repeat = "Y"
repeat_count = 3

[[database.field]]
name = "NONE"
type = "CH"
length = 5
repeat = "Y"
repeat_count = 0

[[database.field]]
name = "TENLETTERS"
type = "CH"
length = 2
repeat = "Y"
repeat_count = 11

[[database.field]]
name = "MEMO"
type = "MO"
length = 10

[[database.field]]
name = "CODE"
type = "XY"
length = 4
decimals = 3

[[database.field]]
name = "ZLOST"
defined = false

[[database.field]]
name = "ZZAFTER"
type = "CH"
length = 1

[[database.index]]
number = 1
expression = "AMT1"

[[database.index]]
number = 3
expression = ""
)toml";

struct Case {
  const char* name;
  const char* system;
  const char* database;  // typed in lower case: both upper-case it
  const char* path;      // typed at the path prompt, given to --path; "" for neither
  std::map<std::string, std::string> before;  // files there beforehand
  bool replaces = false;                      // the table exists: Y, --replace
  // Where the memo mark is asked for: the dialogue's command line or its
  // environment; --create then takes the other way.
  enum { kNoMark, kMarkOption, kMarkEnvironment } mark = kNoMark;
  std::vector<std::string> out;  // what --create prints
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {.name = "ReplacedWithStaleIndexes",
     .system = "DEMO",
     .database = "orders",
     .path = "",
     .before = {{"ORDERS.DBF", "old table"},
                {"ORDERS.DBT", "old memos"},
                {"ORDERS1.NTX", "stale"},
                {"ORDERS3.NTX", "no index of ORDERS"}},
     .replaces = true,
     .out = {"deleted ORDERS1.NTX", "wrote ORDERS.DBF", "wrote ORDERS.DBT"}},
    {.name = "OddFieldsIntoADirectory",
     .system = "ODD",
     .database = "odd1",
     .path = "out/",
     .before = {{"out/ODD11.NTX", "stale"}, {"out/ODD13.NTX", "slot 3 has no expression"}},
     .out = {"deleted out/ODD11.NTX", "wrote out/ODD1.DBF", "wrote out/ODD1.DBT"}},
    {.name = "PathWithoutASeparator",
     .system = "DEMO",
     .database = "cust",
     .path = "out",
     .before = {},
     .out = {"wrote OUTCUST.DBF"}},
    {.name = "MemoMarkByOption",
     .system = "DEMO",
     .database = "notes",
     .path = "",
     .before = {},
     .mark = Case::kMarkOption,
     .out = {"wrote NOTES.DBF", "wrote NOTES.DBT"}},
    {.name = "MemoMarkByEnvironment",
     .system = "DEMO",
     .database = "notes",
     .path = "",
     .before = {},
     .mark = Case::kMarkEnvironment,
     .out = {"wrote NOTES.DBF", "wrote NOTES.DBT"}},
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class CreateTest : public DialogueTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    BuildSystem("ODD.SY", kOddSystem);
    std::filesystem::create_directory(dir_ / "out");
    for (const auto& [name, bytes] : GetParam().before) Write(name, bytes);
    initial_ = FilesUnder(dir_.path());
  }

  // The files as a run left them (the session-end batch file aside), and
  // the directory back as it was.
  std::map<std::string, std::string> TakeFiles() {
    std::map<std::string, std::string> files = FilesUnder(dir_.path());
    files.erase("KORVAN1.BAT");
    for (const auto& [name, bytes] : FilesUnder(dir_.path()))
      if (!initial_.contains(name)) std::filesystem::remove(dir_ / name);
    for (const auto& [name, bytes] : initial_) Write(name, bytes);
    return files;
  }

  void CreateThroughTheScreen(const Case& c) {
    std::vector<std::string> args, env;
    if (c.mark == Case::kMarkOption) args.push_back("--mark-memo");
    if (c.mark == Case::kMarkEnvironment) env.push_back("KORVAN_MARK_MEMO=1");
    auto s = StartXstruc(AtDatabasePrompt, args, env);
    ASSERT_TRUE(s);
    if (std::string(c.system) != "DEMO") {
      s->Press(Key::kEsc);
      ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();
      s->Type(std::string(c.system) + "\r");
      ASSERT_TRUE(s->WaitUntil(AtDatabasePrompt)) << s->Dump();
    }
    ASSERT_NO_FATAL_FAILURE(AskForTheTable(*s, c.database, c.path, c.replaces));
    ASSERT_TRUE(s->WaitUntil(Refused("Database created", AtDatabasePrompt), 20000)) << s->Dump();
    s->Press(Key::kEsc);
    ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();
    s = LeaveForMenu(std::move(s));
    ASSERT_TRUE(s);
    s->Type("x");
    EXPECT_TRUE(ExitsWith(*s, 0));
  }

  std::vector<std::string> CreateArguments(const Case& c) {
    std::vector<std::string> args = {"--create", c.system, c.database};
    if (*c.path != '\0') args.insert(args.end(), {"--path", c.path});
    if (c.replaces) args.push_back("--replace");
    if (c.mark == Case::kMarkEnvironment) args.push_back("--mark-memo");
    return args;
  }

  std::map<std::string, std::string> initial_;
};

TEST_P(CreateTest, WritesWhatTheDialogueWrites) {
  const Case& c = GetParam();
  CreateThroughTheScreen(c);
  if (HasFatalFailure()) return;
  const std::map<std::string, std::string> dialogue = TakeFiles();
  ASSERT_NE(dialogue, initial_) << "the dialogue wrote nothing";

  const std::vector<std::string> env = {c.mark == Case::kMarkOption ? "KORVAN_MARK_MEMO=1"
                                                                    : "KORVAN_MARK_MEMO="};
  const struct {
    const char* how;
    std::string program;
    std::vector<std::string> args;
  } runs[] = {
      {"alone", XSTRUC, CreateArguments(c)},
      {"under kelm", KELM, [&] {
         std::vector<std::string> args = CreateArguments(c);
         args.insert(args.begin(), XSTRUC);
         return args;
       }()},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.how);
    std::vector<std::string> run_env = env;
    if (std::string(run.how) == "alone") run_env.push_back("KELM_SOCKET=");
    const ProgramRun ran = Run(run.program, run.args, run_env);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    std::vector<std::string> printed = Lines(ran.out);
    if (std::string(run.how) == "under kelm") {
      // kelm's banner comes first.
      std::erase_if(printed, [](const std::string& l) {
        return !l.starts_with("wrote ") && !l.starts_with("deleted ");
      });
    }
    EXPECT_EQ(printed, c.out);
    const std::map<std::string, std::string> created = TakeFiles();
    EXPECT_EQ(created.size(), dialogue.size());
    for (const auto& [name, bytes] : dialogue) {
      auto it = created.find(name);
      ASSERT_NE(it, created.end()) << name << " missing";
      EXPECT_EQ(it->second, bytes) << name << " differs";
    }
  }

  if (c.mark != Case::kNoMark) {
    EXPECT_EQ(dialogue.at("NOTES.DBF")[0], '\x83') << "marked";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace korvan::harness
