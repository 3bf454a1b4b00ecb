#include "platform/program_lookup.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace korvan::platform {
namespace {

struct Case {
  std::string name;
  std::string search_list;
  std::string expected;  // "" when nothing may be found
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    PathResult r = FindProgram(c.name, c.search_list);
    if (c.expected.empty()) {
      EXPECT_FALSE(r.ok()) << c.name << " found " << r.path;
    } else {
      EXPECT_TRUE(r.ok()) << c.name << ": " << PathErrorText(r.error);
      EXPECT_EQ(r.path, c.expected) << c.name << " with list " << c.search_list;
    }
  }
}

class ProgramLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  void Executables(std::initializer_list<const char*> names) {
    for (const char* n : names) ASSERT_TRUE(dir_.MakeExecutable(n)) << n;
  }

  testing::ScratchDir dir_;
};

TEST_F(ProgramLookupTest, CandidatesInTheCurrentDirectory) {
  Executables({"xconfg", "Setup.EXE", "tool.com", "readme.bat", "order1.com",
               "order1.exe", "order2", "order2.com", "run", "run.exe"});
  ASSERT_TRUE(dir_.MakeDir("Bin"));
  Executables({"Bin/Tool.exe"});
  ASSERT_TRUE(dir_.Enter());
  ExpectAll({
      // Linux executables answer to the DOS name, with or without extension.
      {"XCONFG", "", "./xconfg"},
      {"XCONFG.EXE", "", "./xconfg"},
      {"xconfg.com", "", "./xconfg"},
      {"SETUP", "", "./Setup.EXE"},
      {"TOOL", "", "./tool.com"},
      {"BIN\\TOOL", "", "Bin/Tool.exe"},
      // Any other extension is tried only as given.
      {"README.BAT", "", "./readme.bat"},
      {"README", "", ""},
      {"XCONFG.BAT", "", ""},
      // Order: as given, .COM, .EXE; an extension as given before none.
      {"ORDER1", "", "./order1.com"},
      {"ORDER2", "", "./order2"},
      {"RUN", "", "./run"},
      {"RUN.EXE", "", "./run.exe"},
  });
}

TEST_F(ProgramLookupTest, OnlyExecutableRegularFilesCount) {
  ASSERT_TRUE(dir_.MakeFile("notes", 0644));
  ASSERT_TRUE(dir_.MakeDir("prog"));
  Executables({"notes.exe", "prog.com"});
  ASSERT_TRUE(dir_.MakeFile("plain.exe", 0644));
  ASSERT_TRUE(dir_.Enter());
  ExpectAll({
      {"NOTES", "", "./notes.exe"},
      {"PROG", "", "./prog.com"},
      {"PLAIN", "", ""},
  });
}

// Why nothing was found: a name that only a file which may not be executed
// (or a directory) answers to is told apart from one that nothing answers to.
TEST_F(ProgramLookupTest, AFileThatMayNotBeExecutedIsToldApart) {
  ASSERT_TRUE(dir_.MakeFile("plain.exe", 0644));
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_TRUE(dir_.MakeDir("bin"));
  ASSERT_TRUE(dir_.MakeFile("bin/listed", 0644));
  ASSERT_TRUE(dir_.Enter());
  const std::string bin = dir_ / "bin";
  for (const auto& [name, error] : std::vector<std::pair<std::string, PathError>>{
           {"PLAIN", PathError::kNotExecutable},
           {"FOLDER", PathError::kNotExecutable},
           {"LISTED", PathError::kNotExecutable},
           {"NOSUCH", PathError::kNotFound},
       }) {
    EXPECT_EQ(FindProgram(name, bin).error, error) << name;
  }
}

TEST_F(ProgramLookupTest, SearchListIsTriedInOrderAfterTheCurrentDirectory) {
  for (const char* d : {"cwd", "p1", "p2", "p2/Sub"}) ASSERT_TRUE(dir_.MakeDir(d));
  Executables({"cwd/here", "p1/here", "p1/dup.exe", "p2/dup", "p2/other",
               "p2/Sub/deep"});
  ASSERT_TRUE(dir_.MakeFile("p1/other", 0644));
  ASSERT_TRUE(dir_.Enter());
  ASSERT_EQ(chdir("cwd"), 0);

  std::string p1 = dir_ / "p1";
  std::string p2 = dir_ / "p2";
  std::string dos_p2 = "C:" + p2;
  std::replace(dos_p2.begin(), dos_p2.end(), '/', '\\');
  ExpectAll({
      {"HERE", p1, "./here"},
      {"OTHER", p1 + ":" + p2, p2 + "/other"},
      // Each directory is tried with every candidate before the next one.
      {"DUP", p1 + ":" + p2, p1 + "/dup.exe"},
      {"DUP", p2 + ";" + p1, p2 + "/dup"},
      {"DUP", "::" + p2 + ";;", p2 + "/dup"},
      {"OTHER", dos_p2 + ";" + p1, p2 + "/other"},
      {"OTHER", p1 + ":" + dos_p2, p2 + "/other"},
      {"../p2/OTHER", "", "../p2/other"},
      // A relative name with a directory part is looked for below each entry.
      {"SUB\\DEEP", p2, p2 + "/Sub/deep"},
      // A rooted name or one with a drive prefix is never searched for.
      {"\\DUP", p2, ""},
      {"/DUP", p2, ""},
      {"C:DUP", p2, ""},
      {"C:\\DUP", p2, ""},
      {"NOWHERE", p1 + ":" + p2, ""},
  });
}

TEST_F(ProgramLookupTest, DefaultSearchListIsPathVariable) {
  ASSERT_TRUE(dir_.MakeDir("bin"));
  Executables({"bin/Probe"});
  ASSERT_TRUE(dir_.MakeDir("empty"));
  ASSERT_TRUE(dir_.Enter());
  ASSERT_EQ(chdir("empty"), 0);

  const char* old = std::getenv("PATH");
  std::optional<std::string> saved;
  if (old != nullptr) saved = old;
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  PathResult r = FindProgram("PROBE.EXE");
  if (saved) setenv("PATH", saved->c_str(), 1); else unsetenv("PATH");

  ASSERT_TRUE(r.ok()) << PathErrorText(r.error);
  EXPECT_EQ(r.path, dir_ / "bin/Probe");
}

TEST_F(ProgramLookupTest, EmptyNameAndZeroByteAreErrors) {
  EXPECT_EQ(FindProgram("", "").error, PathError::kEmptyName);
  EXPECT_EQ(FindProgram(std::string_view("A\0B", 3), "").error, PathError::kNulInName);
}

}  // namespace
}  // namespace korvan::platform
