#include "index/dos_file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "index/engine.h"
#include "index/memory_file_api.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::index {
namespace {

using platform::testing::ScratchDir;

// Opens `name` through `files` and expects it to hold "abc".
void ExpectAbc(FileApi& files, const char* name) {
  const int h = files.Open(name, false, false);
  ASSERT_GE(h, 0) << name;
  char buf[4] = {};
  EXPECT_EQ(files.ReadAt(h, 0, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  files.Close(h);
}

TEST(DosFileApiTest, OpensExistingFilesWhateverTheCaseAndCreatesAsSpelled) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok() && dir.Enter());
  ASSERT_TRUE(dir.MakeDir("Data"));
  { std::ofstream(dir / "accounts.sy") << "abc"; }

  PosixFileApi posix;
  DosFileApi files(posix);
  ExpectAbc(files, "ACCOUNTS.SY");
  EXPECT_LT(files.Open("MISSING.SY", false, false), 0);
  EXPECT_LT(files.Open("", true, false), 0);

  const int h = files.Open("C:DATA\\NEW.KYS", true, false);
  ASSERT_GE(h, 0);
  files.Close(h);
  EXPECT_EQ(access((dir / "Data/NEW.KYS").c_str(), F_OK), 0);
}

// The names are looked up in the file system given, and the wrapped layer
// opens what they resolve to: here files in memory, named as in an
// in-memory directory tree.
TEST(DosFileApiTest, ResolvesNamesOverFilesInMemory) {
  platform::testing::MemFileSystem names;
  names.MakeDirectory("/Data");
  names.WriteFile("/Data/accounts.sy", "");
  MemoryFileApi memory;
  memory.file("/Data/accounts.sy") = {'a', 'b', 'c'};
  DosFileApi files(memory, names);
  ExpectAbc(files, "\\DATA\\ACCOUNTS.SY");

  const int h = files.Open("C:\\data\\NEW.KYS", true, false);
  ASSERT_GE(h, 0);
  files.Close(h);
  EXPECT_TRUE(memory.exists("/Data/NEW.KYS")) << "the program's spelling in the resolved directory";
  EXPECT_LT(files.Open("", true, false), 0);
  EXPECT_EQ(memory.open_handles(), 0);
}

// The engine finds the index files that requests name through the DOS names.
TEST(DosFileApiTest, EngineRequestsUseDosNames) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok() && dir.Enter());
  ASSERT_TRUE(dir.MakeDir("sub"));
  PosixFileApi posix;
  DosFileApi files(posix);
  Engine engine(files, {});
  RequestBlock b;
  auto call = [&](const char* name, int function) {
    std::memset(b.file_name, 0, sizeof b.file_name);
    std::memcpy(b.file_name, name, std::strlen(name));
    b.function = int16_t(function);
    engine.Dispatch(b);
    return b.error;
  };
  b.key_length = 4;
  b.duplicate_flag = 'U';
  EXPECT_EQ(call("SUB\\orders.kys", kCreate), kOk);
  EXPECT_EQ(access((dir / "sub/orders.kys").c_str(), F_OK), 0);
  b.channel = 0;
  EXPECT_EQ(call("sub/ORDERS.KYS", kOpen), kOk);
  EXPECT_EQ(call("", kClose), kOk);
  b.channel = 0;
  EXPECT_EQ(call("NOSUCH.KYS", kOpen), kCannotOpen);

  // Only a regular file is an index file: a FIFO named like one is refused
  // at once (24), not read (the read fails, or waits for a writer).
  ASSERT_EQ(mkfifo((dir / "pipe.kys").c_str(), 0600), 0);
  b.channel = 0;
  EXPECT_EQ(call("PIPE.KYS", kOpen), kCannotOpen);
  b.key_length = 4;
  EXPECT_EQ(call("PIPE.KYS", kCreate), kCannotCreate);
  b.channel = 0;
  EXPECT_EQ(call("SUB", kOpen), kCannotOpen);
  EXPECT_LT(files.Open("/dev/null", false, false), 0);
}

}  // namespace
}  // namespace korvan::index
