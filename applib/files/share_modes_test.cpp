#include "applib/files/share_modes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::applib {
namespace {

using A = FileAccess;
using M = ShareMode;

class FileShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(dir_.MakeFile("shared.dat"));
    path_ = dir_ / "shared.dat";
  }
  // A handle of its own open file description, as the file table opens it.
  struct Handle {
    platform::FileHandle handle;
    A handle_access;
  };
  Handle Open(A access = A::kReadWrite) {
    platform::Result<platform::FileHandle> h = fs_.Open(path_, {access});
    EXPECT_TRUE(h.ok());
    return {h.ok() ? *h : -1, access};
  }
  int Take(const Handle& h, A access, M mode) {
    return TakeShareLocks(fs_, h.handle, h.handle_access, access, mode);
  }
  void Close(const Handle& h) { EXPECT_TRUE(fs_.Close(h.handle).ok()); }

  platform::FileSystem& fs_ = platform::DefaultFileSystem();
  platform::testing::ScratchDir dir_;
  std::string path_;
};

// A second open against a first one that stays open, as DOS decides it.
TEST_F(FileShareTest, SecondOpenAgainstTheFirst) {
  struct Case {
    A first_access;
    M first_mode;
    A second_access;
    M second_mode;
    bool granted;
  };
  for (const Case& c : {
           Case{A::kRead, M::kDenyNone, A::kRead, M::kDenyNone, true},
           Case{A::kRead, M::kDenyNone, A::kWrite, M::kDenyNone, true},
           Case{A::kReadWrite, M::kDenyNone, A::kReadWrite, M::kDenyNone, true},
           Case{A::kRead, M::kDenyWrite, A::kRead, M::kDenyWrite, true},
           Case{A::kRead, M::kDenyWrite, A::kWrite, M::kDenyNone, false},
           Case{A::kRead, M::kDenyWrite, A::kReadWrite, M::kCompatibility, false},
           Case{A::kReadWrite, M::kDenyNone, A::kRead, M::kDenyWrite, false},
           Case{A::kRead, M::kDenyRead, A::kRead, M::kDenyNone, false},
           Case{A::kRead, M::kDenyRead, A::kWrite, M::kDenyNone, true},
           Case{A::kWrite, M::kDenyRead, A::kWrite, M::kDenyRead, true},
           Case{A::kWrite, M::kDenyNone, A::kRead, M::kDenyRead, true},
           Case{A::kRead, M::kDenyNone, A::kRead, M::kDenyRead, false},
           Case{A::kRead, M::kDenyReadWrite, A::kRead, M::kCompatibility, false},
           Case{A::kRead, M::kCompatibility, A::kRead, M::kDenyReadWrite, false},
           Case{A::kRead, M::kCompatibility, A::kReadWrite, M::kCompatibility, true},
           Case{A::kRead, M::kDenyWrite, A::kRead, M::kCompatibility, true},
       }) {
    Handle first = Open(), second = Open();
    ASSERT_EQ(Take(first, c.first_access, c.first_mode), 0);
    EXPECT_EQ(Take(second, c.second_access, c.second_mode), c.granted ? 0 : EACCES)
        << "first " << int(c.first_access) << "/" << int(c.first_mode) << ", second "
        << int(c.second_access) << "/" << int(c.second_mode);
    Close(first);
    Close(second);
  }
}

TEST_F(FileShareTest, ClosingTheFirstOpenLiftsItsDenial) {
  Handle first = Open();
  ASSERT_EQ(Take(first, A::kReadWrite, M::kDenyReadWrite), 0);
  Handle second = Open();
  EXPECT_EQ(Take(second, A::kRead, M::kDenyNone), EACCES);
  Close(first);
  EXPECT_EQ(Take(second, A::kRead, M::kDenyNone), 0);
  Close(second);
}

TEST_F(FileShareTest, RefusedOpenKeepsNoMarkers) {
  Handle reader = Open();
  ASSERT_EQ(Take(reader, A::kRead, M::kDenyNone), 0);
  Handle exclusive = Open();
  // Refused for the reader; its own "denies" markers must not stay behind.
  ASSERT_EQ(Take(exclusive, A::kReadWrite, M::kDenyReadWrite), EACCES);
  Handle writer = Open();
  EXPECT_EQ(Take(writer, A::kWrite, M::kDenyNone), 0);
  for (const Handle& h : {reader, exclusive, writer}) Close(h);
}

// Without a readable descriptor a marker can only be an exclusive lock.
TEST_F(FileShareTest, WriteOnlyDescriptorsMarkExclusively) {
  Handle first = Open(A::kWrite), second = Open(A::kWrite);
  ASSERT_EQ(Take(first, A::kWrite, M::kDenyNone), 0);
  EXPECT_EQ(Take(second, A::kWrite, M::kDenyNone), EACCES);
  Close(first);
  Close(second);
}

TEST_F(FileShareTest, AnotherProgramsDenialIsHonoured) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Handle h = Open();
    char c = Take(h, A::kReadWrite, M::kDenyWrite) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Handle reader = Open(), writer = Open();
  EXPECT_EQ(Take(reader, A::kRead, M::kDenyNone), 0);
  EXPECT_EQ(Take(writer, A::kWrite, M::kDenyNone), EACCES);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(Take(writer, A::kWrite, M::kDenyNone), 0);
  Close(reader);
  Close(writer);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace korvan::applib
