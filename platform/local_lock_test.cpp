#include "platform/local_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvan::platform {
namespace {

using Clock = WaitLimit::Clock;
using Mode = LocalLock::Mode;
using Outcome = LocalLock::Outcome;
using namespace std::chrono_literals;

// Far longer than any hand-over here: only a lock that never comes runs
// into it.
constexpr auto kGenerous = 10s;

WaitLimit Within(Clock::duration d) { return {Clock::now() + d}; }

bool NameExists(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// A lock name of this test's own, gone again at the end.
class LocalLockTest : public ::testing::Test {
 protected:
  void TearDown() override { shm_unlink(("/" + name_).c_str()); }
  std::unique_ptr<LocalLock> Join() {
    std::unique_ptr<LocalLock> lock = LocalLock::Join(name_);
    EXPECT_NE(lock, nullptr);
    return lock;
  }

  const std::string name_ = "korvan-test-" + std::to_string(getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(LocalLockTest, ExclusiveExcludesEveryoneAndSharedOnlyExclusive) {
  auto a = Join(), b = Join(), c = Join();
  ASSERT_EQ(a->Acquire(Mode::kExclusive, {}), Outcome::kTaken);
  EXPECT_EQ(b->Acquire(Mode::kShared, Within(20ms)), Outcome::kOver);
  EXPECT_EQ(b->Acquire(Mode::kExclusive, Within(20ms)), Outcome::kOver);
  a->Release();
  ASSERT_EQ(b->Acquire(Mode::kShared, Within(kGenerous)), Outcome::kTaken);
  ASSERT_EQ(c->Acquire(Mode::kShared, Within(kGenerous)), Outcome::kTaken) << "shared with b";
  EXPECT_EQ(a->Acquire(Mode::kExclusive, Within(20ms)), Outcome::kOver);
  b->Release();
  EXPECT_EQ(a->Acquire(Mode::kExclusive, Within(20ms)), Outcome::kOver) << "c still holds it";
  c->Release();
  EXPECT_EQ(a->Acquire(Mode::kExclusive, Within(kGenerous)), Outcome::kTaken);
}

TEST_F(LocalLockTest, AWaitEndsAtItsDeadlineOrWhenItsQuestionSaysSo) {
  auto holder = Join(), waiter = Join();
  ASSERT_EQ(holder->Acquire(Mode::kExclusive, {}), Outcome::kTaken);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(waiter->Acquire(Mode::kExclusive, Within(100ms)), Outcome::kOver);
  EXPECT_GE(Clock::now() - start, 100ms);

  int asked = 0;
  const std::function<bool()> ends = [&] { return ++asked == 3; };
  EXPECT_EQ(waiter->Acquire(Mode::kShared, {.ends = &ends}), Outcome::kOver);
  EXPECT_EQ(asked, 3);

  holder->Release();
  EXPECT_EQ(waiter->Acquire(Mode::kExclusive, Within(0ms)), Outcome::kTaken)
      << "a wait that gave up left nothing in the queue";
}

// A waiter for the exclusive lock gets it while others keep taking it,
// shared or exclusive, one after the other without a pause: each request
// behind it in the queue waits its turn.
TEST_F(LocalLockTest, NoWaiterStarvesWhileOthersKeepTakingTheLock) {
  for (Mode others : {Mode::kShared, Mode::kExclusive}) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> hammers;
    for (int i = 0; i < 4; ++i) {
      hammers.emplace_back([&, lock = std::shared_ptr<LocalLock>(Join())] {
        while (!stop.load())
          if (lock->Acquire(others, Within(kGenerous)) == Outcome::kTaken) lock->Release();
      });
    }
    auto waiter = Join();
    std::this_thread::sleep_for(20ms);
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(waiter->Acquire(Mode::kExclusive, Within(kGenerous)), Outcome::kTaken)
          << "round " << round;
      waiter->Release();
    }
    stop = true;
    for (std::thread& t : hammers) t.join();
  }
}

// A child process that joins the lock, takes it (or its guard), says so on a
// pipe and waits to be killed.
pid_t HolderProcess(const std::string& name, bool guard_only) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    std::unique_ptr<LocalLock> lock = LocalLock::Join(name);
    if (!lock) _exit(1);
    if (guard_only)
      lock->HoldGuardForTest();
    else if (lock->Acquire(Mode::kExclusive, {}) != Outcome::kTaken)
      _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  const bool ok = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return ok ? pid : -1;
}

// Whether `pid` has died (a zombie not reaped yet counts).
bool Gone(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return true;
  char state = 0;
  const bool read = fscanf(f, "%*d (%*[^)]) %c", &state) == 1;
  fclose(f);
  return !read || state == 'Z' || state == 'X';
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A member killed while it holds the lock, or while it is inside the lock's
// bookkeeping, is cleared by the next to wait: the others go on.
TEST_F(LocalLockTest, AMemberKilledHoldingTheLockOrItsGuardIsCleared) {
  auto me = Join();
  for (bool guard_only : {false, true}) {
    SCOPED_TRACE(guard_only ? "killed holding the guard" : "killed holding the lock");
    const pid_t holder = HolderProcess(name_, guard_only);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(me->Acquire(Mode::kExclusive, Within(30ms)), Outcome::kOver);
    Kill(holder);
    ASSERT_EQ(me->Acquire(Mode::kExclusive, Within(kGenerous)), Outcome::kTaken);
    me->Release();
  }
}

// Members are killed at random moments while they take and let go of the
// lock as fast as they can; the lock always comes to the survivors, and no
// two live members hold it exclusively at once.
TEST_F(LocalLockTest, MembersKilledAtRandomMomentsLeaveTheLockUsable) {
  struct Board {
    std::atomic<pid_t> holder;
  };
  void* memory = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Board* board = new (memory) Board{};
  auto start_member = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      std::unique_ptr<LocalLock> lock = LocalLock::Join(name_);
      if (!lock) _exit(1);
      for (;;) {
        if (lock->Acquire(Mode::kExclusive, {}) != Outcome::kTaken) _exit(1);
        const pid_t before = board->holder.exchange(getpid());
        if (before != 0 && !Gone(before)) _exit(2);  // another live holder
        board->holder.store(0);
        lock->Release();
      }
    }
    return pid;
  };
  std::vector<pid_t> members;
  for (int i = 0; i < 4; ++i) members.push_back(start_member());
  auto me = Join();
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 3000));
    const size_t victim = rng() % members.size();
    Kill(members[victim]);
    ASSERT_EQ(me->Acquire(Mode::kExclusive, Within(kGenerous)), Outcome::kTaken) << round;
    const pid_t before = board->holder.exchange(0);
    EXPECT_TRUE(before == 0 || Gone(before)) << "held by " << before << " too";
    me->Release();
    members[victim] = start_member();
  }
  for (pid_t pid : members) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "a member ended by itself: " << status;
    Kill(pid);
  }
  munmap(memory, sizeof(Board));
}

TEST_F(LocalLockTest, TheLastMemberToLeaveRemovesTheName) {
  auto a = Join();
  {
    auto b = Join();
    ASSERT_EQ(b->Acquire(Mode::kShared, {}), Outcome::kTaken);
  }  // b leaves while it holds the lock: it is let go
  EXPECT_TRUE(NameExists(name_));
  EXPECT_EQ(a->Acquire(Mode::kExclusive, Within(kGenerous)), Outcome::kTaken);
  a.reset();
  EXPECT_FALSE(NameExists(name_));
  EXPECT_NE(Join(), nullptr) << "made anew";
}

// A member is alone while no other is joined; one killed counts until the
// next member joins and counts again, never fewer than are joined.
TEST_F(LocalLockTest, AMemberIsAloneOnlyWhileNoOtherIsJoined) {
  auto a = Join();
  EXPECT_TRUE(a->Alone());
  {
    auto b = Join();
    EXPECT_FALSE(a->Alone());
    EXPECT_FALSE(b->Alone());
  }
  EXPECT_TRUE(a->Alone()) << "b left";
  const pid_t holder = HolderProcess(name_, false);
  ASSERT_GT(holder, 0);
  EXPECT_FALSE(a->Alone());
  Kill(holder);
  EXPECT_FALSE(a->Alone()) << "a killed member counts until the next join";
  auto c = Join();
  EXPECT_FALSE(a->Alone());
  c.reset();
  EXPECT_TRUE(a->Alone()) << "the join counted the live members only";
}

TEST_F(LocalLockTest, AnObjectOthersCouldWriteIsNotJoined) {
  const int fd = shm_open(("/" + name_).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_EQ(LocalLock::Join(name_), nullptr);
}

}  // namespace
}  // namespace korvan::platform
