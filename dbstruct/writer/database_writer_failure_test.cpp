// Whatever fails while a database is written, the error goes on and no
// part of the new table stays behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "applib/errors/run_time_error.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/writer/database_writer.h"
#include "dbstruct/writer/writer_fixture.h"

namespace korvan::dbstruct {
namespace {

using Op = platform::testing::MemFileSystem::Op;

// STOCK: two descriptors, a header, three closing bytes and a memo block
// make seven writes.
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
constexpr long kStockWrites = 7;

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

  // A file system with the old index file of STOCK in it.
  platform::testing::MemFileSystem& Fresh() {
    platform::testing::MemFileSystem& fs = NewFileSystem();
    fs.WriteFile("/STOCK1.NTX", "old index");
    return fs;
  }

  // Writes STOCK and returns the run-time error it raised (0: none).
  int16_t WriteStock() {
    try {
      Write("STOCK");
    } catch (const applib::RunTimeError& e) {
      return e.number();
    }
    return 0;
  }

  // Nothing of the new table is left, and nothing is left open.
  void ExpectNoTable(const std::string& what) {
    EXPECT_FALSE(fs_->ReadFile("/STOCK.DBF")) << what;
    EXPECT_FALSE(fs_->ReadFile("/STOCK.DBT")) << what;
    EXPECT_EQ(fs_->open_handles(), 0) << what;
    EXPECT_EQ(applib::FindProgramFile(2), nullptr) << what;
  }

  std::string good_table_, good_memo_;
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
      ExpectNoTable(what);
      EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), "old index") << what;
    }
  }
}

TEST_F(WriterFailureTest, DiskThatFillsUpPartWayThroughAWrite) {
  for (uint64_t room = 0;; ++room) {
    Fresh().set_free_space(room);
    const int16_t number = WriteStock();
    if (number == 0) {
      EXPECT_EQ(room, good_table_.size() + good_memo_.size());
      break;
    }
    EXPECT_EQ(number, applib::rte::kDiskFull) << room << " bytes free";
    ExpectNoTable(std::to_string(room) + " bytes free");
  }
  EXPECT_EQ(FileOrMissing("/STOCK.DBF"), good_table_);
  EXPECT_EQ(FileOrMissing("/STOCK.DBT"), good_memo_);
}

TEST_F(WriterFailureTest, RefusedAndLostFiles) {
  const struct {
    const char* what;
    Op op;
    const char* file;
    int err;
    int16_t number;
  } cases[] = {
      {"table file refused", Op::kOpen, ".DBF", EACCES, 70},
      {"memo file refused", Op::kOpen, ".DBT", EACCES, 70},
      {"table file lost on close", Op::kClose, ".DBF", EIO, 57},
      {"memo file lost on close", Op::kClose, ".DBT", EIO, 57},
      {"table file cannot be emptied", Op::kTruncate, ".DBF", EIO, 57},
  };
  for (const auto& c : cases) {
    Fresh().set_fault_hook([&c](Op op, const std::string& path) {
      return op == c.op && path.ends_with(c.file) ? c.err : 0;
    });
    EXPECT_EQ(WriteStock(), c.number) << c.what;
    fs_->set_fault_hook(nullptr);
    ExpectNoTable(c.what);
  }

  Fresh();
  try {
    Write("STOCK", "\\NOWHERE\\");
    ADD_FAILURE() << "no error for a missing directory";
  } catch (const applib::RunTimeError& e) {
    EXPECT_EQ(e.number(), applib::rte::kPathNotFound);
  }
  EXPECT_EQ(fs_->open_handles(), 0);
}

TEST_F(WriterFailureTest, ReadOnlyTableStaysAsItWas) {
  Fresh().WriteFile("/STOCK.DBF", "old table");
  fs_->SetReadOnly("/STOCK.DBF");
  EXPECT_EQ(WriteStock(), applib::rte::kPathFileAccessError);
  EXPECT_EQ(FileOrMissing("/STOCK.DBF"), "old table");
  EXPECT_EQ(fs_->open_handles(), 0);
}

TEST_F(WriterFailureTest, TableThatCannotBeDeletedIsWrittenOverWhole) {
  Fresh().WriteFile("/STOCK.DBF", std::string(1000, 'x'));
  fs_->WriteFile("/STOCK.DBT", std::string(2000, 'x'));
  fs_->FailEvery(Op::kDelete, EACCES);
  EXPECT_EQ(WriteStock(), 0);
  EXPECT_EQ(FileOrMissing("/STOCK.DBF"), good_table_);
  EXPECT_EQ(FileOrMissing("/STOCK.DBT"), good_memo_);
}

TEST_F(WriterFailureTest, FatalIndexErrorWhileTheDictionaryIsRead) {
  const struct {
    const char* what;
    // Makes the next request after this point fail.
    std::function<void()> arrange;
  } cases[] = {
      {"first field", [this] { service_.DropNextRequest(); }},
      // The table is not cut short after its first field.
      {"next field",
       [this] {
         fs_->set_fault_hook([this, first = true](Op op, const std::string&) mutable {
           if (op == Op::kWrite && first) service_.DropNextRequest();
           first = first && op != Op::kWrite;
           return 0;
         });
       }},
      {"index definitions",
       [this] {
         fs_->set_fault_hook([this](Op op, const std::string& path) {
           if (op == Op::kClose && path.ends_with(".DBT")) service_.DropNextRequest();
           return 0;
         });
       }},
  };
  for (const auto& c : cases) {
    Fresh();
    ASSERT_EQ(dictionary_.FindDatabase("STOCK"), 0);
    c.arrange();
    EXPECT_THROW(WriteDatabase(dictionary_, ""), ProgramError) << c.what;
    fs_->set_fault_hook(nullptr);
    ExpectNoTable(c.what);
    EXPECT_EQ(FileOrMissing("/STOCK1.NTX"), "old index") << c.what;
  }
}

TEST_F(WriterFailureTest, NumberBeyondSixteenBits) {
  Fresh();
  try {
    Write("HUGE");
    ADD_FAILURE() << "no error for record length 32767 + 1";
  } catch (const applib::RunTimeError& e) {
    EXPECT_EQ(e.number(), applib::rte::kOverflow);
  }
  EXPECT_FALSE(fs_->ReadFile("/HUGE.DBF"));
}

}  // namespace
}  // namespace korvan::dbstruct
