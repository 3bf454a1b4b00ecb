#include "platform/dos_pattern.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace korvan::platform {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

void ExpectMatches(std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases)
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << ", name " << c.name;
}

TEST(DosPattern, StarFillsTheRestOfItsPart) {
  ExpectMatches({
      {"*.SY", "ACCOUNTS.SY", true},
      {"*.SY", "accounts.sy", true},
      {"*.SY", "A.SY", true},
      {"*.SY", "ACCOUNTS.SYS", false},
      {"*.SY", "ACCOUNTS", false},
      {"AC*.SY", "ACCOUNTS.SY", true},
      {"AC*.SY", "AC.SY", true},
      {"AC*.SY", "BACK.SY", false},
      {"AC*X.SY", "ACCOUNTS.SY", true},  // nothing after "*" counts
      {"*.*", "ACCOUNTS.SY", true},
      {"*.*", "README", true},
      {"*.S*", "X.SYS", true},
      {"*.S*", "X.DBF", false},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
  });
}

TEST(DosPattern, NoDotMeansNoExtension) {
  ExpectMatches({
      {"*", "README", true},
      {"*", "ACCOUNTS.SY", false},
      {"????????", "ABCDEFGH", true},
      {"????????", "A.B", false},
  });
}

TEST(DosPattern, QuestionMarkIsOneCharacterOrNoneAtThePartsEnd) {
  ExpectMatches({
      {"A?C.*", "ABC.DBF", true},
      {"A?C.*", "AXC", true},
      {"A?C.*", "AC.DBF", false},
      {"A?C.*", "ABBC.DBF", false},
      {"AB??.DBF", "AB.DBF", true},
      {"AB??.DBF", "ABCD.DBF", true},
      {"AB??.DBF", "ABCDE.DBF", false},
      {"X.D??", "X.D", true},
      {"X.D??", "X.DB", true},
      {"X.D??", "X.DBT", true},
      {"X.D??", "X.T", false},
      {"????????.???", "A", true},
      {"?????????.???", "ABCDEFGH.X", true},   // a "?" past the width matches nothing
      {"ABCDEFGHI?.X", "ABCDEFGH.X", false},  // so does no other character
  });
}

TEST(DosPattern, WildcardsSeeOnlyNamesDosCouldHold) {
  ExpectMatches({
      {"*.*", ".profile", false},
      {"*.*", "LONGFILENAME.SY", false},
      {"*.*", "DATA.SYSTEM", false},
      {"*.*", "A.B.C", false},
      {"*.*", "MY FILE.SY", false},
      {"*.*", "A+B.SY", false},
      {"*.*", "X.", false},
      {"*.*", "$TMP~1.{X}", true},
  });
}

TEST(DosPattern, NamesWithoutWildcardsMatchAsSpelledIgnoringCase) {
  ExpectMatches({
      {"ACCOUNTS.SY", "accounts.sy", true},
      {"Accounts.Sy", "ACCOUNTS.SY", true},
      {"ACCOUNTS.SY", "ACCOUNTS.SYS", false},
      {".PROFILE", ".profile", true},
      {"LONGFILENAME.SY", "longfilename.sy", true},
  });
}

// A current directory holding
//   accounts.sy  Budget.SY  zeta.sy  notes.txt  README  .hidden.sy  verylongname.sy
//   dir.sy/ (a directory)  link.sy -> notes.txt  dangling.sy -> missing
//   Data/order.dbf  Data/ORDER2.DBF
class FindDosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    for (const char* f : {"accounts.sy", "Budget.SY", "zeta.sy", "notes.txt", "README",
                          ".hidden.sy", "verylongname.sy"})
      ASSERT_TRUE(dir_.MakeFile(f)) << f;
    ASSERT_TRUE(dir_.MakeDir("dir.sy"));
    ASSERT_EQ(symlink("notes.txt", (dir_ / "link.sy").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir_ / "dangling.sy").c_str()), 0);
    ASSERT_TRUE(dir_.MakeDir("Data"));
    ASSERT_TRUE(dir_.MakeFile("Data/order.dbf"));
    ASSERT_TRUE(dir_.MakeFile("Data/ORDER2.DBF"));
    ASSERT_TRUE(dir_.Enter());
  }

  testing::ScratchDir dir_;
};

TEST_F(FindDosFilesTest, OrdinaryFilesInCaseInsensitiveNameOrder) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  for (const Case& c : {
           Case{"*.SY", {"accounts.sy", "Budget.SY", "link.sy", "zeta.sy"}},
           Case{"*.*", {"accounts.sy", "Budget.SY", "link.sy", "notes.txt", "README",
                        "zeta.sy"}},
           Case{"*", {"README"}},
           Case{"B*.sy", {"Budget.SY"}},
           Case{"DIR.SY", {}},
           Case{"DANGLING.SY", {}},
           Case{".HIDDEN.SY", {".hidden.sy"}},
           Case{"VERYLONGNAME.SY", {"verylongname.sy"}},
           Case{"DATA\\*.DBF", {"order.dbf", "ORDER2.DBF"}},
           Case{"data/ORDER?.dbf", {"order.dbf", "ORDER2.DBF"}},
           Case{"C:*.TXT", {"notes.txt"}},
           Case{"DATA\\", {}},
       }) {
    DosMatches m = FindDosFiles(c.pattern);
    ASSERT_TRUE(m.ok()) << c.pattern << ": " << PathErrorText(m.error);
    EXPECT_EQ(m.names, c.names) << c.pattern;
  }
}

TEST_F(FindDosFilesTest, AbsolutePatternWithDrive) {
  // The scratch directory as a DOS path from the root of drive C.
  std::string pattern = "C:" + dir_.path() + "\\DATA\\ORDER2.*";
  for (char& c : pattern)
    if (c == '/') c = '\\';
  DosMatches m = FindDosFiles(pattern);
  ASSERT_TRUE(m.ok()) << PathErrorText(m.error);
  EXPECT_EQ(m.names, std::vector<std::string>{"ORDER2.DBF"});
}

TEST_F(FindDosFilesTest, DirectoriesThatCannotBeSearched) {
  struct Case {
    const char* pattern;
    PathError error;
  };
  for (const Case& c : {
           Case{"MISSING\\*.SY", PathError::kNotFound},
           Case{"NOTES.TXT\\*.SY", PathError::kNotFound},
           Case{"D*\\*.DBF", PathError::kNotFound},
           Case{"", PathError::kEmptyName},
       }) {
    DosMatches m = FindDosFiles(c.pattern);
    EXPECT_EQ(m.error, c.error) << c.pattern;
    EXPECT_TRUE(m.names.empty()) << c.pattern;
  }
  EXPECT_EQ(FindDosFiles(std::string_view("A\0B", 3)).error, PathError::kNulInName);
}

}  // namespace
}  // namespace korvan::platform
