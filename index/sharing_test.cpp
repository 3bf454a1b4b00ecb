// Multi-user mode on real files: two engines stand for two programs (or two
// machines) sharing one index file through header locks and reservations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "index/engine.h"
#include "index/format.h"

namespace korvan::index {
namespace {

struct Answer {
  int error;
  std::string key;
  int record;
};

// One program: its own engine (its own host) and request block.
class Program {
 public:
  explicit Program(bool multi_user) : engine_(files_, {.channels = 15, .multi_user = multi_user}) {}

  Answer Call(int fn, const std::string& key = "", int record = 0) {
    b_.function = int16_t(fn);
    std::memset(b_.key_in, 0, sizeof b_.key_in);
    std::memcpy(b_.key_in, key.data(), key.size());
    b_.record_in = int16_t(record);
    engine_.Dispatch(b_);
    const int n = b_.key_length > 0 ? b_.key_length : 0;
    return {b_.error, std::string(reinterpret_cast<char*>(b_.key_out), n), uint16_t(b_.record_out)};
  }
  int Create(const std::string& path, int length, char flag) {
    SetName(path);
    b_.key_length = int16_t(length);
    b_.duplicate_flag = uint8_t(flag);
    return Call(kCreate).error;
  }
  int Open(const std::string& path) {
    SetName(path);
    b_.channel = 0;
    return Call(kOpen).error;
  }
  Engine& engine() { return engine_; }

 private:
  void SetName(const std::string& path) {
    std::memset(b_.file_name, 0, sizeof b_.file_name);
    std::memcpy(b_.file_name, path.data(), path.size());
  }
  PosixFileApi files_;
  Engine engine_;
  RequestBlock b_;
};

class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvan-mu-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/s.kys";
    Program creator(false);
    ASSERT_EQ(creator.Create(path_, 6, 'U'), 0);
    ASSERT_EQ(a.Open(path_), 0);
    ASSERT_EQ(b.Open(path_), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_, path_;
  Program a{true}, b{true};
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

// Holds the header lock from a third open file description, as another
// machine's long request would.
class HeaderLockHolder {
 public:
  explicit HeaderLockHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 256;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &l), 0);
  }
  ~HeaderLockHolder() { ::close(fd_); }

 private:
  int fd_;
};

// Close needs the lock only to remove a pending reservation: without one it
// closes at once, with one it waits until the lock is free.
TEST_F(Sharing, HeldLockGives27AndCloseWaitsOnlyForAReservation) {
  EXPECT_EQ(a.Call(kReadKey, "XXXXXX").error, kNotFound);  // reserves it
  auto holder = std::make_unique<HeaderLockHolder>(path_);
  for (int fn : {kReadKey, kWriteKey, kFirst, kDeleteKey, kScanFirst})
    EXPECT_EQ(a.Call(fn, "XXXXXX", 1).error, kLocked) << fn;
  EXPECT_EQ(b.Call(kClose).error, 0) << "no reservation: closed at once";
  auto closing = std::async(std::launch::async, [&] { return a.Call(kClose).error; });
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  holder.reset();
  EXPECT_EQ(closing.get(), 0);
  ASSERT_EQ(b.Open(path_), 0);
  EXPECT_EQ(b.Call(kFirst).error, kNotFound) << "the reservation is gone";
}

TEST(SingleUser, ReadMissMakesNoReservationAndRecordZeroReadsNormally) {
  char tmpl[] = "/tmp/korvan-su-XXXXXX";
  const std::string dir = mkdtemp(tmpl), path = dir + "/s.kys";
  Program p(false);
  ASSERT_EQ(p.Create(path, 3, 'U'), 0);
  ASSERT_EQ(p.Open(path), 0);
  EXPECT_EQ(p.Call(kReadKey, "abc").error, kNotFound);
  EXPECT_EQ(p.Call(kFirst).error, kNotFound);
  ASSERT_EQ(p.Call(kWriteKey, "abc", 0).error, 0);
  EXPECT_EQ(p.Call(kReadKey, "abc").error, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvan::index
