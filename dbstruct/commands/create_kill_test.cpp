// A create ended at each of its file calls, by SIGKILL or by the hang-up of
// its terminal (SIGHUP), on real files: the table and the memo file are each
// the old one or the complete new one, never a part, and never the old
// table beside a new memo file; a new table never keeps the old one's index
// file. A hang-up leaves no temporary file; SIGKILL only files whose names
// no reader takes for a table.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/files/file_table.h"
#include "dbstruct/commands/create_command.h"
#include "dbstruct/testing/system_file_fixture.h"
#include "platform/file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::dbstruct {
namespace {

using platform::FileHandle;
using platform::Result;
using platform::Status;

// The real file system, with the process ending itself by `signal` just
// before its `end_at`-th call that changes a file (from 1): a create, a
// write, a sync, a close, a rename or a delete.
class EndingFileSystem final : public platform::FileSystem {
 public:
  EndingFileSystem(int signal, long end_at) : signal_(signal), end_at_(end_at) {}

  bool Exists(const std::string& p) override { return fs_.Exists(p); }
  bool ListDirectory(const std::string& d, std::vector<std::string>* n) override {
    return fs_.ListDirectory(d, n);
  }
  bool IsExecutableFile(const std::string& p) override { return fs_.IsExecutableFile(p); }
  Result<platform::EntryInfo> Stat(const std::string& p, bool f) override {
    return fs_.Stat(p, f);
  }
  Result<std::string> CurrentDirectory() override { return fs_.CurrentDirectory(); }
  Status Delete(const std::string& p) override {
    Point();
    return fs_.Delete(p);
  }
  Status Rename(const std::string& f, const std::string& t) override {
    Point();
    return fs_.Rename(f, t);
  }
  Status Replace(const std::string& f, const std::string& t) override {
    Point();
    return fs_.Replace(f, t);
  }
  Result<FileHandle> Open(const std::string& p, const platform::OpenFlags& flags) override {
    if (flags.create) Point();
    return fs_.Open(p, flags);
  }
  Result<std::string> RealPath(const std::string& p) override { return fs_.RealPath(p); }
  Result<platform::EntryInfo> StatOpen(FileHandle h) override { return fs_.StatOpen(h); }
  Result<bool> NameLeadsTo(const std::string& p, FileHandle h) override {
    return fs_.NameLeadsTo(p, h);
  }
  Status CopyOwnerAndMode(FileHandle from, FileHandle to) override {
    return fs_.CopyOwnerAndMode(from, to);
  }
  Result<size_t> ReadAt(FileHandle h, uint64_t o, void* b, size_t n) override {
    return fs_.ReadAt(h, o, b, n);
  }
  Status WriteAt(FileHandle h, uint64_t o, const void* b, size_t n) override {
    Point();
    return fs_.WriteAt(h, o, b, n);
  }
  Status Truncate(FileHandle h, uint64_t s) override {
    Point();
    return fs_.Truncate(h, s);
  }
  Status Sync(FileHandle h) override {
    Point();
    return fs_.Sync(h);
  }
  Status Close(FileHandle h) override {
    Point();
    return fs_.Close(h);
  }
  Status Lock(FileHandle h, platform::LockType t, uint64_t o, uint64_t l) override {
    return fs_.Lock(h, t, o, l);
  }
  Result<bool> LockedByOther(FileHandle h, platform::LockType t, uint64_t o,
                             uint64_t l) override {
    return fs_.LockedByOther(h, t, o, l);
  }

 private:
  void Point() {
    if (++calls_ == end_at_) raise(signal_);
  }

  platform::FileSystem& fs_ = platform::DefaultFileSystem();
  int signal_;
  long end_at_;
  long calls_ = 0;
};

constexpr char kSystem[] = R"toml(
[system]
key_length = 110

[[database]]
name = "ORDERS"

[[database.field]]
name = "NO"
type = "NU"
length = 6

[[database.field]]
name = "REMARKS"
type = "MO"
length = 10

[[database.index]]
number = 1
expression = "NO"
)toml";

const std::set<std::string> kFiles = {"KORVAN.CFG", "SHOP.SY", "ORDERS.DBF", "ORDERS.DBT",
                                      "ORDERS1.NTX"};

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

class CreateKillTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // The old files of ORDERS beside its system file.
  void Prepare() {
    std::ofstream(dir_ / "KORVAN.CFG") << "\r\nSHOP\r\nheader\r\n0\r\nMenu\r\n\r\n0\r\n0\r\n0\r\n"
                                          "\"\",0\r\n\"\",0\r\n7\r\n1\r\n\r\n";
    std::ofstream(dir_ / "ORDERS.DBF") << "old table";
    std::ofstream(dir_ / "ORDERS.DBT") << "old memos";
    std::ofstream(dir_ / "ORDERS1.NTX") << "old index";
    dbstruct::testing::BuildSystemFileAt(dir_ / "SHOP.SY", kSystem);
  }

  // Runs `xstruc --create SHOP ORDERS --replace` in a child process that
  // ends itself by `signal` at its `end_at`-th file call; its wait status.
  int CreateEndedAt(int signal, long end_at) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(125);
      EndingFileSystem fs(signal, end_at);
      applib::UseFileSystem(&fs);
      std::FILE* null = std::fopen("/dev/null", "w");
      CreateRequest request;
      request.system = "SHOP";
      request.databases = {"ORDERS"};
      request.replace = true;
      _exit(RunCreate(request, {}, null, null));
    }
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }

  // The files as the run left them: the table and memo file, whether the
  // index file is still there, the temporary files.
  struct Left {
    std::string table, memo;
    bool index = false;
    std::vector<std::string> temporary;
  };
  Left FilesLeft() {
    Left left{Text(dir_ / "ORDERS.DBF"), Text(dir_ / "ORDERS.DBT"),
              Text(dir_ / "ORDERS1.NTX") != "<missing>", {}};
    std::vector<std::string> names;
    EXPECT_TRUE(platform::DefaultFileSystem().ListDirectory(dir_.path(), &names));
    for (const std::string& name : names)
      if (!kFiles.contains(name)) left.temporary.push_back(name);
    return left;
  }

  platform::testing::ScratchDir dir_;
};

TEST_F(CreateKillTest, EndedAtEveryFileCall) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  int status = CreateEndedAt(SIGKILL, -1);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCreated) << status;
  const Left created = FilesLeft();
  ASSERT_EQ(created.table.size(), 3u * 32 + 3);
  ASSERT_EQ(created.memo.size(), 512u);
  ASSERT_FALSE(created.index);
  ASSERT_TRUE(created.temporary.empty());

  for (const int signal : {SIGKILL, SIGHUP}) {
    long end_at = 1;
    for (;; ++end_at) {
      const std::string what =
          std::string(strsignal(signal)) + " at call " + std::to_string(end_at);
      ASSERT_NO_FATAL_FAILURE(Prepare());
      status = CreateEndedAt(signal, end_at);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), kCreated) << what;
        break;
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what << ": " << status;
      const Left left = FilesLeft();
      const bool new_table = left.table == created.table, new_memo = left.memo == created.memo;
      EXPECT_TRUE(new_table || left.table == "old table") << what << ": a torn table";
      EXPECT_TRUE(new_memo || left.memo == "old memos") << what << ": a torn memo file";
      EXPECT_TRUE(new_table || !new_memo) << what << ": the old table beside a new memo file";
      EXPECT_TRUE(!new_table || !left.index) << what << ": a new table with an old index";
      for (const std::string& name : left.temporary) {
        EXPECT_EQ(signal, SIGKILL) << what << ": " << name << " left by a hang-up";
        EXPECT_TRUE(name.find(".xstruc-") != std::string::npos && name.ends_with(".tmp"))
            << what << ": " << name;
        std::remove((dir_ / name).c_str());
      }
    }
    EXPECT_GE(end_at, 8) << "two files each made, written, synced, closed and renamed";
  }
}

}  // namespace
}  // namespace korvan::dbstruct
