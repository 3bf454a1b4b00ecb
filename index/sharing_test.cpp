// Multi-user mode on real files: engines stand for programs (or machines)
// sharing one index file through header locks and reservations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "index/engine.h"
#include "index/format.h"
#include "index/testing/program.h"

namespace korvan::index::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    Program creator(EngineOptions{});
    ASSERT_EQ(creator.Create(path_, 6, 'U'), 0);
    ASSERT_EQ(a.Open(path_), 0);
    ASSERT_EQ(b.Open(path_), 0);
  }

  SharedDir dir_;
  const std::string path_ = dir_ / "s.kys";
  Program a, b;
};

TEST_F(Sharing, ReservationOfAMissingUniqueKeyBetweenTwoPrograms) {
  EXPECT_EQ(a.Call(kReadKey, "ORDER1").error, kNotFound);
  EXPECT_EQ(b.Call(kReadKey, "ORDER1").error, kLocked) << "reserved by A";
  EXPECT_EQ(b.Call(kReadKeyOrNext, "ORDER1").error, kLocked);
  EXPECT_EQ(b.Call(kRewriteRecord, "ORDER1", 3).error, kLocked);
  EXPECT_EQ(b.Call(kWriteKey, "ORDER1", 7).error, kKeyExists);
  EXPECT_EQ(b.Call(kFirst).record, 0) << "sequential reading sees the reservation";
  EXPECT_EQ(a.Call(kWriteKey, "ORDER1", 25).error, 0);
  Answer r = b.Call(kReadKey, "ORDER1");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.record, 25);
}

TEST_F(Sharing, ReservingReadKeyOrNextAnswersTheNextKey) {
  ASSERT_EQ(a.Call(kWriteKey, "BBBBBB", 2).error, 0);
  Answer r = a.Call(kReadKeyOrNext, "AAAAAA");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.key, "BBBBBB");
  EXPECT_EQ(r.record, 2);
  r = a.Call(kReadKeyOrNext, "CCCCCC");
  EXPECT_EQ(r.error, kNotFound);
  EXPECT_EQ(r.record, kEndRecord);
  EXPECT_EQ(b.Call(kReadKey, "CCCCCC").error, kLocked);
  EXPECT_EQ(b.Call(kReadKey, "AAAAAA").error, kNotFound)
      << "A's next request removed its first reservation";
}

TEST_F(Sharing, CloseRightAfterAReservingReadRemovesTheKey) {
  ASSERT_EQ(a.Call(kReadKey, "ZZZZZZ").error, kNotFound);
  ASSERT_EQ(a.Call(kClose).error, 0);
  EXPECT_EQ(b.Call(kReadKey, "ZZZZZZ").error, kNotFound);
  EXPECT_EQ(b.Call(kFirst).error, kNotFound) << "the file is empty again";
}

TEST_F(Sharing, PendingReservationStaysWhenTheHostClosesEveryChannel) {
  ASSERT_EQ(a.Call(kReadKey, "KEEPME").error, kNotFound);
  a.engine().CloseEveryChannel();
  Answer r = b.Call(kFirst);
  EXPECT_EQ(r.key, "KEEPME");
  EXPECT_EQ(r.record, 0);
}

TEST_F(Sharing, RemovalDropsTheMarkWhenTheReservationIsGoneOrReplaced) {
  ASSERT_EQ(a.Call(kReadKey, "GONE00").error, kNotFound);
  ASSERT_EQ(b.Call(kDeleteKey, "GONE00").error, 0) << "B's delete removes A's reservation";
  EXPECT_EQ(a.Call(kFirst).error, kNotFound) << "A goes on instead of failing with 13";

  ASSERT_EQ(a.Call(kReadKey, "TAKEN0").error, kNotFound);
  ASSERT_EQ(b.Call(kDeleteKey, "TAKEN0").error, 0);
  ASSERT_EQ(b.Call(kWriteKey, "TAKEN0", 9).error, 0);
  ASSERT_EQ(a.Call(kFirst).error, 0);
  EXPECT_EQ(b.Call(kReadKey, "TAKEN0").record, 9) << "B's real key survives A's removal";
}

TEST_F(Sharing, EachRequestSeesTheOtherProgramsChanges) {
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a.Call(kWriteKey, "K" + std::to_string(10000 + i), i + 1).error, 0);
  for (int i = 0; i < 200; i += 7) {
    Answer r = b.Call(kReadKey, "K" + std::to_string(10000 + i));
    ASSERT_EQ(r.error, 0) << i;
    ASSERT_EQ(r.record, i + 1);
  }
  for (int i = 0; i < 200; i += 2) ASSERT_EQ(b.Call(kDeleteKey, "K" + std::to_string(10000 + i)).error, 0);
  int n = 0;
  for (Answer r = a.Call(kFirst); r.error == 0; r = a.Call(kNext)) ++n;
  EXPECT_EQ(n, 100);
}

// A write key that needs no new block leaves the header as it was, and
// writes none: its 12 bytes would be the very bytes on file.
TEST_F(Sharing, AWriteThatLeavesTheHeaderAsItWasWritesNoHeader) {
  ASSERT_EQ(a.Call(kWriteKey, "FIRST0", 1).error, 0);
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t marked[kHeaderChangingBytes];
  ASSERT_EQ(::pread(fd, marked, sizeof marked, 0), ssize_t(sizeof marked));
  // Bytes 6 and 7, the maximum of nodes, are never changed by a request:
  // a header written back would put the file's value in place again.
  marked[7] ^= 0x01;
  ASSERT_EQ(::pwrite(fd, marked, sizeof marked, 0), ssize_t(sizeof marked));
  ASSERT_EQ(a.Call(kWriteKey, "SECOND", 2).error, 0);
  ASSERT_EQ(a.Call(kReadKey, "THIRD0").error, kNotFound) << "reserves, in the root";
  uint8_t after[kHeaderChangingBytes];
  ASSERT_EQ(::pread(fd, after, sizeof after, 0), ssize_t(sizeof after));
  EXPECT_EQ(after[7], marked[7]);
  marked[7] ^= 0x01;
  ASSERT_EQ(::pwrite(fd, marked, sizeof marked, 0), ssize_t(sizeof marked));
  ::close(fd);
}

// Holds the header lock as another program does: a host's file layer in
// the middle of a request (the local meeting, then the byte-range lock), or
// a bare byte-range lock from an open file of its own (a program on another
// machine, or a host without the local meeting).
class HeaderLockHolder {
 public:
  enum class Kind { kHost, kByteRange };

  HeaderLockHolder(const std::string& path, Kind kind, LockKind lock = LockKind::kExclusive) {
    handle_ = files_.Open(path.c_str(), false, true);
    EXPECT_GE(handle_, 0);
    if (kind == Kind::kHost)
      EXPECT_EQ(files_.LockWithin(handle_, lock, kHeaderLock, {}), LockOutcome::kTaken);
    else
      EXPECT_EQ(files_.TryLock(handle_, lock, kHeaderLock), LockOutcome::kTaken);
  }
  ~HeaderLockHolder() { files_.Close(handle_); }
  void Release() { files_.Unlock(handle_, kHeaderLock); }

 private:
  PosixFileApi files_{ReadPath::kMapped, OpenAccess::kReadWrite, LocalLayer::kOn};
  int handle_ = -1;
};

using Kind = HeaderLockHolder::Kind;

struct WaitCase {
  LocalLayer waiter;
  Kind holder;
  const char* name;
};
const WaitCase kWaitCases[] = {
    {LocalLayer::kOn, Kind::kHost, "local waiter, local holder"},
    {LocalLayer::kOn, Kind::kByteRange, "local waiter, byte-range holder"},
    {LocalLayer::kOff, Kind::kHost, "byte-range waiter, local holder"},
    {LocalLayer::kOff, Kind::kByteRange, "byte-range waiter, byte-range holder"},
};

// A request waits for the header lock for up to its bound: a holder that
// lets go within it never causes 27, one that holds on longer always does,
// whichever way each side meets the lock.
TEST(HeaderLockWait, AHolderShorterThanTheBoundNeverCauses27AndALongerOneAlways) {
  SharedDir dir;
  const std::string path = dir / "w.kys";
  ASSERT_EQ(Program(EngineOptions{}).Create(path, 6, 'U'), 0);
  int written = 0;
  for (const WaitCase& c : kWaitCases) {
    SCOPED_TRACE(c.name);
    const std::string key = "SHORT" + std::to_string(written++);
    Program patient({.multi_user = true, .lock_wait = 10s}, c.waiter);
    Program hurried({.multi_user = true, .lock_wait = 100ms}, c.waiter);
    ASSERT_EQ(patient.Open(path), 0);
    ASSERT_EQ(hurried.Open(path), 0);
    {
      HeaderLockHolder holder(path, c.holder);
      std::thread letting_go([&] {
        std::this_thread::sleep_for(50ms);
        holder.Release();
      });
      EXPECT_EQ(patient.Call(kWriteKey, key, 1).error, 0);
      letting_go.join();
    }
    HeaderLockHolder holder(path, c.holder);
    for (int fn : {kReadKey, kWriteKey, kFirst}) {
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(hurried.Call(fn, key, 2).error, kLocked) << fn;
      EXPECT_GE(Clock::now() - start, 100ms) << fn;
    }
  }
}

// A wait that lasts sleeps: it costs a small part of its time in processor
// time, whichever way the request meets the lock.
TEST(HeaderLockWait, ALongWaitSleeps) {
  SharedDir dir;
  const std::string path = dir / "z.kys";
  ASSERT_EQ(Program(EngineOptions{}).Create(path, 6, 'U'), 0);
  for (LocalLayer layer : {LocalLayer::kOn, LocalLayer::kOff}) {
    Program waiter({.multi_user = true, .lock_wait = 400ms}, layer);
    ASSERT_EQ(waiter.Open(path), 0);
    HeaderLockHolder holder(path, Kind::kHost);
    timespec before, after;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    EXPECT_EQ(waiter.Call(kWriteKey, "LATE00", 1).error, kLocked);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    const double busy = double(after.tv_sec - before.tv_sec) +
                        double(after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(busy, 0.1) << (layer == LocalLayer::kOn ? "local" : "byte-range") << " wait";
  }
}

// Close needs the lock only to remove a pending reservation: without one it
// closes at once, with one it waits as long as the lock is held.
TEST(HeaderLockWait, CloseWaitsWithoutABoundButOnlyForAReservation) {
  SharedDir dir;
  const std::string path = dir / "c.kys";
  ASSERT_EQ(Program(EngineOptions{}).Create(path, 6, 'U'), 0);
  Program a({.multi_user = true, .lock_wait = 20ms}), b;
  ASSERT_EQ(a.Open(path), 0);
  ASSERT_EQ(b.Open(path), 0);
  EXPECT_EQ(a.Call(kReadKey, "XXXXXX").error, kNotFound);  // reserves it
  auto holder = std::make_unique<HeaderLockHolder>(path, Kind::kByteRange);
  EXPECT_EQ(b.Call(kClose).error, 0) << "no reservation: closed at once";
  auto closing = std::async(std::launch::async, [&] { return a.Call(kClose).error; });
  EXPECT_EQ(closing.wait_for(200ms), std::future_status::timeout);
  holder.reset();
  EXPECT_EQ(closing.get(), 0);
  ASSERT_EQ(b.Open(path), 0);
  EXPECT_EQ(b.Call(kFirst).error, kNotFound) << "the reservation is gone";
}

// While another program reads (it holds the header lock shared), requests
// that only read go on at once, and every request that would write waits:
// write key, delete key, rewrite record, and a read key that misses a key
// of a unique-key file (it would reserve it). Hosts that meet locally and
// hosts that do not share in the same way.
TEST(HeaderLockWait, ReadersShareTheLockAndExcludeEveryWrite) {
  SharedDir dir;
  const std::string unique = dir / "u.kys", duplicates = dir / "d.kys";
  Program maker(EngineOptions{});
  ASSERT_EQ(maker.Create(unique, 6, 'U'), 0);
  ASSERT_EQ(maker.Create(duplicates, 6, 'D'), 0);
  for (const std::string& path : {unique, duplicates}) {
    ASSERT_EQ(maker.Open(path), 0);
    ASSERT_EQ(maker.Call(kWriteKey, "HERE00", 5).error, 0);
    ASSERT_EQ(maker.Call(kClose).error, 0);
  }
  for (LocalLayer reader_layer : {LocalLayer::kOn, LocalLayer::kOff}) {
    SCOPED_TRACE(reader_layer == LocalLayer::kOn ? "meets locally" : "byte-range lock only");
    Program p({.multi_user = true, .lock_wait = 100ms}, reader_layer);
    Program dups({.multi_user = true, .lock_wait = 100ms}, reader_layer);
    ASSERT_EQ(p.Open(unique), 0);
    ASSERT_EQ(dups.Open(duplicates), 0);
    HeaderLockHolder reader(unique, Kind::kHost, LockKind::kShared);
    HeaderLockHolder other_reader(duplicates, Kind::kHost, LockKind::kShared);
    struct Request {
      int function;
      const char* key;
      int answer;
    };
    for (const Request& r : {Request{kFirst, "", 0}, Request{kNext, "", kNotFound},
                             Request{kLast, "", 0}, Request{kPrevious, "", kNotFound},
                             Request{kReadKey, "HERE00", 0}, Request{kReadKeyOrNext, "HERE00", 0},
                             Request{kNextFromKey, "A", 0}, Request{kPreviousFromKey, "Z", 0},
                             Request{kScanFirst, "ERE", kNotFound},
                             Request{kWriteKey, "NEW000", kLocked},
                             Request{kDeleteKey, "HERE00", kLocked},
                             Request{kRewriteRecord, "HERE00", kLocked},
                             Request{kReadKey, "MISSED", kLocked},
                             Request{kReadKeyOrNext, "MISSED", kLocked}})
      EXPECT_EQ(p.Call(r.function, r.key, 7).error, r.answer) << "function " << r.function;
    EXPECT_EQ(dups.Call(kReadKey, "MISSED").error, kNotFound) << "no reservation: no write";
  }
  ASSERT_EQ(maker.Open(unique), 0);
  EXPECT_EQ(maker.Call(kReadKey, "HERE00").record, 5) << "nothing was changed";
}

// The hosts of one user meet in a lock named by the file's device and
// inode while one of them, with the local layer on, has the file open in
// multi-user mode; the last to close it removes the name.
TEST(HeaderLockWait, HostsMeetInALockOfTheirUserAndFileWhileTheyHaveItOpen) {
  SharedDir dir;
  const std::string path = dir / "n.kys";
  ASSERT_EQ(Program(EngineOptions{}).Create(path, 6, 'U'), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  char name[96];
  std::snprintf(name, sizeof name, "/dev/shm/korvan-header-%u-%llx-%llx", unsigned(geteuid()),
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  auto meeting = [&] { return ::access(name, F_OK) == 0; };
  // A host killed while it alone had a file of this device and inode open
  // left its meeting behind.
  ::unlink(name);
  Program single(EngineOptions{}), outside({.multi_user = true}, LocalLayer::kOff);
  ASSERT_EQ(single.Open(path), 0);
  ASSERT_EQ(outside.Open(path), 0);
  EXPECT_FALSE(meeting()) << "nobody meets";
  Program a, b;
  ASSERT_EQ(a.Open(path), 0);
  ASSERT_EQ(b.Open(path), 0);
  EXPECT_TRUE(meeting());
  ASSERT_EQ(a.Call(kClose).error, 0);
  EXPECT_TRUE(meeting()) << "b still has the file open";
  ASSERT_EQ(b.Call(kClose).error, 0);
  EXPECT_FALSE(meeting()) << "the last to leave removes the name";
}

TEST(SingleUser, ReadMissMakesNoReservationAndRecordZeroReadsNormally) {
  SharedDir dir;
  Program p(EngineOptions{});
  ASSERT_EQ(p.Create(dir / "s.kys", 3, 'U'), 0);
  ASSERT_EQ(p.Open(dir / "s.kys"), 0);
  EXPECT_EQ(p.Call(kReadKey, "abc").error, kNotFound);
  EXPECT_EQ(p.Call(kFirst).error, kNotFound);
  ASSERT_EQ(p.Call(kWriteKey, "abc", 0).error, 0);
  EXPECT_EQ(p.Call(kReadKey, "abc").error, 0);
}

}  // namespace
}  // namespace korvan::index::testing
