#include "platform/dos_directory.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_path.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::platform {
namespace {

TEST(DosDirectoryTest, AbsolutePathReadsBelowDriveC) {
  struct Case {
    const char* linux_path;
    const char* dos_path;
  } cases[] = {
      {"/", ""},
      {"/home/user", "home\\user"},
      {"//home//User/", "home\\User"},
  };
  for (const Case& c : cases) {
    PathResult r = ToDosDirectory(c.linux_path);
    ASSERT_TRUE(r.ok()) << c.linux_path << ": " << PathErrorText(r.error);
    EXPECT_EQ(r.path, c.dos_path) << c.linux_path;
  }
}

TEST(DosDirectoryTest, PathsWithoutDosFormAreErrors) {
  EXPECT_EQ(ToDosDirectory("").error, PathError::kEmptyName);
  EXPECT_EQ(ToDosDirectory(std::string_view("/a\0b", 4)).error, PathError::kNulInName);
  EXPECT_EQ(ToDosDirectory("home/user").error, PathError::kNotAbsolute);
  EXPECT_EQ(ToDosDirectory("/odd\\name").error, PathError::kNotRepresentable);
}

TEST(DosDirectoryTest, CurrentDirectoryResolvesBackThroughTheDrive) {
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(dir.MakeDir("Work"));
  ASSERT_TRUE(dir.Enter());
  ASSERT_EQ(chdir("Work"), 0);

  PathResult dos = CurrentDosDirectory();
  ASSERT_TRUE(dos.ok()) << PathErrorText(dos.error);
  EXPECT_EQ(dos.path.find('/'), std::string::npos) << dos.path;
  std::string dos_name = std::string(1, kDosDrive) + ":\\" + dos.path;
  EXPECT_EQ(ResolveDosPath(dos_name).path, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace korvan::platform
