// The writer's tests: a system file read through a real index service, the
// files written into a file system kept in memory, and expected files
// spelt out byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "applib/files/file_table.h"
#include "dbstruct/dictionary/dictionary.h"
#include "dbstruct/testing/system_file_fixture.h"
#include "dbstruct/writer/database_writer.h"
#include "platform/testing/mem_file_system.h"

namespace korvan::dbstruct::testing {

// Bytes written readably: two hex digits a byte, "00*20" for twenty of
// them, 'TEXT' for the characters of TEXT.
inline std::string Bytes(std::string_view written) {
  std::string out;
  size_t i = 0;
  while (i < written.size()) {
    if (written[i] == ' ' || written[i] == '\n') {
      ++i;
    } else if (written[i] == '\'') {
      const size_t end = written.find('\'', i + 1);
      out += written.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const char byte = char(std::stoi(std::string(written.substr(i, 2)), nullptr, 16));
      i += 2;
      size_t count = 1;
      if (i < written.size() && written[i] == '*') {
        size_t digits = 0;
        count = std::stoul(std::string(written.substr(i + 1)), &digits);
        i += 1 + digits;
      }
      out.append(count, byte);
    }
  }
  return out;
}

class WriterTest : public SystemFileTest {
 protected:
  // Builds SHOP.SY from `toml` and opens it.
  void OpenSystem(const std::string& toml) {
    BuildSystem("SHOP.SY", toml);
    dictionary_.OpenDictionary("", "SHOP");
    NewFileSystem();
  }

  // A fresh file system in memory for the program's files, "/" current.
  platform::testing::MemFileSystem& NewFileSystem() {
    fs_ = std::make_unique<platform::testing::MemFileSystem>();
    applib::UseFileSystem(fs_.get());
    return *fs_;
  }

  // Finds `database`, which must exist, and writes it into `path`.
  void Write(const std::string& database, const std::string& path = "") {
    ASSERT_EQ(dictionary_.FindDatabase(database), 0) << database;
    WriteDatabase(dictionary_, path);
  }

  std::string FileOrMissing(const std::string& path) const {
    return fs_->ReadFile(path).value_or("<missing>");
  }

  Dictionary dictionary_;
  std::unique_ptr<platform::testing::MemFileSystem> fs_;
};

}  // namespace korvan::dbstruct::testing
