#include "host/interruptible_locks.h"

#include <gtest/gtest.h>

#include "index/file_locks.h"
#include "index/memory_file_api.h"

namespace korvan::host {
namespace {

using index::kHeaderLock;
using index::LockKind;
using index::LockOutcome;

constexpr index::LockWait kNoBound{};

// Another program's handle holds the header lock of the file in memory; the
// host's wait asks whether to end each time it finds the lock still held.
class InterruptibleLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = memory_.Open("T.KYS", true, false);
    mine_ = memory_.Open("T.KYS", false, false);
    ASSERT_EQ(memory_.TryLock(other_, LockKind::kExclusive, kHeaderLock), LockOutcome::kTaken);
  }
  index::MemoryFileApi memory_;
  InterruptibleLocks files_{memory_};
  int other_ = -1, mine_ = -1;
};

TEST_F(InterruptibleLocksTest, AWaitGivesUpOnceTheHostIsToEnd) {
  int asked = 0;
  files_.set_wait_ends([&] { return ++asked == 3; });
  EXPECT_EQ(files_.LockWithin(mine_, LockKind::kExclusive, kHeaderLock, kNoBound),
            LockOutcome::kHeldElsewhere);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(memory_.TryLock(other_, LockKind::kExclusive, kHeaderLock),
            LockOutcome::kTaken) << "nothing was taken";
}

TEST_F(InterruptibleLocksTest, AWaitTakesTheLockOnceItIsLetGo) {
  int asked = 0;
  files_.set_wait_ends([&] {
    if (++asked == 2) memory_.Unlock(other_, kHeaderLock);
    return false;
  });
  EXPECT_EQ(files_.LockWithin(mine_, LockKind::kExclusive, kHeaderLock, kNoBound),
            LockOutcome::kTaken);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(memory_.TryLock(other_, LockKind::kShared, kHeaderLock),
            LockOutcome::kHeldElsewhere);
}

// Without the question the wait is the wrapped layer's own, which in memory
// fails at once rather than wait for ever.
TEST_F(InterruptibleLocksTest, WithoutTheQuestionTheWrappedLayerWaits) {
  EXPECT_EQ(files_.LockWithin(mine_, LockKind::kExclusive, kHeaderLock, kNoBound),
            LockOutcome::kHeldElsewhere);
  memory_.Unlock(other_, kHeaderLock);
  EXPECT_EQ(files_.LockWithin(mine_, LockKind::kExclusive, kHeaderLock, kNoBound),
            LockOutcome::kTaken);
}

}  // namespace
}  // namespace korvan::host
