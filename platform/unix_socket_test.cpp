#include "platform/unix_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/shared_memory.h"

namespace korvan::platform {
namespace {

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    a.reset(fds[0]);
    b.reset(fds[1]);
  }
  UniqueFd a, b;
};

TEST(DescriptorPassingTest, TheDescriptorArrivesWithItsMessage) {
  Pair pair;
  Result<UniqueFd> file = CreateSealedMemoryFile("passed", 4096);
  ASSERT_TRUE(file.ok()) << file.message();
  ASSERT_TRUE(SendWithDescriptors(pair.a.get(), "hello", 5, {{file->get()}}).ok());
  char text[3];
  Result<ReceivedMessage> got = ReceiveWithDescriptor(pair.b.get(), text, sizeof text);
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(got->size, 5u) << "the whole length, beyond the room given";
  EXPECT_EQ(std::string(text, 3), "hel");
  ASSERT_TRUE(got->fd.valid());
  struct stat sent, received;
  ASSERT_EQ(::fstat(file->get(), &sent), 0);
  ASSERT_EQ(::fstat(got->fd.get(), &received), 0);
  EXPECT_EQ(sent.st_ino, received.st_ino);
  EXPECT_EQ(::fcntl(got->fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  ASSERT_EQ(::send(pair.a.get(), "x", 1, 0), 1);
  got = ReceiveWithDescriptor(pair.b.get(), text, sizeof text);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size, 1u);
  EXPECT_FALSE(got->fd.valid());

  pair.a.reset();
  got = ReceiveWithDescriptor(pair.b.get(), text, sizeof text);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size, 0u) << "end of file";
}

// A message with more descriptors than one fails, and leaves none of them
// open in the receiver.
TEST(DescriptorPassingTest, MoreThanOneDescriptorFailsAndClosesThemAll) {
  Pair pair;
  const int passed[3] = {0, 1, 2};
  ASSERT_TRUE(SendWithDescriptors(pair.a.get(), "x", 1, passed).ok());

  const size_t before = OpenDescriptors();
  char text[4];
  EXPECT_FALSE(ReceiveWithDescriptor(pair.b.get(), text, sizeof text).ok());
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace korvan::platform
