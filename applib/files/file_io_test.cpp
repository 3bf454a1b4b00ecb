#include "applib/files/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"
#include "applib/shared_variables.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::applib {
namespace {

OpenRequest Plain(FileKind kind, int32_t record_length = 0) {
  OpenRequest r;
  r.kind = kind;
  r.record_length = record_length;
  return r;
}

// The run-time error number `f` raises, or 0.
int16_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedVariables();
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(dir_.MakeDir("Data"));
    ASSERT_TRUE(dir_.Enter());
  }
  void TearDown() override { ResetSharedVariables(); }

  void Write(const std::string& rel, const std::string& bytes) {
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }

  platform::testing::ScratchDir dir_;
};

TEST_F(FileIoTest, OpenFailuresAsRunTimeErrorNumbers) {
  Write("Data/held.dat", "x");
  OpenRequest exclusive = Plain(FileKind::kRandom, 8);
  exclusive.with_sharing = true;
  exclusive.access = FileAccess::kReadWrite;
  exclusive.mode = ShareMode::kDenyReadWrite;
  ASSERT_EQ(OpenProgramFile(9, "DATA\\HELD.DAT", exclusive), 0);

  struct Case {
    int16_t file;
    const char* name;
    OpenRequest request;
    int16_t number;
  };
  for (const Case& c : {
           Case{1, "MISSING.TXT", Plain(FileKind::kInput), 53},
           Case{1, "NODIR\\MISSING.TXT", Plain(FileKind::kInput), 76},
           Case{1, "NODIR\\NEW.TXT", Plain(FileKind::kOutput), 76},
           Case{1, "DATA", Plain(FileKind::kInput), 75},
           Case{1, "DATA\\*.TXT", Plain(FileKind::kOutput), 64},
           Case{1, "", Plain(FileKind::kOutput), 64},
           Case{0, "NEW.TXT", Plain(FileKind::kOutput), 52},
           Case{256, "NEW.TXT", Plain(FileKind::kOutput), 52},
           Case{9, "NEW.TXT", Plain(FileKind::kOutput), 55},
           Case{1, "NEW.DAT", Plain(FileKind::kRandom, 0), 59},
           Case{1, "data\\held.dat", Plain(FileKind::kInput), 70},
       }) {
    EXPECT_EQ(OpenProgramFile(c.file, c.name, c.request), c.number) << c.name << " #" << c.file;
    if (c.file != 9) {
      EXPECT_EQ(FindProgramFile(c.file), nullptr);
    }
  }
}

TEST_F(FileIoTest, ReadLineAcrossLineEndsUntilPastTheEnd) {
  std::string big(10000, 'z');
  Write("lines.txt", "one\r\ntwo\n\nthree\r\n" + big + "\nlast");
  ASSERT_EQ(OpenProgramFile(1, "LINES.TXT", Plain(FileKind::kInput)), 0);
  for (const std::string& expected : {std::string("one"), std::string("two"), std::string(),
                                      std::string("three"), big, std::string("last")}) {
    EXPECT_FALSE(AtEndOfFile(1));
    EXPECT_EQ(ReadLine(1), expected);
  }
  EXPECT_TRUE(AtEndOfFile(1));
  uint32_t line = 0;
  try {
    line = __LINE__ + 1;
    ReadLine(1);
    ADD_FAILURE() << "no error past the end";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), rte::kInputPastEnd);
    EXPECT_EQ(e.line(), line) << "the caller's line";
  }
}

TEST_F(FileIoTest, CtrlZEndsATextFile) {
  Write("dos.txt", "first\r\n\x1Asecond\r\n");
  ASSERT_EQ(OpenProgramFile(1, "DOS.TXT", Plain(FileKind::kInput)), 0);
  EXPECT_EQ(ReadLine(1), "first");
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(ErrorOf([] { ReadLine(1); }), rte::kInputPastEnd);

  Write("empty.txt", "");
  ASSERT_EQ(OpenProgramFile(2, "EMPTY.TXT", Plain(FileKind::kInput)), 0);
  EXPECT_TRUE(AtEndOfFile(2));
  EXPECT_EQ(ErrorOf([] { ReadLine(2); }), rte::kInputPastEnd);
}

TEST_F(FileIoTest, ReadRestKeepsEveryByteUpToCtrlZ) {
  const std::string big(10000, 'q');
  Write("items.txt", "\"a\r\nb\",c\rd\n" + big + "\r\n\x1A" "after");
  ASSERT_EQ(OpenProgramFile(1, "ITEMS.TXT", Plain(FileKind::kInput)), 0);
  EXPECT_EQ(ReadLine(1), "\"a");
  EXPECT_EQ(ReadRest(1), "b\",c\rd\n" + big + "\r\n") << "line ends as they stand";
  EXPECT_EQ(ReadRest(1), "");
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(ErrorOf([] { ReadRest(2); }), rte::kBadFileNameOrNumber);
  ASSERT_EQ(OpenProgramFile(2, "OUT.TXT", Plain(FileKind::kOutput)), 0);
  EXPECT_EQ(ErrorOf([] { ReadRest(2); }), rte::kBadFileMode);
}

TEST_F(FileIoTest, RandomRecordsReadAndWrite) {
  Write("table.dat", "AAAABBBBCC");
  ASSERT_EQ(OpenProgramFile(2, "TABLE.DAT", Plain(FileKind::kRandom, 4)), 0);
  EXPECT_EQ(GetRecord(2, 2), "BBBB");
  EXPECT_FALSE(AtEndOfFile(2));
  EXPECT_EQ(GetRecord(2, 3), std::string("CC\0\0", 4));
  EXPECT_TRUE(AtEndOfFile(2));
  PutRecord(2, 5, "EE");
  PutRecord(2, 1, "aaaa");
  EXPECT_EQ(GetRecord(2, 5), std::string("EE\0\0", 4));
  ASSERT_EQ(CloseProgramFile(2), 0);
  std::ifstream in(dir_ / "table.dat", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, std::string("aaaaBBBBCC\0\0\0\0\0\0EE\0\0", 20));
}

TEST_F(FileIoTest, StatementsThatDoNotFitTheFile) {
  Write("in.txt", "x\r\n");
  ASSERT_EQ(OpenProgramFile(1, "IN.TXT", Plain(FileKind::kInput)), 0);
  ASSERT_EQ(OpenProgramFile(2, "OUT.TXT", Plain(FileKind::kOutput)), 0);
  ASSERT_EQ(OpenProgramFile(3, "REC.DAT", Plain(FileKind::kRandom, 4)), 0);
  ASSERT_EQ(OpenProgramFile(4, "LOG.TXT", Plain(FileKind::kAppend)), 0);
  struct Case {
    const char* what;
    std::function<void()> statement;
    int16_t number;
  };
  for (const Case& c : {
           Case{"read from a closed number", [] { ReadLine(7); }, 52},
           Case{"write to a closed number", [] { WriteLine(7, "x"); }, 52},
           Case{"end of a closed number", [] { AtEndOfFile(7); }, 52},
           Case{"write to input", [] { WriteText(1, "x"); }, 54},
           Case{"read from output", [] { ReadLine(2); }, 54},
           Case{"read from append", [] { ReadLine(4); }, 54},
           Case{"end of output", [] { AtEndOfFile(2); }, 54},
           Case{"record of a sequential file", [] { GetRecord(1, 1); }, 54},
           Case{"line of a random file", [] { ReadLine(3); }, 54},
           Case{"record 0", [] { GetRecord(3, 0); }, 63},
           Case{"record -1", [] { PutRecord(3, -1, "x"); }, 63},
           Case{"record too long", [] { PutRecord(3, 1, "12345"); }, 50},
       }) {
    EXPECT_EQ(ErrorOf(c.statement), c.number) << c.what;
  }
}

TEST_F(FileIoTest, FullDiskIsRunTimeError61) {
  struct stat st;
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(OpenProgramFile(1, "\\dev\\full", Plain(FileKind::kOutput)), 0);
  EXPECT_EQ(ErrorOf([] { WriteLine(1, "more"); }), rte::kDiskFull);
}

TEST_F(FileIoTest, ReadOnlyRandomFileRefusesWrites) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  Write("ro.dat", "abcd");
  ASSERT_EQ(chmod((dir_ / "ro.dat").c_str(), 0444), 0);
  ASSERT_EQ(OpenProgramFile(1, "RO.DAT", Plain(FileKind::kRandom, 2)), 0);
  EXPECT_EQ(GetRecord(1, 2), "cd");
  EXPECT_EQ(ErrorOf([] { PutRecord(1, 1, "xy"); }), rte::kPathFileAccessError);
  EXPECT_EQ(OpenProgramFile(2, "RO.DAT", Plain(FileKind::kOutput)), rte::kPermissionDenied);
}

// The same statements on files kept in memory, where a disk fills up, a
// call fails or a file is read-only on demand, whoever runs the test.
class FileIoOnMemoryTest : public ::testing::Test {
 protected:
  using Op = platform::testing::MemFileSystem::Op;

  void SetUp() override {
    ResetSharedVariables();
    mem_.MakeDirectory("/work");
    mem_.SetCurrentDirectory("/work");
    UseFileSystem(&mem_);
  }
  void TearDown() override { ResetSharedVariables(); }

  platform::testing::MemFileSystem mem_;
};

TEST_F(FileIoOnMemoryTest, FullDiskIsError61AndKeepsWhatFitted) {
  ASSERT_EQ(OpenProgramFile(1, "OUT.TXT", Plain(FileKind::kOutput)), 0);
  ASSERT_EQ(OpenProgramFile(2, "REC.DAT", Plain(FileKind::kRandom, 4)), 0);
  mem_.set_free_space(8);
  WriteLine(1, "abcd");
  EXPECT_EQ(ErrorOf([] { WriteLine(1, "more"); }), rte::kDiskFull);
  EXPECT_EQ(mem_.ReadFile("/work/OUT.TXT"), "abcd\r\nmo") << "a short write keeps its part";
  EXPECT_EQ(ErrorOf([] { PutRecord(2, 1, "x"); }), rte::kDiskFull);
  mem_.set_free_space(std::nullopt);
  PutRecord(2, 1, "wxyz");
  EXPECT_EQ(mem_.ReadFile("/work/REC.DAT"), "wxyz");
}

// A write that fails at the k-th call, for every k of a run of statements:
// each failure is the run-time error of its errno, and every write before
// it stands.
TEST_F(FileIoOnMemoryTest, WriteFailingAtEachCallIsARunTimeError) {
  struct Case {
    int err;
    int16_t number;
  };
  for (const Case& c : {Case{ENOSPC, rte::kDiskFull}, Case{EDQUOT, rte::kDiskFull},
                        Case{EFBIG, rte::kDiskFull}, Case{EIO, rte::kDeviceIoError}}) {
    for (long k = 0; k < 3; ++k) {
      SCOPED_TRACE("errno " + std::to_string(c.err) + ", write " + std::to_string(k + 1));
      ASSERT_EQ(OpenProgramFile(1, "OUT.TXT", Plain(FileKind::kOutput)), 0);
      mem_.FailWritesAfter(mem_.writes() + k, c.err);
      int16_t number = 0;
      int written = 0;
      for (const char* line : {"one", "two", "three"}) {
        number = ErrorOf([line] { WriteLine(1, line); });
        if (number != 0) break;
        ++written;
      }
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(written, k);
      const std::string before[] = {"", "one\r\n", "one\r\ntwo\r\n"};
      EXPECT_EQ(mem_.ReadFile("/work/OUT.TXT"), before[k]);
      mem_.FailWritesAfter(-1);
      ASSERT_EQ(CloseProgramFile(1), 0);
    }
  }
}

TEST_F(FileIoOnMemoryTest, ReadOnlyFileRefusesWritesWhoeverRuns) {
  mem_.WriteFile("/work/ro.dat", "abcd");
  mem_.SetReadOnly("/work/ro.dat");
  ASSERT_EQ(OpenProgramFile(1, "RO.DAT", Plain(FileKind::kRandom, 2)), 0);
  EXPECT_EQ(GetRecord(1, 2), "cd");
  EXPECT_EQ(ErrorOf([] { PutRecord(1, 1, "xy"); }), rte::kPathFileAccessError);
  EXPECT_EQ(OpenProgramFile(2, "RO.DAT", Plain(FileKind::kOutput)), rte::kPermissionDenied);
  EXPECT_EQ(OpenProgramFile(3, "RO.DAT", Plain(FileKind::kAppend)), rte::kPermissionDenied);
  EXPECT_EQ(mem_.ReadFile("/work/ro.dat"), "abcd");
}

TEST_F(FileIoOnMemoryTest, FailedCallsBecomeTheirRunTimeErrors) {
  mem_.WriteFile("/work/in.txt", "line\r\n");
  mem_.FailEvery(Op::kOpen, EMFILE);
  EXPECT_EQ(OpenProgramFile(1, "IN.TXT", Plain(FileKind::kInput)), rte::kTooManyFiles);
  mem_.FailEvery(Op::kOpen, 0);

  ASSERT_EQ(OpenProgramFile(1, "IN.TXT", Plain(FileKind::kInput)), 0);
  mem_.FailEvery(Op::kRead, EIO);
  EXPECT_EQ(ErrorOf([] { ReadLine(1); }), rte::kDeviceIoError);
  mem_.FailEvery(Op::kRead, 0);
  EXPECT_EQ(ReadLine(1), "line") << "nothing was lost by the failed read";

  // A close that reports a lost write says so, and the file is closed.
  mem_.FailEvery(Op::kClose, EIO);
  EXPECT_EQ(CloseProgramFile(1), rte::kDeviceIoError);
  EXPECT_EQ(FindProgramFile(1), nullptr);
  EXPECT_EQ(mem_.open_handles(), 0);
}

}  // namespace
}  // namespace korvan::applib
