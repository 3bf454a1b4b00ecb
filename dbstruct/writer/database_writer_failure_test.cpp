// Whatever fails while a database is written, the error goes on, the old
// table and memo file stay as they were, and no temporary file is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/writer/database_writer.h"
#include "dbstruct/writer/writer_fixture.h"

namespace korvan::dbstruct {
namespace {

using Op = platform::testing::MemFileSystem::Op;

// STOCK: a table and a memo file, one write each.
constexpr char kShop[] = R"toml(
[system]
key_length = 110

[[database]]
name = "STOCK"

[[database.field]]
name = "NOTES"
type = "MO"
length = 10

[[database.field]]
name = "PRICE"
type = "NU"
length = 10
decimals = 2

[[database.index]]
number = 1
expression = "PRICE"

[[database]]
name = "HUGE"
record_length = 32767
allow_record_length_mismatch = true

[[database.field]]
name = "TEXT"
type = "CH"
length = 250
)toml";
constexpr long kStockWrites = 2;

class WriterFailureTest : public testing::WriterTest {
 protected:
  void SetUp() override {
    testing::WriterTest::SetUp();
    OpenSystem(kShop);
    // The table as a write that nothing disturbs leaves it.
    Write("STOCK");
    good_table_ = FileOrMissing("/STOCK.DBF");
    good_memo_ = FileOrMissing("/STOCK.DBT");
  }

  // A file system holding the old files of STOCK.
  platform::testing::MemFileSystem& Fresh() {
    platform::testing::MemFileSystem& fs = NewFileSystem();
    fs.WriteFile("/STOCK.DBF", "old table");
    fs.WriteFile("/STOCK.DBT", "old memo");
    fs.WriteFile("/STOCK1.NTX", "old index");
    return fs;
  }

  // Writes STOCK and returns the run-time error it raised (0: none).
  int16_t WriteStock(const std::string& path = "") {
    try {
      Write("STOCK", path);
    } catch (const TableFileError& e) {
      failed_file_ = e.file();
      return e.number();
    }
    return 0;
  }

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    EXPECT_TRUE(fs_->ListDirectory("/", &names));
    return names;
  }

  // The old files as they were, no temporary file, nothing left open.
  void ExpectOldFiles(const std::string& what) {
    EXPECT_EQ(FileOrMissing("/STOCK.DBF"), "old table") << what;
    EXPECT_EQ(FileOrMissing("/STOCK.DBT"), "old memo") << what;
    ExpectNothingLeft(what);
  }
  void ExpectNothingLeft(const std::string& what) {
    for (const std::string& name : Files())
      EXPECT_FALSE(name.ends_with(".tmp")) << what << ": " << name << " left";
    EXPECT_EQ(fs_->open_handles(), 0) << what;
  }

  std::string good_table_, good_memo_;
  std::string failed_file_;
};

TEST_F(WriterFailureTest, EveryWriteThatFails) {
  const struct {
    int err;
    int16_t number;
  } cases[] = {{ENOSPC, 61}, {EDQUOT, 61}, {EIO, 57}};
  for (const auto& c : cases) {
    for (long k = 0;; ++k) {
      Fresh().FailWritesAfter(k, c.err);
      const std::string what = "errno " + std::to_string(c.err) + ", write " + std::to_string(k + 1);
      const int16_t number = WriteStock();
      if (number == 0) {
        EXPECT_EQ(k, kStockWrites) << what;
        break;
      }
      EXPECT_EQ(number, c.number) << what;
      EXPECT_EQ(failed_file_, k == 0 ? "STOCK.DBF" : "STOCK.DBT") << what;
      ExpectOldFiles(what);
      EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), "old index") << what;
    }
  }
  EXPECT_EQ(FileOrMissing("/STOCK.DBF"), good_table_);
  EXPECT_EQ(FileOrMissing("/STOCK.DBT"), good_memo_);
  EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), "<missing>");
}

TEST_F(WriterFailureTest, DiskThatFillsUpPartWayThroughAWrite) {
  for (uint64_t room = 0;; ++room) {
    Fresh().set_free_space(room);
    const int16_t number = WriteStock();
    if (number == 0) {
      EXPECT_EQ(room, good_table_.size() + good_memo_.size()) << "the new files beside the old";
      break;
    }
    EXPECT_EQ(number, applib::rte::kDiskFull) << room << " bytes free";
    ExpectOldFiles(std::to_string(room) + " bytes free");
  }
  EXPECT_EQ(FileOrMissing("/STOCK.DBF"), good_table_);
  EXPECT_EQ(FileOrMissing("/STOCK.DBT"), good_memo_);
}

// A failure in each call of the write: the temporary files' creation, sync
// and close, and the renames that put them in place. The stale index file
// goes just before the renames.
TEST_F(WriterFailureTest, RefusedAndLostFiles) {
  enum Left { kOldFiles, kOldTableWithoutIndex, kNewTableOldMemo };
  const struct {
    const char* what;
    Op op;
    const char* file;  // in the name of the temporary file
    int err;
    int16_t number;
    Left left;
  } cases[] = {
      {"table file refused", Op::kOpen, ".DBF.", EACCES, 70, kOldFiles},
      {"memo file refused", Op::kOpen, ".DBT.", EACCES, 70, kOldFiles},
      {"table file not synced", Op::kSync, ".DBF.", EIO, 57, kOldFiles},
      {"memo file not synced", Op::kSync, ".DBT.", EIO, 57, kOldFiles},
      {"table file lost on close", Op::kClose, ".DBF.", EIO, 57, kOldFiles},
      {"memo file lost on close", Op::kClose, ".DBT.", EIO, 57, kOldFiles},
      {"table file not renamed", Op::kReplace, ".DBF.", EIO, 57, kOldTableWithoutIndex},
      {"memo file not renamed", Op::kReplace, ".DBT.", EIO, 57, kNewTableOldMemo},
  };
  for (const auto& c : cases) {
    Fresh().set_fault_hook([&c](const platform::testing::FileCall& call) {
      return call.op == c.op && call.path.find(c.file) != std::string::npos ? c.err : 0;
    });
    EXPECT_EQ(WriteStock(), c.number) << c.what;
    fs_->set_fault_hook(nullptr);
    if (c.left == kNewTableOldMemo) {
      // A new, empty table beside the old memo file: no record loses a memo.
      EXPECT_EQ(FileOrMissing("/STOCK.DBF"), good_table_) << c.what;
      EXPECT_EQ(FileOrMissing("/STOCK.DBT"), "old memo") << c.what;
      ExpectNothingLeft(c.what);
    } else {
      ExpectOldFiles(c.what);
    }
    // An old table may lose its index files, which its programs build
    // again; a new table never keeps an old one's.
    EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), c.left == kOldFiles ? "old index" : "<missing>")
        << c.what;
  }

  Fresh();
  EXPECT_EQ(WriteStock("\\NOWHERE\\"), applib::rte::kPathNotFound);
  EXPECT_EQ(fs_->open_handles(), 0);
}

// Files the new table must not replace: the write is refused before
// anything changes, the index file included.
TEST_F(WriterFailureTest, FilesThatAreNotReplaced) {
  const struct {
    const char* what;
    const char* path;
    bool directory;
    int16_t number;
  } cases[] = {
      {"read-only table", "/STOCK.DBF", false, applib::rte::kPathFileAccessError},
      {"read-only memo file", "/STOCK.DBT", false, applib::rte::kPathFileAccessError},
      {"a directory named as the table", "/STOCK.DBF", true, 75},
  };
  for (const auto& c : cases) {
    platform::testing::MemFileSystem& fs = Fresh();
    if (c.directory) {
      fs.MakeDirectory(c.path);
    } else {
      fs.SetReadOnly(c.path);
    }
    EXPECT_EQ(WriteStock(), c.number) << c.what;
    EXPECT_EQ("/" + failed_file_, c.path) << c.what;
    if (!c.directory) ExpectOldFiles(c.what);
    ExpectNothingLeft(c.what);
    EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), "old index") << c.what;
  }
}

// A fatal index error at any request of the write: nothing is touched.
TEST_F(WriterFailureTest, FatalIndexErrorAtEveryRequestOfTheWrite) {
  Fresh();
  ASSERT_EQ(dictionary_.FindDatabase("STOCK"), 0);
  const int before = service_.requests_received();
  WriteDatabase(dictionary_, "");
  const int requests = service_.requests_received() - before;
  ASSERT_GT(requests, 5) << "fields and index definitions are read";
  for (int k = 0; k < requests; ++k) {
    const std::string what = "request " + std::to_string(k + 1) + " of " + std::to_string(requests);
    Fresh();
    ASSERT_EQ(dictionary_.FindDatabase("STOCK"), 0);
    service_.DropRequest(service_.requests_received() + k);
    EXPECT_THROW(WriteDatabase(dictionary_, ""), ProgramError) << what;
    ExpectOldFiles(what);
    EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), "old index") << what;
  }
}

TEST_F(WriterFailureTest, NumberBeyondSixteenBits) {
  Fresh();
  try {
    Write("HUGE");
    ADD_FAILURE() << "no error for record length 32767 + 1";
  } catch (const TableFileError& e) {
    EXPECT_EQ(e.number(), applib::rte::kOverflow);
    EXPECT_EQ(e.file(), "HUGE.DBF");
  }
  EXPECT_FALSE(fs_->ReadFile("/HUGE.DBF"));
  ExpectNothingLeft("HUGE");
}

}  // namespace
}  // namespace korvan::dbstruct
