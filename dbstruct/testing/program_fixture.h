// The fixture of xstruc's unit tests: the library's screen fixture (a blank
// page, fresh shared variables), fresh program variables, scripted keys on
// a simulated clock (FakeKeys), the program's files in memory with the
// shipped "TABLE.KYS" and "KORVAN.CFG" in its current directory /work, and
// an index service that cannot be reached.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "applib/client/ix_client.h"
#include "applib/files/file_table.h"
#include "applib/testing/fake_keys.h"
#include "applib/testing/screen_fixture.h"
#include "dbstruct/program_variables.h"
#include "platform/pc_key.h"
#include "platform/testing/mem_file_system.h"

namespace korvan::dbstruct::testing {

using applib::testing::FakeKeys;
using applib::testing::ProgramEnded;
using platform::PcKey;

inline PcKey Ext(uint8_t scan) { return PcKey::Extended(scan); }
inline constexpr PcKey kEnter = PcKey::Char('\r');
inline constexpr PcKey kEsc = PcKey::Char(0x1B);
inline constexpr PcKey kBackspace = PcKey::Char(0x08);

// The bytes of a shipped default file.
inline std::string DefaultFile(const std::string& name) {
  std::ifstream in(std::string(KORVAN_DEFAULTS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default key table with its pause time replaced.
inline std::string KeyTableWithPause(int seconds) {
  std::string table = DefaultFile("TABLE.KYS");
  const size_t eol = table.find("\r\n");
  const size_t comma = table.rfind(',', eol);
  return table.replace(comma + 1, eol - comma - 1, std::to_string(seconds));
}

class ProgramTest : public applib::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();  // resets the library's shared variables
    ResetProgramVariables();
    applib::SetKeysPlatform(&keys_);
    mem_.MakeDirectory("/work");
    mem_.SetCurrentDirectory("/work");
    mem_.WriteFile("/work/TABLE.KYS", DefaultFile("TABLE.KYS"));
    mem_.WriteFile("/work/KORVAN.CFG", DefaultFile("KORVAN.CFG"));
    applib::UseFileSystem(&mem_);
    applib::IxUseService("/nonexistent/kelm.socket");
  }
  void TearDown() override {
    applib::ResetSharedVariables();
    ResetProgramVariables();
  }

  // Keys typed at once, one character each.
  void Type(std::string_view text) {
    for (char c : text) keys_.Key(PcKey::Char(uint8_t(c)));
  }
  void Press(PcKey key) { keys_.Key(key); }

  FakeKeys keys_;
  platform::testing::MemFileSystem mem_;
};

}  // namespace korvan::dbstruct::testing
