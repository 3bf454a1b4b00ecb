#include "platform/dos_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace korvan::platform {
namespace {

struct Case {
  const char* dos_name;
  const char* expected;
};

// A current directory holding:
//   accounts.sy   Data/order.dbf   Data/Sub/   variants/{TABLE.KYS,Table.kys,table.kys}
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(dir_.MakeFile("accounts.sy"));
    ASSERT_TRUE(dir_.MakeDir("Data"));
    ASSERT_TRUE(dir_.MakeFile("Data/order.dbf"));
    ASSERT_TRUE(dir_.MakeDir("Data/Sub"));
    ASSERT_TRUE(dir_.MakeDir("variants"));
    for (const char* name : {"TABLE.KYS", "Table.kys", "table.kys"})
      ASSERT_TRUE(dir_.MakeFile(std::string("variants/") + name));
    ASSERT_TRUE(dir_.Enter());
  }

  static void ExpectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      PathResult r = ResolveDosPath(c.dos_name);
      ASSERT_TRUE(r.ok()) << c.dos_name << ": " << PathErrorText(r.error);
      EXPECT_EQ(r.path, c.expected) << c.dos_name;
    }
  }

  testing::ScratchDir dir_;
};

TEST_F(DosPathTest, ExistingComponentsMatchIgnoringCase) {
  ExpectAll({
      {"ACCOUNTS.SY", "accounts.sy"},
      {"accounts.sy", "accounts.sy"},
      {"DATA\\ORDER.DBF", "Data/order.dbf"},
      {"data/Order.Dbf", "Data/order.dbf"},
      {"Data\\\\ORDER.DBF", "Data/order.dbf"},
      {"DATA\\SUB\\", "Data/Sub/"},
      {".\\DATA\\SUB\\..\\ORDER.DBF", "./Data/Sub/../order.dbf"},
  });
}

TEST_F(DosPathTest, CaseVariantsPreferExactSpellingElseLowestName) {
  ExpectAll({
      {"VARIANTS\\TABLE.KYS", "variants/TABLE.KYS"},
      {"VARIANTS\\Table.kys", "variants/Table.kys"},
      {"VARIANTS\\table.kys", "variants/table.kys"},
      {"VARIANTS\\tABLE.kYS", "variants/TABLE.KYS"},
  });
}

TEST_F(DosPathTest, MissingComponentsKeepTheProgramsSpelling) {
  ExpectAll({
      {"DATA\\NEW.DBF", "Data/NEW.DBF"},
      {"DATA\\NEWDIR\\SUB\\X.DBF", "Data/NEWDIR/SUB/X.DBF"},
      {"ACCOUNTS.SY\\X", "accounts.sy/X"},
  });
}

TEST_F(DosPathTest, CreatedFileCarriesProgramSpellingAndIsFoundAgain) {
  PathResult created = ResolveDosPath("DATA\\New.Dbf");
  ASSERT_TRUE(created.ok());
  int fd = open(created.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << created.path;
  close(fd);

  EXPECT_TRUE(std::filesystem::exists(dir_ / "Data/New.Dbf"));
  EXPECT_EQ(ResolveDosPath("data\\NEW.DBF").path, "Data/New.Dbf");
}

TEST_F(DosPathTest, DrivePrefixStandsForTheRoot) {
  // The scratch directory spelled the DOS way: upper case, backslashes.
  std::string dos_dir = dir_.path();
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
  std::transform(dos_dir.begin(), dos_dir.end(), dos_dir.begin(), ::toupper);
  std::string want = dir_.path() + "/Data/order.dbf";
  for (std::string prefix : {"C:", "c:", "D:", ""}) {
    std::string dos_name = prefix + dos_dir + "\\DATA\\ORDER.DBF";
    EXPECT_EQ(ResolveDosPath(dos_name).path, want) << dos_name;
  }
  ExpectAll({
      {"C:\\", "/"},
      {"\\", "/"},
      {"/", "/"},
      // Without a separator the name is relative to the drive's current
      // directory, which is the current directory.
      {"C:", "."},
      {"C:DATA\\ORDER.DBF", "Data/order.dbf"},
  });
}

TEST_F(DosPathTest, EmptyNameAndZeroByteAreErrors) {
  EXPECT_EQ(ResolveDosPath("").error, PathError::kEmptyName);
  EXPECT_EQ(ResolveDosPath(std::string_view("ACCOUNTS.SY\0X", 13)).error,
            PathError::kNulInName);
}

}  // namespace
}  // namespace korvan::platform
