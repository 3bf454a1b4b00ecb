#include "applib/client/record_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "applib/files/file_table.h"
#include "applib/files/share_modes.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::applib {
namespace {

using platform::testing::MemFileSystem;

constexpr int32_t kRecordLength = 16;

OpenRequest Random(int32_t record_length) {
  OpenRequest r;
  r.kind = FileKind::kRandom;
  r.record_length = record_length;
  return r;
}

// Entry n of the record lock table, from 1.
RecordLockEntry Entry(int n) { return shared_variables.record_locks.entries[size_t(n - 1)]; }

int Noted() {
  int n = 0;
  for (const RecordLockEntry& e : shared_variables.record_locks.entries) n += e.file != 0;
  return n;
}

int16_t Lock(int16_t file, int16_t rec) {
  int16_t result = -7;
  RECLOCK(file, rec, result);
  return result;
}

// File numbers 1 and 2 are two data files of this program, opened as random
// files of 16-byte records; `other_` is a second open file description of
// file 1, standing for another program (open-file-description locks of two
// opens conflict even in one process).
class RecordLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedVariables();
    ASSERT_TRUE(dir_.ok());
    for (int i = 0; i < 2; ++i) {
      paths_[i] = dir_ / ("file" + std::to_string(i + 1) + ".dat");
      ASSERT_EQ(OpenProgramFile(int16_t(i + 1), paths_[i], Random(kRecordLength)), 0);
    }
    other_ = open(paths_[0].c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_, 0);
  }
  void TearDown() override {
    ResetSharedVariables();
    if (other_ >= 0) close(other_);
  }

  // Takes and at once releases a lock through the other program's open.
  bool OtherCanLock(off_t start, off_t length) {
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    if (fcntl(other_, F_OFD_SETLK, &l) != 0) return false;
    l.l_type = F_UNLCK;
    fcntl(other_, F_OFD_SETLK, &l);
    return true;
  }
  bool OtherCanLockRecord(int16_t rec) {
    return OtherCanLock(off_t(rec - 1) * kRecordLength, kRecordLength);
  }
  bool OtherHolds(int16_t rec) {
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(rec - 1) * kRecordLength;
    l.l_len = kRecordLength;
    return fcntl(other_, F_OFD_SETLK, &l) == 0;
  }

  platform::testing::ScratchDir dir_;
  std::string paths_[2];
  int other_ = -1;
};

TEST_F(RecordLocksTest, LockCoversExactlyTheRecordsBytes) {
  struct Case {
    int32_t record_length;
    int16_t rec;
  };
  for (const Case& c : {Case{1, 1}, Case{16, 3}, Case{128, 32767}, Case{512, 2}}) {
    ASSERT_EQ(OpenProgramFile(3, paths_[0], Random(c.record_length)), 0);
    ASSERT_EQ(Lock(3, c.rec), 0);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;  // all below the share markers: the one conflicting lock
    l.l_len = off_t(ShareMarkerStart());
    ASSERT_EQ(fcntl(other_, F_OFD_GETLK, &l), 0);
    EXPECT_EQ(l.l_type, F_WRLCK);
    EXPECT_EQ(l.l_start, off_t(c.rec - 1) * c.record_length) << c.record_length << " " << c.rec;
    EXPECT_EQ(l.l_len, c.record_length);
    RECUNLOCK(3, c.rec);
    (void)CloseProgramFile(3);
  }
}

TEST_F(RecordLocksTest, LockNotesTheRecordInTheFirstFreeEntry) {
  EXPECT_EQ(Lock(1, 3), 0);
  EXPECT_EQ(Lock(2, 3), 0);
  EXPECT_EQ(Lock(1, 4), 0);
  EXPECT_EQ(shared_variables.record_locks.lock_failed, 0);
  EXPECT_EQ(Entry(1).file, 1);
  EXPECT_EQ(Entry(1).record, 3);
  EXPECT_EQ(Entry(2).file, 2);
  EXPECT_EQ(Entry(3).record, 4);
  EXPECT_FALSE(OtherCanLockRecord(3));
  EXPECT_FALSE(OtherCanLockRecord(4));
  EXPECT_TRUE(OtherCanLockRecord(2)) << "neighbours stay free";
  EXPECT_TRUE(OtherCanLockRecord(5));

  RECUNLOCK(1, 3);
  EXPECT_EQ(Entry(1).file, 0);
  EXPECT_EQ(Lock(1, 7), 0);
  EXPECT_EQ(Entry(1).record, 7) << "the freed entry is the first free one";
}

TEST_F(RecordLocksTest, RecordHeldByAnotherIsTriedTenTimesAndNotNoted) {
  ASSERT_TRUE(OtherHolds(2));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lock(1, 2), 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(shared_variables.record_locks.lock_failed, 1);
  EXPECT_EQ(Noted(), 0);
  // Nine pauses between the ten attempts, and no more than a short wait.
  EXPECT_GE(waited, std::chrono::microseconds(9 * 500));
  EXPECT_LT(waited, std::chrono::seconds(1));
  EXPECT_EQ(Lock(1, 3), 0) << "another record of the file is free";
}

TEST_F(RecordLocksTest, LockFailsAtOnceForWhatNoAttemptCanChange) {
  struct Case {
    int16_t file, rec;
    const char* why;
  };
  ASSERT_EQ(Lock(1, 5), 0);
  for (const Case& c : {Case{9, 1, "file number not open"}, Case{0, 1, "file number 0"},
                        Case{1, 0, "record 0"}, Case{1, -3, "negative record"},
                        Case{1, 5, "record already noted"}}) {
    EXPECT_EQ(Lock(c.file, c.rec), 1) << c.why;
    EXPECT_EQ(shared_variables.record_locks.lock_failed, 1) << c.why;
    EXPECT_EQ(Noted(), 1) << c.why;
  }
  RECUNLOCK(1, 5);
  EXPECT_TRUE(OtherCanLockRecord(5)) << "one unlock releases a record noted once";
}

TEST_F(RecordLocksTest, UnlockOneRecord) {
  ASSERT_EQ(Lock(1, 1), 0);
  ASSERT_EQ(Lock(1, 2), 0);
  RECUNLOCK(1, 9);  // not noted: nothing happens
  RECUNLOCK(2, 1);
  EXPECT_EQ(Noted(), 2);
  RECUNLOCK(1, 2);
  EXPECT_EQ(Noted(), 1);
  EXPECT_TRUE(OtherCanLockRecord(2));
  EXPECT_FALSE(OtherCanLockRecord(1));
}

TEST_F(RecordLocksTest, UnlockRecordZeroOrLessForgetsEveryRecordOfThatFile) {
  for (int16_t rec_arg : {int16_t(0), int16_t(-1)}) {
    ASSERT_EQ(Lock(1, 1), 0);
    ASSERT_EQ(Lock(2, 1), 0);  // between entries of file 1
    ASSERT_EQ(Lock(1, 2), 0);
    ASSERT_EQ(Lock(1, 3), 0);
    RECUNLOCK(1, rec_arg);
    EXPECT_EQ(Noted(), 1) << rec_arg;
    EXPECT_EQ(Entry(2).file, 2) << "the other file's entry stays where it was";
    EXPECT_EQ(Entry(2).record, 1);
    for (int16_t r : std::initializer_list<int16_t>{1, 2, 3}) EXPECT_TRUE(OtherCanLockRecord(r)) << r;
    RECUNLOCKALL();
  }
}

TEST_F(RecordLocksTest, UnlockAllEmptiesTheTableOfEveryFile) {
  ASSERT_EQ(Lock(1, 1), 0);
  ASSERT_EQ(Lock(2, 1), 0);
  ASSERT_EQ(Lock(1, 2), 0);
  RECUNLOCKALL();
  EXPECT_EQ(Noted(), 0);
  for (const RecordLockEntry& e : shared_variables.record_locks.entries) EXPECT_EQ(e.record, 0);
  EXPECT_TRUE(OtherCanLockRecord(1));
  EXPECT_TRUE(OtherCanLockRecord(2));
}

// Unlocks that the file system refuses still clear their entries. In memory,
// where an unlock can be made to fail.
TEST(RecordLocksOnMemoryTest, EntriesAreClearedEvenWhenUnlocksFail) {
  ResetSharedVariables();
  MemFileSystem mem;
  UseFileSystem(&mem);
  ASSERT_EQ(OpenProgramFile(1, "/a.dat", Random(kRecordLength)), 0);
  ASSERT_EQ(OpenProgramFile(2, "/b.dat", Random(kRecordLength)), 0);
  ASSERT_EQ(Lock(1, 1), 0);
  ASSERT_EQ(Lock(2, 1), 0);
  ASSERT_EQ(Lock(1, 2), 0);
  mem.set_fault_hook([](const platform::testing::FileCall& call) {
    return call.op == MemFileSystem::Op::kLock && call.path == "/b.dat" ? EIO : 0;
  });
  RECUNLOCKALL();
  EXPECT_EQ(Noted(), 0);

  // File 1's records were released; file 2's unlock failed, so its record
  // is still held, but no entry names it any more.
  platform::Result<platform::FileHandle> a = mem.Open("/a.dat", {platform::FileAccess::kReadWrite});
  platform::Result<platform::FileHandle> b = mem.Open("/b.dat", {platform::FileAccess::kReadWrite});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(*mem.LockedByOther(*a, platform::LockType::kExclusive, 0, 2 * kRecordLength));
  EXPECT_TRUE(*mem.LockedByOther(*b, platform::LockType::kExclusive, 0, kRecordLength));

  ASSERT_EQ(Lock(1, 4), 0);
  mem.set_fault_hook([](const platform::testing::FileCall& call) {
    return call.op == MemFileSystem::Op::kLock ? EIO : 0;
  });
  RECUNLOCK(1, 4);
  EXPECT_EQ(Noted(), 0) << "the entry is cleared anyway";
  mem.set_fault_hook(nullptr);
  EXPECT_TRUE(mem.Close(*a).ok() && mem.Close(*b).ok());
  ResetSharedVariables();
}

TEST_F(RecordLocksTest, FullTableGivesUpTheNewLock) {
  for (int16_t r = 1; r <= kRecordLockEntries; ++r) ASSERT_EQ(Lock(1, r), 0) << r;
  EXPECT_EQ(Lock(1, 101), 1);
  EXPECT_EQ(shared_variables.record_locks.lock_failed, 1);
  EXPECT_TRUE(OtherCanLockRecord(101)) << "no lock is left that no entry notes";
  EXPECT_FALSE(OtherCanLockRecord(100));

  RECUNLOCK(1, 50);
  EXPECT_EQ(Lock(1, 101), 0);
  EXPECT_EQ(Entry(50).record, 101);
}

}  // namespace
}  // namespace korvan::applib
