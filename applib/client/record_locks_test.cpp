#include "applib/client/record_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "applib/files/open_files.h"

namespace korvan::applib {
namespace {

constexpr int32_t kRecordLength = 16;

// File numbers 1 and 2 are two data files of this program; `other_` is a
// second open file description of file 1, standing for another program
// (open-file-description locks of two opens conflict even in one process).
class RecordLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordLocks() = RecordLockState{};
    for (int i = 0; i < 2; ++i) {
      const char* tmp = std::getenv("TMPDIR");
      paths_[i] = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/korvan-locks-XXXXXX";
      fds_[i] = mkstemp(paths_[i].data());
      ASSERT_GE(fds_[i], 0);
      ASSERT_TRUE(RegisterOpenFile(int16_t(i + 1), fds_[i], kRecordLength));
    }
    other_ = open(paths_[0].c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_, 0);
  }
  void TearDown() override {
    RECUNLOCKALL();
    for (int16_t f = 1; f <= 3; ++f) UnregisterOpenFile(f);
    for (int fd : {fds_[0], fds_[1], other_})
      if (fd >= 0) close(fd);
    for (const std::string& p : paths_) unlink(p.c_str());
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

  int16_t Lock(int16_t file, int16_t rec) {
    int16_t result = -7;
    RECLOCK(file, rec, result);
    return result;
  }
  static RecordLockEntry Entry(int n) { return RecordLocks().entries[size_t(n - 1)]; }
  static int Noted() {
    int n = 0;
    for (const RecordLockEntry& e : RecordLocks().entries) n += e.file != 0;
    return n;
  }

  std::string paths_[2];
  int fds_[2] = {-1, -1};
  int other_ = -1;
};

TEST_F(RecordLocksTest, LockCoversExactlyTheRecordsBytes) {
  struct Case {
    int32_t record_length;
    int16_t rec;
  };
  for (const Case& c : {Case{1, 1}, Case{16, 3}, Case{128, 32767}, Case{512, 2}}) {
    ASSERT_TRUE(RegisterOpenFile(3, fds_[0], c.record_length));
    ASSERT_EQ(Lock(3, c.rec), 0);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;  // the whole file: reports the one conflicting lock
    ASSERT_EQ(fcntl(other_, F_OFD_GETLK, &l), 0);
    EXPECT_EQ(l.l_type, F_WRLCK);
    EXPECT_EQ(l.l_start, off_t(c.rec - 1) * c.record_length) << c.record_length << " " << c.rec;
    EXPECT_EQ(l.l_len, c.record_length);
    RECUNLOCK(3, c.rec);
    UnregisterOpenFile(3);
  }
}

TEST_F(RecordLocksTest, LockNotesTheRecordInTheFirstFreeEntry) {
  EXPECT_EQ(Lock(1, 3), 0);
  EXPECT_EQ(Lock(2, 3), 0);
  EXPECT_EQ(Lock(1, 4), 0);
  EXPECT_EQ(RecordLocks().lock_failed, 0);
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
  EXPECT_EQ(RecordLocks().lock_failed, 1);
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
    EXPECT_EQ(RecordLocks().lock_failed, 1) << c.why;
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
    for (int16_t r : {1, 2, 3}) EXPECT_TRUE(OtherCanLockRecord(r)) << r;
    RECUNLOCKALL();
  }
}

TEST_F(RecordLocksTest, UnlockAllEmptiesTheTableEvenWhenUnlocksFail) {
  ASSERT_EQ(Lock(1, 1), 0);
  ASSERT_EQ(Lock(2, 1), 0);
  ASSERT_EQ(Lock(1, 2), 0);
  ASSERT_TRUE(RegisterOpenFile(3, fds_[0], kRecordLength));
  ASSERT_EQ(Lock(3, 20), 0);
  UnregisterOpenFile(3);  // no longer an open file: its unlock fails
  close(fds_[1]);         // file 2's descriptor is gone: its unlock fails
  fds_[1] = -1;
  RECUNLOCKALL();
  EXPECT_EQ(Noted(), 0);
  for (const RecordLockEntry& e : RecordLocks().entries) EXPECT_EQ(e.record, 0);
  EXPECT_TRUE(OtherCanLockRecord(1));
  EXPECT_TRUE(OtherCanLockRecord(2));

  ASSERT_EQ(Lock(1, 4), 0);
  UnregisterOpenFile(1);
  RECUNLOCK(1, 4);
  EXPECT_EQ(Noted(), 0) << "the entry is cleared anyway";
}

TEST_F(RecordLocksTest, FullTableGivesUpTheNewLock) {
  for (int16_t r = 1; r <= kRecordLockEntries; ++r) ASSERT_EQ(Lock(1, r), 0) << r;
  EXPECT_EQ(Lock(1, 101), 1);
  EXPECT_EQ(RecordLocks().lock_failed, 1);
  EXPECT_TRUE(OtherCanLockRecord(101)) << "no lock is left that no entry notes";
  EXPECT_FALSE(OtherCanLockRecord(100));

  RECUNLOCK(1, 50);
  EXPECT_EQ(Lock(1, 101), 0);
  EXPECT_EQ(Entry(50).record, 101);
}

}  // namespace
}  // namespace korvan::applib
