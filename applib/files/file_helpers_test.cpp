#include "applib/files/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/client/record_locks.h"
#include "applib/files/file_io.h"
#include "platform/dos_directory.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::applib {
namespace {

std::optional<std::string> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A current directory holding
//   accounts.sy  Budget.SY  notes.txt ("hello\r\n")  readonly.txt (mode 0444)
//   Data/order.dbf  sys.sy/ (a directory)
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedVariables();
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(dir_.MakeDir("Data"));
    for (const char* f : {"accounts.sy", "Budget.SY", "Data/order.dbf"})
      ASSERT_TRUE(dir_.MakeFile(f)) << f;
    Write("notes.txt", "hello\r\n");
    ASSERT_TRUE(dir_.MakeFile("readonly.txt", 0444));
    ASSERT_TRUE(dir_.MakeDir("sys.sy"));
    ASSERT_TRUE(dir_.Enter());
  }
  void TearDown() override { ResetSharedVariables(); }

  void Write(const std::string& rel, const std::string& bytes) {
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }
  std::optional<std::string> Read(const std::string& rel) { return Contents(dir_ / rel); }

  static int16_t Open(const std::string& name, int16_t n, const std::string& mode,
                      int16_t length = 0, const std::string& share = "N", int16_t lock = 0) {
    int16_t failed = -1;
    OPENFILE(name, n, mode, length, share, lock, failed);
    return failed;
  }

  platform::testing::ScratchDir dir_;
};

TEST_F(FilesTest, SearchGivesTheBareNameOfTheFirstOrdinaryFile) {
  struct Case {
    const char* pattern;
    int16_t found;
    const char* name;  // afterwards
  };
  for (const Case& c : {
           Case{"*.SY", 1, "accounts.sy"},
           Case{"DATA\\*.DBF", 1, "order.dbf"},
           Case{"data/ORDER.DBF", 1, "order.dbf"},
           Case{"BUDGET.SY", 1, "Budget.SY"},
           Case{"SYS.SY", 0, "SYS.SY"},
           Case{"*.DBF", 0, "*.DBF"},
           Case{"MISSING\\*.SY", 0, "MISSING\\*.SY"},
           Case{"", 0, ""},
       }) {
    std::string name = c.pattern;
    int16_t found = -1;
    SEARCH(name, found);
    EXPECT_EQ(found, c.found) << c.pattern;
    EXPECT_EQ(name, c.name) << c.pattern;
  }
}

TEST_F(FilesTest, SearchNextContinuesTheLastSearch) {
  std::vector<std::string> names;
  std::string name = "*.SY";
  int16_t found = 0;
  for (SEARCH(name, found); found == 1; SEARCHNEXT(name, found)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"accounts.sy", "Budget.SY"}));
  name = "kept";
  SEARCHNEXT(name, found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(name, "kept");

  // A new search starts afresh and replaces the old one.
  name = "*.TXT";
  SEARCH(name, found);
  EXPECT_EQ(name, "notes.txt");
  SEARCHNEXT(name, found);
  EXPECT_EQ(name, "readonly.txt");
}

TEST_F(FilesTest, DirFirstAndDirNextWorkInTheBuffer) {
  std::string buffer = std::string("*.sy") + std::string(36, '\0');
  DIRFIRST(buffer);
  ASSERT_EQ(buffer.size(), kSearchBufferSize);
  EXPECT_EQ(buffer.substr(0, 12), std::string("accounts.sy\0", 12));
  DIRNEXT(buffer);
  EXPECT_EQ(buffer.substr(0, 10), std::string("Budget.SY\0", 10));
  DIRNEXT(buffer);
  EXPECT_EQ(buffer[0], '\0');

  std::string nothing = "*.XYZ";
  DIRFIRST(nothing);
  EXPECT_EQ(nothing.size(), kSearchBufferSize);
  EXPECT_EQ(nothing[0], '\0');
  std::string empty;
  DIRNEXT(empty);
  EXPECT_EQ(empty, std::string(kSearchBufferSize, '\0'));
}

TEST_F(FilesTest, LongNamesAreSearchedWhole) {
  ASSERT_TRUE(dir_.MakeDir("a_directory_with_a_longer_name"));
  ASSERT_TRUE(dir_.MakeFile("a_directory_with_a_longer_name/ledger.sy"));
  std::string name = "A_DIRECTORY_WITH_A_LONGER_NAME\\LEDGER.SY";
  ASSERT_GE(name.size(), 39u);
  int16_t found = 0;
  SEARCH(name, found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(name, "ledger.sy");
}

TEST_F(FilesTest, DelFileReportsFailureAsAFlag) {
  struct Case {
    const char* name;
    int16_t ok;
    const char* gone;  // the file that no longer exists, if any
  };
  for (const Case& c : {
           Case{"NOTES.TXT", 1, "notes.txt"},
           Case{"data\\Order.Dbf", 1, "Data/order.dbf"},
           Case{"NOTES.TXT", 0, nullptr},   // already gone
           Case{"SYS.SY", 0, nullptr},      // a directory
           Case{"*.SY", 0, nullptr},        // wildcards delete nothing
           Case{"READONLY.TXT", 0, nullptr},
           Case{"", 0, nullptr},
       }) {
    int16_t ok = -1;
    DELFILE(c.name, ok);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.gone != nullptr) {
      EXPECT_FALSE(Exists(dir_ / c.gone)) << c.name;
    }
  }
  for (const char* kept : {"accounts.sy", "Budget.SY", "readonly.txt", "sys.sy"})
    EXPECT_TRUE(Exists(dir_ / kept)) << kept;
}

TEST_F(FilesTest, RenFileRenamesAndMovesButNeverReplaces) {
  struct Case {
    const char* from;
    const char* to;
    int16_t ok;
    const char* now;  // where the file is afterwards, for ok = 1
  };
  for (const Case& c : {
           Case{"NOTES.TXT", "Memo.Txt", 1, "Memo.Txt"},
           Case{"memo.txt", "DATA\\MEMO.TXT", 1, "Data/MEMO.TXT"},
           Case{"DATA\\MEMO.TXT", "ACCOUNTS.SY", 0, nullptr},  // exists
           Case{"DATA\\MEMO.TXT", "budget.sy", 0, nullptr},    // exists in another case
           Case{"DATA\\MEMO.TXT", "NODIR\\MEMO.TXT", 0, nullptr},
           Case{"DATA\\MEMO.TXT", "*.TXT", 0, nullptr},
           Case{"*.SY", "X.SY", 0, nullptr},
           Case{"MISSING.TXT", "X.TXT", 0, nullptr},
       }) {
    int16_t ok = -1;
    RENFILE(c.from, c.to, ok);
    EXPECT_EQ(ok, c.ok) << c.from << " -> " << c.to;
    if (c.now != nullptr) {
      EXPECT_EQ(Read(c.now), "hello\r\n") << c.now;
    }
  }
  EXPECT_EQ(Read("Data/MEMO.TXT"), "hello\r\n");
  EXPECT_EQ(Read("accounts.sy"), "");
  EXPECT_FALSE(Exists(dir_ / "X.SY"));
}

// What each kind of open does to the file, written through its statement,
// with and without sharing modes.
TEST_F(FilesTest, OpenFileModesAndRecordLengths) {
  struct Case {
    const char* mode;
    int16_t length;
    std::optional<std::string> before;  // nullopt: no such file yet
    std::string after;
  };
  const std::vector<Case> cases = {
      {"O", 0, "old\r\n", "new"},
      {"O", 0, std::nullopt, "new"},
      {"A", 0, "old", "oldnew"},
      {"x", 0, std::nullopt, "new"},
      {"I", 3, "abcdef", std::string("abcnew", 6)},
      {"O", 3, std::nullopt, std::string("\0\0\0new", 6)},
  };
  for (const char* share : {"N", "Y"}) {
    for (const Case& c : cases) {
      std::string where = std::string(c.mode) + "/" + std::to_string(c.length) + "/" + share;
      for (const char* old : {"test.dat", "TEST.DAT"}) unlink((dir_ / old).c_str());
      if (c.before) Write("test.dat", *c.before);
      ASSERT_EQ(Open("TEST.DAT", 4, c.mode, c.length, share, 1), 0) << where;
      if (c.length == 0) {
        WriteText(4, "new");
      } else {
        PutRecord(4, 2, "new");
      }
      CLOSEFILE(4, share);
      // An existing file is found in any case; a new one is created as spelled.
      EXPECT_EQ(Read(c.before ? "test.dat" : "TEST.DAT"), c.after) << where;
    }
  }
}

TEST_F(FilesTest, OpenFileFailuresBecomeTheFlag) {
  struct Case {
    const char* name;
    int16_t number;
    const char* mode;
    int16_t length;
  };
  for (const Case& c : {
           Case{"MISSING.TXT", 1, "I", 0},
           Case{"NODIR\\NEW.TXT", 1, "O", 0},
           Case{"NODIR\\NEW.DAT", 1, "I", 32},
           Case{"SYS.SY", 1, "I", 0},
           Case{"SYS.SY", 1, "A", 0},
           Case{"*.TXT", 1, "O", 0},
           Case{"", 1, "O", 0},
           Case{"NEW.TXT", 0, "O", 0},
           Case{"NEW.TXT", -1, "O", 0},
           Case{"NEW.TXT", 256, "O", 0},
           Case{"NEW.DAT", 1, "O", -5},
       }) {
    EXPECT_EQ(Open(c.name, c.number, c.mode, c.length), 1) << c.name << " #" << c.number;
    EXPECT_EQ(FindProgramFile(c.number), nullptr);
  }
  for (const char* absent : {"MISSING.TXT", "NEW.TXT", "NEW.DAT", "*.TXT"})
    EXPECT_FALSE(Exists(dir_ / absent)) << absent;
}

TEST_F(FilesTest, OpenFileOnANumberInUse) {
  ASSERT_EQ(Open("NOTES.TXT", 5, "I"), 0);
  // Sequential: nothing happens and the open counts as done.
  EXPECT_EQ(Open("OTHER.TXT", 5, "O"), 0);
  EXPECT_FALSE(Exists(dir_ / "OTHER.TXT"));
  EXPECT_EQ(ReadLine(5), "hello");
  // Random: the number is taken.
  EXPECT_EQ(Open("OTHER.DAT", 5, "I", 16), 1);
  EXPECT_FALSE(Exists(dir_ / "OTHER.DAT"));
}

// The record locks find an open file by its number, with its record length:
// 128 bytes for a sequential file, the given length for a random one.
TEST_F(FilesTest, RecordLocksFindTheOpenFilesByNumber) {
  ASSERT_EQ(Open("NOTES.TXT", 1, "I"), 0);
  ASSERT_EQ(Open("DATA\\ORDER.DBF", 2, "I", 72), 0);
  struct Case {
    int16_t file;
    const char* path;
    off_t record_length;
  };
  for (const Case& c : {Case{1, "notes.txt", kSequentialRecordLength},
                        Case{2, "Data/order.dbf", 72}}) {
    int16_t result = -1;
    RECLOCK(c.file, int16_t(2), result);
    ASSERT_EQ(result, 0) << c.path;
    const int other = open((dir_ / c.path).c_str(), O_RDWR | O_CLOEXEC);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = off_t(ShareMarkerStart());
    ASSERT_EQ(fcntl(other, F_OFD_GETLK, &l), 0);
    close(other);
    EXPECT_EQ(l.l_start, c.record_length) << c.path;
    EXPECT_EQ(l.l_len, c.record_length) << c.path;
  }
  CLOSEFILE(2, "N");
  EXPECT_EQ(FindProgramFile(2), nullptr);
  int16_t result = -1;
  RECLOCK(int16_t(2), int16_t(1), result);
  EXPECT_EQ(result, 1) << "a closed number has nothing to lock";
  for (int16_t n : {int16_t(0), int16_t(-1), int16_t(kLastFileNumber + 1)})
    EXPECT_EQ(FindProgramFile(n), nullptr) << n;
}

// A first open with share "Y" and each lock value, then plain opens of the
// same file for reading and for writing.
TEST_F(FilesTest, SharingModesOfTheLockValue) {
  struct Case {
    int16_t lock;
    bool read_granted;
    bool write_granted;
  };
  for (const Case& c : {
           Case{0, true, true},     // compatibility
           Case{1, true, true},     // deny none
           Case{2, false, false},   // deny read and write
           Case{3, true, false},    // deny write
           Case{4, false, true},    // any other: deny read
           Case{-1, false, true},
       }) {
    ASSERT_EQ(Open("NOTES.TXT", 1, "I", 0, "Y", c.lock), 0) << c.lock;
    EXPECT_EQ(Open("notes.txt", 2, "I"), c.read_granted ? 0 : 1) << c.lock;
    EXPECT_EQ(Open("notes.txt", 3, "O"), c.write_granted ? 0 : 1) << c.lock;
    // A refused output open leaves the file as it was.
    if (!c.write_granted) {
      EXPECT_EQ(Read("notes.txt"), "hello\r\n") << c.lock;
    }
    for (int16_t n : {int16_t(1), int16_t(2), int16_t(3)}) CLOSEFILE(n, "N");
    Write("notes.txt", "hello\r\n");
  }
}

TEST_F(FilesTest, LockValueCountsOnlyWithShareY) {
  ASSERT_EQ(Open("NOTES.TXT", 1, "I", 0, "N", 2), 0);
  EXPECT_EQ(Open("NOTES.TXT", 2, "A", 0, "N", 2), 0);
  EXPECT_EQ(Open("NOTES.TXT", 3, "I", 16, "y", 2), 0);
  // And a file held in compatibility mode still refuses an exclusive open.
  EXPECT_EQ(Open("NOTES.TXT", 4, "I", 0, "Y", 2), 1);
  CLOSEFILE(1, "N");
  CLOSEFILE(2, "N");
  CLOSEFILE(3, "N");
  EXPECT_EQ(Open("NOTES.TXT", 4, "I", 0, "Y", 2), 0);
}

class RecordLockedFilesTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_EQ(Open("ACCOUNTS.SY", 1, "I", 8, "Y", 1), 0);
    ASSERT_EQ(Open("BUDGET.SY", 2, "I", 8, "Y", 1), 0);
    int16_t result = -1;
    for (int16_t file : {int16_t(1), int16_t(2)}) {
      RECLOCK(file, int16_t(3), result);
      ASSERT_EQ(result, 0) << file;
    }
  }
  static int Noted(int16_t file) {
    int n = 0;
    for (const RecordLockEntry& e : shared_variables.record_locks.entries) n += e.file == file;
    return n;
  }
  // Whether another open of `rel` can lock record 3 (bytes 16 to 23).
  bool OthersCanLockRecord3(const std::string& rel) {
    int fd = open((dir_ / rel).c_str(), O_RDWR | O_CLOEXEC);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 16;
    l.l_len = 8;
    bool free = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
    close(fd);
    return free;
  }
};

TEST_F(RecordLockedFilesTest, CloseFileWithShareYReleasesEveryRecordLock) {
  CLOSEFILE(1, "Y");
  EXPECT_EQ(FindProgramFile(1), nullptr);
  EXPECT_EQ(Noted(1), 0);
  EXPECT_EQ(Noted(2), 0);
  EXPECT_TRUE(OthersCanLockRecord3("Budget.SY"));
  EXPECT_NE(FindProgramFile(2), nullptr);
}

TEST_F(RecordLockedFilesTest, CloseFileWithoutShareForgetsOnlyItsOwnLocks) {
  CLOSEFILE(1, "N");
  EXPECT_EQ(Noted(1), 0);
  EXPECT_EQ(Noted(2), 1);
  EXPECT_TRUE(OthersCanLockRecord3("accounts.sy"));
  EXPECT_FALSE(OthersCanLockRecord3("Budget.SY"));
}

TEST_F(RecordLockedFilesTest, CloseAllFilesClosesEveryFileAndLock) {
  ASSERT_EQ(Open("NOTES.TXT", kLastFileNumber, "I", 0, "Y", 2), 0);
  CloseAllFiles();
  for (int16_t n : {int16_t(1), int16_t(2), kLastFileNumber}) {
    EXPECT_EQ(FindProgramFile(n), nullptr) << n;
  }
  EXPECT_EQ(Noted(1) + Noted(2), 0);
  EXPECT_TRUE(OthersCanLockRecord3("Budget.SY"));
  EXPECT_EQ(Open("NOTES.TXT", 9, "I", 0, "Y", 2), 0);
}

// The scratch directory in DOS form, without drive and leading "\".
std::string DosForm(const std::string& linux_path) {
  platform::PathResult r = platform::ToDosDirectory(linux_path);
  EXPECT_TRUE(r.ok());
  return r.path;
}

TEST_F(FilesTest, CurDirGivesDriveCAndTheDirectoryBelowTheRoot) {
  int16_t drive = 0;
  std::string buffer(kDirectoryBufferSize, 'x');
  CURDIR(drive, buffer);
  EXPECT_EQ(drive, 3);
  std::string expected = DosForm(dir_.path());
  ASSERT_GE(buffer.size(), std::max(kDirectoryBufferSize, expected.size() + 1));
  EXPECT_EQ(buffer.substr(0, expected.size() + 1), expected + '\0');
  EXPECT_NE(expected.front(), '\\');

  ASSERT_EQ(chdir("/"), 0);
  CURDIR(drive, buffer);
  EXPECT_EQ(buffer[0], '\0');
}

class FindPathTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    const char* old = std::getenv("KVRUN");
    if (old != nullptr) saved_ = old;
    for (const char* d : {"A", "B"}) ASSERT_TRUE(dir_.MakeDir(d));
    ASSERT_TRUE(dir_.MakeFile("A/both.sy"));
    ASSERT_TRUE(dir_.MakeFile("B/both.sy"));
    ASSERT_TRUE(dir_.MakeFile("B/only_b.sy"));
    ASSERT_TRUE(dir_.MakeDir("A/dironly.sy"));
  }
  void TearDown() override {
    if (saved_) {
      setenv("KVRUN", saved_->c_str(), 1);
    } else {
      unsetenv("KVRUN");
    }
    FilesTest::TearDown();
  }
  // `sub` of the scratch directory as a DOS path with drive.
  std::string Dos(const std::string& sub) { return "C:\\" + DosForm(dir_ / sub); }

  std::optional<std::string> saved_;
};

TEST_F(FindPathTest, CurrentDirectoryFirstThenKvrunInOrder) {
  const std::string a = Dos("A"), b = Dos("B");
  const std::string here = "C:\\" + DosForm(dir_.path()) + "\\";
  struct Case {
    std::optional<std::string> kvrun;
    const char* name;
    std::string expected;
  };
  for (const Case& c : {
           Case{a + ";" + b, "ACCOUNTS.SY", here},
           Case{a + ";" + b, "BOTH.SY", a + "\\"},
           Case{b + ";" + a, "BOTH.SY", b + "\\"},
           Case{a + ";" + b, "ONLY_B.SY", b + "\\"},
           Case{a + "\\;" + b + "\\", "ONLY_B.SY", b + "\\"},
           Case{a + ";;" + b, "ONLY_B.SY", b + "\\"},
           // Linux paths work too; "/" counts as the ending separator.
           Case{dir_ / "B", "only_b.sy", dir_ / "B\\"},
           Case{dir_ / "B/", "only_b.sy", dir_ / "B/"},
           Case{a + ";" + b, "DIRONLY.SY", ""},
           Case{a + ";" + b, "NOWHERE.SY", ""},
           Case{std::nullopt, "BOTH.SY", ""},
           Case{"", "BOTH.SY", ""},
       }) {
    if (c.kvrun) {
      setenv("KVRUN", c.kvrun->c_str(), 1);
    } else {
      unsetenv("KVRUN");
    }
    std::string name = c.name;
    FINDPATH(name);
    EXPECT_EQ(name, c.expected) << c.name << " with KVRUN=" << c.kvrun.value_or("(unset)");
  }
}

// Refusals that a disk gives only to some users (root passes most of them),
// made in memory for everyone: each becomes its helper's flag.
TEST(FileHelpersOnMemoryTest, RefusalsOfTheFileSystemBecomeTheFlag) {
  using Op = platform::testing::MemFileSystem::Op;
  ResetSharedVariables();
  platform::testing::MemFileSystem mem;
  mem.MakeDirectory("/work");
  mem.SetCurrentDirectory("/work");
  mem.WriteFile("/work/a.txt", "a");
  UseFileSystem(&mem);

  int16_t ok = -1, failed = -1, found = -1;
  mem.FailEvery(Op::kDelete, EACCES);
  DELFILE("A.TXT", ok);
  EXPECT_EQ(ok, 0);
  mem.FailEvery(Op::kRename, EACCES);
  RENFILE("A.TXT", "B.TXT", ok);
  EXPECT_EQ(ok, 0);
  mem.FailEvery(Op::kOpen, EACCES);
  OPENFILE("A.TXT", 1, "I", 0, "N", 0, failed);
  EXPECT_EQ(failed, 1);
  mem.FailEvery(Op::kList, EIO);
  std::string name = "*.TXT";
  SEARCH(name, found);
  EXPECT_EQ(found, 0);
  for (Op op : {Op::kDelete, Op::kRename, Op::kOpen, Op::kList}) mem.FailEvery(op, 0);
  EXPECT_EQ(mem.ReadFile("/work/a.txt"), "a") << "nothing was changed";

  // The read-only attribute keeps a file from being deleted, not renamed.
  mem.SetReadOnly("/work/a.txt");
  DELFILE("A.TXT", ok);
  EXPECT_EQ(ok, 0);
  RENFILE("A.TXT", "B.TXT", ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(mem.ReadFile("/work/B.TXT"), "a");
  ResetSharedVariables();
}

}  // namespace
}  // namespace korvan::applib
