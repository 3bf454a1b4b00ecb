#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace korvan::platform {
namespace {

// A sealed memory file keeps its size whatever a holder of a descriptor
// tries, so a mapping of it never faults; an unsealed one is told apart.
TEST(SharedMemoryTest, SealedFileKeepsItsSizeAndMappingsShareIt) {
  Result<UniqueFd> file = CreateSealedMemoryFile("sealed", 4096);
  ASSERT_TRUE(file.ok()) << file.message();
  EXPECT_TRUE(CheckSealedMemoryFile(file->get(), 4096).ok());
  EXPECT_FALSE(CheckSealedMemoryFile(file->get(), 4097).ok());
  for (off_t size : {off_t(0), off_t(100), off_t(8192)}) {
    EXPECT_NE(::ftruncate(file->get(), size), 0) << size;
    EXPECT_EQ(errno, EPERM) << size;
  }
  EXPECT_NE(::fcntl(file->get(), F_ADD_SEALS, F_SEAL_WRITE), 0) << "no seal can be added";

  Result<SharedMapping> one = SharedMapping::Map(file->get(), 4096);
  Result<SharedMapping> two = SharedMapping::Map(file->get(), 4096);
  ASSERT_TRUE(one.ok() && two.ok());
  static_cast<char*>(one->data())[4095] = 'z';
  EXPECT_EQ(static_cast<char*>(two->data())[4095], 'z');

  UniqueFd plain(::memfd_create("plain", MFD_CLOEXEC));
  ASSERT_EQ(::ftruncate(plain.get(), 4096), 0);
  EXPECT_FALSE(CheckSealedMemoryFile(plain.get(), 4096).ok());
  UniqueFd pipe_end;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pipe_end.reset(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(CheckSealedMemoryFile(pipe_end.get(), 4096).ok());
}

}  // namespace
}  // namespace korvan::platform
