// A tool's hold on an index file beside the programs that use it: a copy
// read under the header lock, a replacement refused while a program has
// the file open and holding every program off until it is done; on real
// files, and in memory where each step of the replacement can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "index/check.h"
#include "index/file_locks.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::index::check {
namespace {

// A lock of another program (its own open file description) on `range`.
class OtherProgramsLock {
 public:
  // The lock goes through a descriptor of its own because an open file description lock belongs to
  // that open, not to the process. It therefore conflicts with the locks the tool takes in this
  // same test process, where ordinary per-process record locks would not. Opening for reading and
  // writing allows both F_RDLCK and F_WRLCK.
  OtherProgramsLock(const std::string& path, short type, LockRange range)
      : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    // Zeroed because the F_OFD_ commands fail with EINVAL unless l_pid is 0.
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(range.offset);
    l.l_len = off_t(range.length);
    // F_OFD_SETLK never waits: a conflicting lock makes it fail at once, so the constructor
    // doubles as a probe of whether a range is free. A failed open ends in false too, as fcntl
    // refuses the descriptor.
    taken_ = ::fcntl(fd_.get(), F_OFD_SETLK, &l) == 0;
  }
  // Tells how the constructor's attempt went, not the present state: it stays true after Release.
  bool taken() const { return taken_; }
  // Closing the only descriptor of the open file description drops its lock, so no explicit unlock
  // is needed.
  void Release() { fd_.reset(); }

 private:
  platform::UniqueFd fd_;
  bool taken_ = false;
};

class HeldFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "t.kys";
    Write(path_, "the file's own bytes");
  }
  // Returns void because ASSERT_NE needs it; a failure leaves only this function, not the calling
  // test. An existing file is truncated in place and stays the same file, so a test that wants
  // another file under the name must write elsewhere and rename.
  static void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // Reads as a tool's copy does, under the shared header lock, so it also fails when something
  // still holds that lock exclusively.
  std::string Contents() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadIndexFile(path_, bytes).ok());
    return std::string(bytes.begin(), bytes.end());
  }

  platform::testing::ScratchDir dir_;
  std::string path_;
};

TEST_F(HeldFile, ACopyWaitsForTheRequestThatHoldsTheHeaderLockAndLetsItGoOnceRead) {
  OtherProgramsLock request(path_, F_WRLCK, kHeaderLock);
  ASSERT_TRUE(request.taken());
  // Succeeds although the header lock is taken, since a copy asks for that lock only in Read.
  platform::Result<LockedIndexFile> file = LockedIndexFile::Open(path_, FileUse::kCopy, 2000);
  ASSERT_TRUE(file.ok()) << file.message();
  // Taken before the thread starts, so its 100 ms sleep cannot end less than 100 ms after this
  // point and the lower bound below holds on a slow machine too.
  const auto start = std::chrono::steady_clock::now();
  std::thread ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    request.Release();
  });
  std::vector<uint8_t> bytes;
  platform::Status read = file->Read(bytes);
  // Joined before any ASSERT: an early return with the thread still joinable would end the whole
  // process through std::terminate.
  ends.join();
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the file's own bytes");
  // `file` is still alive here, so a free lock shows that Read itself released it, not the
  // destructor. An exclusive probe is used because a shared one would succeed beside a shared lock
  // left behind.
  EXPECT_TRUE(OtherProgramsLock(path_, F_WRLCK, kHeaderLock).taken()) << "let go once copied";
}

TEST_F(HeldFile, AHeaderLockHeldPastTheWaitIsReportedAsSuch) {
  OtherProgramsLock request(path_, F_WRLCK, kHeaderLock);
  ASSERT_TRUE(request.taken());
  const char reason[] = "its header lock stayed held for 50 ms by a program's request; try again";
  platform::Result<LockedIndexFile> copy = LockedIndexFile::Open(path_, FileUse::kCopy, 50);
  ASSERT_TRUE(copy.ok());
  std::vector<uint8_t> bytes;
  platform::Status read = copy->Read(bytes);
  EXPECT_EQ(read.error(), ETIMEDOUT);
  EXPECT_EQ(read.message(), reason);
  EXPECT_TRUE(bytes.empty());
  // For a replacement the same wait runs out in Open, which takes the header lock itself. The
  // presence lock is free here, so it cannot be the cause.
  platform::Result<LockedIndexFile> replace = LockedIndexFile::Open(path_, FileUse::kReplace, 50);
  ASSERT_FALSE(replace.ok());
  EXPECT_EQ(replace.error(), ETIMEDOUT);
  EXPECT_EQ(replace.message(), reason);
}

// A program marks the file with a shared presence lock while it has it
// open; a replacement needs it exclusively, and holds programs off.
TEST_F(HeldFile, AReplacementIsRefusedWhileAProgramHasTheFileOpenAndHoldsProgramsOff) {
  OtherProgramsLock program(path_, F_RDLCK, kPresenceLock);
  ASSERT_TRUE(program.taken());
  platform::Result<LockedIndexFile> refused = LockedIndexFile::Open(path_, FileUse::kReplace);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), EBUSY);
  EXPECT_NE(refused.message().find("a program has the file open"), std::string::npos);
  // Also shows that the refused Open left no exclusive header lock behind, which would make this
  // read time out.
  EXPECT_EQ(Contents(), "the file's own bytes") << "a copy is read beside the program";

  program.Release();
  platform::Result<LockedIndexFile> held = LockedIndexFile::Open(path_, FileUse::kReplace);
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_FALSE(OtherProgramsLock(path_, F_RDLCK, kPresenceLock).taken()) << "no program opens it";
  // `held` has both locks, yet the answer is EBUSY and not ETIMEDOUT: the presence lock decides
  // before the header lock is waited for.
  EXPECT_EQ(LockedIndexFile::Open(path_, FileUse::kReplace).error(), EBUSY) << "nor a second tool";
  std::vector<uint8_t> copy;
  EXPECT_EQ(LockedIndexFile::Open(path_, FileUse::kCopy, 50)->Read(copy).error(), ETIMEDOUT)
      << "nor does a check read it halfway replaced";
  const std::string replacement = "the new bytes";
  ASSERT_TRUE(held->Replace({reinterpret_cast<const uint8_t*>(replacement.data()),
                             replacement.size()}).ok());
  // `held` still exists and keeps its locks, but they belong to the old file; after the rename the
  // path leads to a new one that nobody has locked.
  EXPECT_EQ(Contents(), replacement) << "the new file, under no lock of the old one";
  EXPECT_TRUE(OtherProgramsLock(path_, F_RDLCK, kPresenceLock).taken());
}

TEST_F(HeldFile, AReplacementRefusesANameThatLeadsToAnotherFileNow) {
  platform::Result<LockedIndexFile> held = LockedIndexFile::Open(path_, FileUse::kReplace);
  ASSERT_TRUE(held.ok()) << held.message();
  Write(dir_ / "moved", "moved there meanwhile");
  // The rename puts a different file under the name while `held` keeps the old one open, which
  // rewriting the path in place would not do.
  ASSERT_EQ(::rename((dir_ / "moved").c_str(), path_.c_str()), 0);
  const uint8_t bytes[] = {1, 2, 3};
  platform::Status replaced = held->Replace(bytes);
  EXPECT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.message(), "another file was moved to its name meanwhile");
  EXPECT_EQ(Contents(), "moved there meanwhile");
}

// The same hold on a file system in memory, where every step of a
// replacement can be made to fail.
class HeldFileInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.MakeDirectory("/d");
    fs_.WriteFile(kPath, "the file's own bytes");
  }
  platform::Result<LockedIndexFile> Hold() {
    return LockedIndexFile::Open(kPath, FileUse::kReplace, 50, fs_);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    EXPECT_TRUE(fs_.ListDirectory("/d", &names));
    return names;
  }
  // A view, not a copy: with a literal argument the temporary string lives only to the end of the
  // full expression, so use the result directly in the call and do not store it.
  static std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }

  static constexpr char kPath[] = "/d/t.kys";
  platform::testing::MemFileSystem fs_;
};

TEST_F(HeldFileInMemory, AReplacementTakesTheOriginalsModeAndLeavesNothingBeside) {
  // Gives the original a mode unlike that of a plainly written file, so a replacement that did not
  // carry the mode over would show.
  fs_.SetExecutable(kPath);
  {
    // Scoped so that `held` closes its handle before the open handles are counted.
    platform::Result<LockedIndexFile> held = Hold();
    ASSERT_TRUE(held.ok()) << held.message();
    platform::Status replaced = held->Replace(Bytes("the new bytes"));
    ASSERT_TRUE(replaced.ok()) << replaced.message();
  }
  EXPECT_EQ(fs_.ReadFile(kPath), "the new bytes");
  EXPECT_TRUE(fs_.IsExecutableFile(kPath));
  EXPECT_EQ(Names(), std::vector<std::string>{"t.kys"});
  EXPECT_EQ(fs_.open_handles(), 0);
  std::vector<uint8_t> copy;
  ASSERT_TRUE(ReadIndexFile(kPath, copy, fs_).ok());
  EXPECT_EQ(std::string(copy.begin(), copy.end()), "the new bytes");
}

// Whichever step fails, the original stays as it was and the new file goes.
TEST_F(HeldFileInMemory, AFailedStepOfAReplacementLeavesTheOriginal) {
  using Op = platform::testing::FileOp;
  const struct {
    Op op;
    int error;
    const char* reason;
  } cases[] = {
      {Op::kOpen, EACCES, "cannot create a file beside it: Permission denied"},
      {Op::kSetMode, EPERM, "cannot set mode: Operation not permitted"},
      {Op::kWrite, ENOSPC, "cannot write: No space left on device"},
      {Op::kSync, EIO, "cannot sync: Input/output error"},
      {Op::kClose, EIO, "cannot close: Input/output error"},
      {Op::kReplace, EXDEV, "cannot rename over the original: Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Taken anew in each round and before the hook is set; the previous round's hold ended with
    // its loop body, so its locks do not stand in the way.
    platform::Result<LockedIndexFile> held = Hold();
    ASSERT_TRUE(held.ok()) << held.message();
    fs_.set_fault_hook([&c](const platform::testing::FileCall& call) {
      // Only calls on the new file's temporary name fail, here ".t.kys.repair-" plus a suffix from
      // the default tag; calls on the original go through. Returning 0 lets a call proceed.
      return call.op == c.op && call.path.find(".t.kys.repair-") != std::string::npos ? c.error
                                                                                      : 0;
    });
    platform::Status replaced = held->Replace(Bytes("the new bytes"));
    // Cleared before the checks, so that they see the file system without faults.
    fs_.set_fault_hook(nullptr);
    EXPECT_EQ(replaced.message(), c.reason);
    EXPECT_EQ(replaced.error(), c.error);
    EXPECT_EQ(fs_.ReadFile(kPath), "the file's own bytes");
    EXPECT_EQ(Names(), std::vector<std::string>{"t.kys"});
  }
}

TEST_F(HeldFileInMemory, AReplacementIsRefusedWhileAnotherHandleHoldsTheFile) {
  platform::Result<platform::FileHandle> program =
      fs_.Open(kPath, {platform::FileAccess::kReadWrite});
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(fs_.Lock(*program, platform::LockType::kShared, kPresenceLock.offset,
                       kPresenceLock.length).ok());
  EXPECT_EQ(Hold().error(), EBUSY);
  ASSERT_TRUE(fs_.Lock(*program, platform::LockType::kExclusive, kHeaderLock.offset,
                       kHeaderLock.length).ok());
  // The presence lock has to go for the next case: while it is held, Hold would answer EBUSY again
  // and never get to the header lock.
  ASSERT_TRUE(fs_.Lock(*program, platform::LockType::kUnlock, kPresenceLock.offset,
                       kPresenceLock.length).ok());
  EXPECT_EQ(Hold().error(), ETIMEDOUT) << "a request holds the header lock";
  std::vector<uint8_t> copy;
  EXPECT_EQ(ReadIndexFile(kPath, copy, fs_).error(), ETIMEDOUT);
  // Closing the handle frees the header lock it still holds, which the last Hold needs.
  ASSERT_TRUE(fs_.Close(*program).ok());
  EXPECT_TRUE(Hold().ok());
}

TEST_F(HeldFileInMemory, AReplacementRefusesANameThatLeadsToAnotherFileNowOrADirectory) {
  platform::Result<LockedIndexFile> held = Hold();
  ASSERT_TRUE(held.ok()) << held.message();
  fs_.WriteFile("/d/moved", "moved there meanwhile");
  ASSERT_TRUE(fs_.Replace("/d/moved", kPath).ok());
  EXPECT_EQ(held->Replace(Bytes("new")).message(), "another file was moved to its name meanwhile");
  EXPECT_EQ(fs_.ReadFile(kPath), "moved there meanwhile");

  fs_.MakeDirectory("/d/dir.kys");
  // A directory is refused by Open itself, even for a copy, before any Read.
  EXPECT_EQ(LockedIndexFile::Open("/d/dir.kys", FileUse::kCopy, 50, fs_).message(),
            "not a regular file (a directory)");
}

}  // namespace
}  // namespace korvan::index::check
