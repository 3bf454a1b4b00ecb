#include "host/dos_file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "index/engine.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::host {
namespace {

using platform::testing::ScratchDir;

TEST(DosFileApiTest, OpensExistingFilesWhateverTheCaseAndCreatesAsSpelled) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok() && dir.Enter());
  ASSERT_TRUE(dir.MakeDir("Data"));
  { std::ofstream(dir / "accounts.sy") << "abc"; }

  DosFileApi files;
  int h = files.Open("ACCOUNTS.SY", false, false);
  ASSERT_GE(h, 0);
  char buf[4] = {};
  EXPECT_EQ(files.ReadAt(h, 0, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  files.Close(h);

  EXPECT_LT(files.Open("MISSING.SY", false, false), 0);
  EXPECT_LT(files.Open("", true, false), 0);

  h = files.Open("C:DATA\\NEW.KYS", true, false);
  ASSERT_GE(h, 0);
  files.Close(h);
  EXPECT_EQ(access((dir / "Data/NEW.KYS").c_str(), F_OK), 0);
}

// The engine finds the index files that requests name through the DOS names.
TEST(DosFileApiTest, EngineRequestsUseDosNames) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok() && dir.Enter());
  ASSERT_TRUE(dir.MakeDir("sub"));
  DosFileApi files;
  index::Engine engine(files, {});
  index::RequestBlock b;
  auto call = [&](const char* name, int function) {
    std::memset(b.file_name, 0, sizeof b.file_name);
    std::memcpy(b.file_name, name, std::strlen(name));
    b.function = int16_t(function);
    engine.Dispatch(b);
    return b.error;
  };
  b.key_length = 4;
  b.duplicate_flag = 'U';
  EXPECT_EQ(call("SUB\\orders.kys", index::kCreate), index::kOk);
  EXPECT_EQ(access((dir / "sub/orders.kys").c_str(), F_OK), 0);
  b.channel = 0;
  EXPECT_EQ(call("sub/ORDERS.KYS", index::kOpen), index::kOk);
  EXPECT_EQ(call("", index::kClose), index::kOk);
  b.channel = 0;
  EXPECT_EQ(call("NOSUCH.KYS", index::kOpen), index::kCannotOpen);

  // Only a regular file is an index file: a FIFO named like one is refused
  // at once (24), not read (the read fails, or waits for a writer).
  ASSERT_EQ(mkfifo((dir / "pipe.kys").c_str(), 0600), 0);
  b.channel = 0;
  EXPECT_EQ(call("PIPE.KYS", index::kOpen), index::kCannotOpen);
  b.key_length = 4;
  EXPECT_EQ(call("PIPE.KYS", index::kCreate), index::kCannotCreate);
  b.channel = 0;
  EXPECT_EQ(call("SUB", index::kOpen), index::kCannotOpen);
  EXPECT_LT(files.Open("/dev/null", false, false), 0);
}

}  // namespace
}  // namespace korvan::host
