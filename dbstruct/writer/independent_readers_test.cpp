// Every database of the demo system, and of a system of odd definitions,
// created as the dialogue creates it (Find database, then the writer) into
// a real directory, read back by two readers that share nothing with the
// writer: Debian's python3-dbfread and GDAL's ogrinfo. Each must list the
// fields the definition gives, in field-name order with the occurrences of
// a repeated field next to each other, with their types, lengths and
// decimals.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/files/file_table.h"
#include "dbstruct/dictionary/dictionary.h"
#include "dbstruct/testing/system_file_fixture.h"
#include "dbstruct/writer/database_writer.h"
#include "platform/testing/scratch_dir.h"
#include "tools/sydict/definition_reader.h"

namespace korvan::dbstruct {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kOgrinfo[] = "/usr/bin/ogrinfo";

// One column as a reader lists it.
struct Column {
  std::string name;
  char type = 0;  // the table file's letter
  int length = 0;
  int decimals = 0;
  friend bool operator==(const Column&, const Column&) = default;
};

std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << c.name << " " << c.type << " " << c.length << "." << c.decimals;
}

// The table file's letter for a dictionary type.
char LetterOf(const std::string& type) {
  if (type == "NU") return 'N';
  if (type == "DA") return 'D';
  if (type == "MO") return 'M';
  if (type == "LG") return 'L';
  return 'C';
}

// The columns of a database's table as its definition gives them.
std::vector<Column> ExpectedColumns(const sydict::DatabaseDefinition& db) {
  std::vector<sydict::FieldDefinition> fields = db.fields;
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<Column> columns;
  for (const sydict::FieldDefinition& f : fields) {
    const char type = LetterOf(f.type);
    const int decimals = type == 'N' ? f.decimals : 0;
    if (f.repeat != "Y") {
      columns.push_back({f.name, type, f.length, decimals});
      continue;
    }
    // A name with its occurrence number keeps 11 bytes.
    for (int k = 1; k <= std::max<int>(f.repeat_count, 1); ++k)
      columns.push_back({(f.name + std::to_string(k)).substr(0, 11), type, f.length, decimals});
  }
  return columns;
}

// What `argv` writes on its standard output; nothing unless it exits with 0.
std::optional<std::string> OutputOf(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return std::nullopt;
  return out;
}

// The columns python3-dbfread reads from the table file, once it has read
// its (no) records, with the memo file where a column is a memo (it refuses
// a table whose memo file is missing).
std::vector<Column> DbfreadColumns(const std::string& table) {
  const std::string out = OutputOf({kPython, "-c",
                                    "import sys, dbfread\n"
                                    "table = dbfread.DBF(sys.argv[1], load=True)\n"
                                    "assert len(table) == 0, 'records in an empty table'\n"
                                    "for f in table.fields:\n"
                                    "    print(f.name, f.type, f.length, f.decimal_count)\n",
                                    table})
                              .value_or("");
  std::vector<Column> columns;
  std::istringstream in(out);
  Column c;
  while (in >> c.name >> c.type >> c.length >> c.decimals) columns.push_back(c);
  return columns;
}

// A field as ogrinfo lists it: "NAME: Type (width.precision)".
struct OgrField {
  std::string name;
  std::string type;
  int width = 0;
  int precision = 0;
  friend bool operator==(const OgrField&, const OgrField&) = default;
};

std::ostream& operator<<(std::ostream& out, const OgrField& f) {
  return out << f.name << ": " << f.type << " (" << f.width << "." << f.precision << ")";
}

// The column as GDAL's reader of table files shows it: character, memo and
// logical columns as strings (a logical also as a boolean integer), numbers
// as integers without decimals and reals with them, dates as dates two
// wider than stored (their separators).
bool SameColumn(const OgrField& shown, const Column& c) {
  if (shown.name != c.name) return false;
  switch (c.type) {
    case 'N':
      return shown.type == (c.decimals > 0 ? "Real" : c.length < 10 ? "Integer" : "Integer64") &&
             shown.width == c.length && shown.precision == c.decimals;
    case 'D': return shown.type == "Date" && shown.width == c.length + 2 && shown.precision == 0;
    case 'L':
      return (shown.type == "String" || shown.type == "Integer(Boolean)") &&
             shown.width == c.length && shown.precision == 0;
    default: return shown.type == "String" && shown.width == c.length && shown.precision == 0;
  }
}

std::vector<OgrField> OgrinfoFields(const std::string& table) {
  const std::string out = OutputOf({kOgrinfo, "-ro", "-so", "-al", table}).value_or("");
  std::vector<OgrField> fields;
  const std::regex line(R"(^(\w+): ([\w()]+) \((\d+)\.(\d+)\)$)");
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line))
      fields.push_back({m[1], m[2], std::stoi(m[3]), std::stoi(m[4])});
  }
  return fields;
}

// Definitions at the edges of what the writer is given: repeat counts of 0
// and 12, a name of 10 characters repeated (its names fill all 11 bytes,
// without a closing NUL, and from occurrence 10 on they repeat), numbers
// with decimals, a memo field, a date with decimals in the dictionary, and
// a type outside NU, DA, MO and LG.
constexpr char kOddDefinitions[] = R"toml(
[system]
key_length = 110

[[database]]
name = "ODD"
record_length = 176

[[database.field]]
name = "NONE"
type = "CH"
length = 5
repeat = "Y"
repeat_count = 0

[[database.field]]
name = "MONTH"
type = "NU"
length = 7
decimals = 2
repeat = "Y"
repeat_count = 12

[[database.field]]
name = "TENLETTERS"
type = "CH"
length = 4
repeat = "Y"
repeat_count = 12

[[database.field]]
name = "RATE"
type = "NU"
length = 12
decimals = 4

[[database.field]]
name = "NOTES"
type = "MO"
length = 10

[[database.field]]
name = "DUE"
type = "DA"
length = 8
decimals = 2

[[database.field]]
name = "CODE"
type = "XY"
length = 9
decimals = 3
)toml";

class IndependentReadersTest : public testing::SystemFileTest {
 protected:
  void SetUp() override {
    SystemFileTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    applib::UseFileSystem(nullptr);
    if (!OutputOf({kPython, "-c", "import dbfread"}))
      GTEST_SKIP() << kPython << " cannot import dbfread: python3-dbfread is not installed "
                   << "(scripts/setup installs it)";
    if (access(kOgrinfo, X_OK) != 0)
      GTEST_SKIP() << kOgrinfo << " is missing: gdal-bin is not installed (scripts/setup installs it)";
  }

  // Builds `system` from `toml`, creates each of its databases and has both
  // readers list the fields of its table.
  void ReadEveryDatabase(const std::string& system, const std::string& toml) {
    sydict::ReadOutcome outcome = sydict::ReadDefinition(toml, system + ".toml");
    ASSERT_TRUE(outcome.system);
    BuildSystem(system + ".SY", toml);
    Dictionary dictionary;
    dictionary.OpenDictionary("", system);
    for (const sydict::DatabaseDefinition& db : outcome.system->databases) {
      SCOPED_TRACE(db.name);
      ASSERT_EQ(dictionary.FindDatabase(db.name), 0);
      WriteDatabase(dictionary, dir_.path() + "/");
      const std::string table = dir_ / (db.name + ".DBF");
      const std::vector<Column> expected = ExpectedColumns(db);
      EXPECT_EQ(DbfreadColumns(table), expected);
      const std::vector<OgrField> shown = OgrinfoFields(table);
      ASSERT_EQ(shown.size(), expected.size()) << ::testing::PrintToString(shown);
      for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(SameColumn(shown[i], expected[i])) << shown[i] << " for " << expected[i];
    }
    dictionary.CloseDictionary();
  }

  platform::testing::ScratchDir dir_;
};

TEST_F(IndependentReadersTest, ListTheFieldsOfEveryDemoDatabase) {
  std::ifstream in(KORVAN_DEMO_DEFINITION, std::ios::binary);
  ReadEveryDatabase("DEMO", std::string{std::istreambuf_iterator<char>(in), {}});
}

TEST_F(IndependentReadersTest, ListTheFieldsOfOddDefinitions) {
  ReadEveryDatabase("ODD", kOddDefinitions);
}

}  // namespace
}  // namespace korvan::dbstruct
