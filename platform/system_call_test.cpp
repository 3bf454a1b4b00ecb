// Interrupted and short system calls go on to the end; real failures stop.
#include "platform/system_call.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace korvan::platform {
namespace {

TEST(SystemCallTest, RetriesOnlyInterruptions) {
  int calls = 0;
  auto interrupted_twice = [&] {
    ++calls;
    errno = calls <= 2 ? EINTR : 0;
    return calls <= 2 ? -1 : 7;
  };
  EXPECT_EQ(RetryOnInterrupt(interrupted_twice), 7);
  EXPECT_EQ(calls, 3);

  calls = 0;
  auto refused = [&] {
    ++calls;
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(RetryOnInterrupt(refused), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(calls, 1);
}

TEST(SystemCallTest, WritesAtAnOffsetAndAtThePosition) {
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/f";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAll(fd, "abcdef", 6));
  ASSERT_TRUE(WriteAll(fd, "XY", 2, 2));
  ASSERT_TRUE(WriteAll(fd, "gh", 2));  // the position is past "abcdef"
  char back[9] = {};
  ASSERT_EQ(::pread(fd, back, 8, 0), 8);
  EXPECT_STREQ(back, "abXYefgh");
  ::close(fd);
}

TEST(SystemCallTest, FailuresKeepTheirErrno) {
  EXPECT_FALSE(WriteAll(-1, "x", 1));
  EXPECT_EQ(errno, EBADF);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(WriteAll(full, "x", 1));
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);
}

void Tick(int) {}

// A pipe written while a timer interrupts the writer every millisecond (a
// handler without SA_RESTART): writes come back short or interrupted, and
// every byte still arrives once, in order.
TEST(SystemCallTest, InterruptedWritesGoOnWhereTheyStopped) {
  struct sigaction tick = {}, before = {};
  tick.sa_handler = Tick;
  ASSERT_EQ(sigaction(SIGALRM, &tick, &before), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);

  std::vector<char> sent(8 << 20);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 131 + i / 4093);
  std::vector<char> received;
  std::thread reader([&] {
    char buffer[1000];
    ssize_t n;
    while ((n = RetryOnInterrupt([&] { return ::read(pipe_fds[0], buffer, sizeof buffer); })) > 0)
      received.insert(received.end(), buffer, buffer + n);
  });
  itimerval every_ms = {{0, 1000}, {0, 1000}}, off = {};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
  const bool wrote = WriteAll(pipe_fds[1], sent.data(), sent.size());
  setitimer(ITIMER_REAL, &off, nullptr);
  ::close(pipe_fds[1]);
  reader.join();
  ::close(pipe_fds[0]);
  sigaction(SIGALRM, &before, nullptr);

  EXPECT_TRUE(wrote);
  EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace korvan::platform
