#include "launcher/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "launcher/block_file.h"

namespace korvan::launcher {
namespace {

// A memory file of `size` bytes, closed on destruction.
class MemFile {
 public:
  explicit MemFile(off_t size) : fd_(memfd_create("test", 0)) {
    if (fd_ >= 0 && ftruncate(fd_, size) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~MemFile() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  std::string text() const { return std::to_string(fd_); }

 private:
  int fd_;
};

TEST(SharedBlockTest, MapsTheBlockAtAnyOffsetShared) {
  const long page = sysconf(_SC_PAGESIZE);
  MemFile file(3 * page);
  ASSERT_GE(file.fd(), 0);
  for (long offset : {0L, 1L, page - 1, page, page + 11, 3 * page - long(kSharedBlockSize)}) {
    ASSERT_EQ(pwrite(file.fd(), "AB", 2, offset), 2);
    SharedBlock block;
    ASSERT_EQ(MapSharedBlock(file.text().c_str(), std::to_string(offset).c_str(), &block),
              BlockError::kNone) << offset;
    EXPECT_EQ(std::memcmp(block.data(), "AB", 2), 0) << offset;

    block.data()[kSharedBlockSize - 1] = 'Z';
    char last = 0;
    ASSERT_EQ(pread(file.fd(), &last, 1, offset + long(kSharedBlockSize) - 1), 1);
    EXPECT_EQ(last, 'Z') << offset;
  }
}

TEST(SharedBlockTest, NumbersMustBeUnsignedDecimals) {
  MemFile file(kSharedBlockSize);
  ASSERT_GE(file.fd(), 0);
  const std::string fd = file.text();
  const char* bad[] = {"", "-1", "+1", "01", "1x", " 1", "1 ", "0x1", "4294967296"};
  for (const char* text : bad) {
    SharedBlock block;
    EXPECT_EQ(MapSharedBlock(text, "0", &block), BlockError::kBadDescriptorText) << text;
    EXPECT_EQ(MapSharedBlock(fd.c_str(), text, &block), BlockError::kBadOffsetText) << text;
    EXPECT_EQ(block.data(), nullptr);
  }
  SharedBlock block;
  EXPECT_EQ(MapSharedBlock(nullptr, "0", &block), BlockError::kBadDescriptorText);
  EXPECT_EQ(MapSharedBlock(fd.c_str(), nullptr, &block), BlockError::kBadOffsetText);
  EXPECT_EQ(MapSharedBlock("2147483648", "0", &block), BlockError::kBadDescriptorText);
}

TEST(SharedBlockTest, DescriptorMustHoldTheWholeBlockWritably) {
  MemFile exact(kSharedBlockSize), short_file(kSharedBlockSize - 1);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string proc = "/proc/self/fd/" + exact.text();
  int read_only = open(proc.c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  int closed = dup(read_only);
  close(closed);

  struct Case {
    int fd;
    const char* offset;
    BlockError want;
  } cases[] = {
      {exact.fd(), "0", BlockError::kNone},
      {exact.fd(), "1", BlockError::kTooSmall},
      {short_file.fd(), "0", BlockError::kTooSmall},
      {pipe_fds[0], "0", BlockError::kBadDescriptor},
      {closed, "0", BlockError::kBadDescriptor},
      {read_only, "0", BlockError::kMapFailed},
  };
  for (const Case& c : cases) {
    SharedBlock block;
    BlockError got = MapSharedBlock(std::to_string(c.fd).c_str(), c.offset, &block);
    EXPECT_EQ(got, c.want) << "fd " << c.fd << " offset " << c.offset << ": "
                           << BlockErrorText(got);
    EXPECT_EQ(block.data() != nullptr, c.want == BlockError::kNone);
  }
  close(read_only);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(SharedBlockTest, CreatedFileIsZeroedInheritableAndFixedInSize) {
  platform::UniqueFd fd;
  SharedBlock block;
  ASSERT_EQ(CreateBlockFile(&fd, &block), BlockError::kNone);
  EXPECT_EQ(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(kSharedBlockSize));
  for (size_t i = 0; i < kSharedBlockSize; ++i) ASSERT_EQ(block.data()[i], 0) << i;
  EXPECT_NE(ftruncate(fd.get(), 0), 0);
  EXPECT_NE(ftruncate(fd.get(), 2 * kSharedBlockSize), 0);
  fd.reset();
  block.data()[0] = 1;  // the mapping outlives the descriptor
}

TEST(SharedBlockTest, NextProgramFieldHoldsAtMostElevenCharacters) {
  uint8_t b[kSharedBlockSize];
  std::memset(b, 'p', sizeof b);  // a full parameter area right after the field

  ASSERT_TRUE(WriteNextProgram(b, "ELEVENCHARS"));
  EXPECT_EQ(std::memcmp(b, "ELEVENCHARSp", 12), 0);
  EXPECT_EQ(ReadNextProgram(b), "ELEVENCHARS");

  ASSERT_TRUE(WriteNextProgram(b, "MENU"));
  EXPECT_EQ(std::memcmp(b, "MENU\0\0\0\0\0\0\0p", 12), 0);
  EXPECT_EQ(ReadNextProgram(b), "MENU");

  EXPECT_FALSE(WriteNextProgram(b, "TWELVECHARSX"));
  EXPECT_FALSE(WriteNextProgram(b, std::string_view("A\0B", 3)));
  EXPECT_EQ(ReadNextProgram(b), "MENU");
}

TEST(SharedBlockTest, ParameterIsCutSoItsTerminatorFits) {
  uint8_t b[kSharedBlockSize + 1];
  std::memset(b, 'x', sizeof b);
  EXPECT_EQ(ReadParameter(b), std::string(kParameterSize, 'x'));

  WriteParameter(b, std::string(2000, 'y'));
  EXPECT_EQ(ReadParameter(b), std::string(kParameterSize - 1, 'y'));
  EXPECT_EQ(b[kSharedBlockSize - 1], 0);
  EXPECT_EQ(b[kSharedBlockSize], 'x');

  WriteParameter(b, "ABC");
  EXPECT_EQ(std::memcmp(b + kParameterOffset, "ABC\0y", 5), 0);
  EXPECT_EQ(b[kParameterOffset - 1], 'x');
}

}  // namespace
}  // namespace korvan::launcher
