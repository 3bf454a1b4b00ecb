#include "dbstruct/dictionary/dictionary_call.h"

#include <gtest/gtest.h>

#include <string>

#include "dbstruct/exits/program_error.h"
#include "dbstruct/testing/system_file_fixture.h"
#include "index/wire.h"

namespace korvan::dbstruct {
namespace {

using namespace std::string_literals;

constexpr char kSystem[] = R"toml(
[system]
description = "Calls"
key_length = 110
duplicate_flag = "FLAG"

[[database]]
name = "ORDER"
record = 7
)toml";

class DictionaryCallTest : public testing::SystemFileTest {
 protected:
  // A system file whose only keys are "A" and "B" (record 7), with
  // duplicate flag `flag`.
  void BuildWithFlag(const std::string& file_name, const std::string& flag) {
    std::string toml = kSystem;
    toml.replace(toml.find("FLAG"), 4, flag);
    BuildSystem(file_name, toml);
  }

  // The function code of the last request the service received.
  int16_t LastFunction() {
    const std::vector<uint8_t> frame = service_.last_request();
    EXPECT_EQ(frame.size(), index::wire::kRequestSize);
    return frame.size() < 47 ? int16_t(-1) : int16_t(frame[45] | frame[46] << 8);
  }

  DictionaryCall call_;
};

TEST_F(DictionaryCallTest, EachCodeAsksForItsFunction) {
  const struct {
    const char* code;
    int16_t function;
  } cases[] = {
      {"OC", 1}, {"OO", 2}, {"CL", 3}, {"SK", 4}, {"SG", 5}, {"SN", 6},
      {"SP", 7}, {"SF", 8}, {"SL", 9}, {"SA", 10}, {"SD", 11}, {"FN", 12},
      // A code is found as text in "SKSGSNSPSFSLSASDFN", also across two
      // codes; the half position rounds to the even function.
      {"KS", 4}, {"GS", 6}, {"NS", 6}, {"DF", 12},
  };
  for (const auto& c : cases) {
    std::string key;
    int16_t record = 1;
    // Channel 9 has nothing open: every request but the create is refused.
    (void)call_.Call(c.code, 9, key, record, {"CODES.IX", 10, "U"});
    EXPECT_EQ(LastFunction(), c.function) << c.code;
  }
}

TEST_F(DictionaryCallTest, UnknownCodeIsFatalWithoutARequest) {
  for (const char* code : {"XX", "sg", "OX"}) {
    const int before = service_.requests_received();
    std::string key;
    int16_t record = 1;
    try {
      (void)call_.Call(code, 1, key, record);
      ADD_FAILURE() << code << " made no report";
    } catch (const ProgramError& e) {
      EXPECT_EQ(e.row24(), "ISAM ERROR - Unknown isam function call") << code;
      EXPECT_EQ(e.row25(), "SEEK ADVICE BEFORE PROCEEDING");
    }
    EXPECT_EQ(call_.raw_code(), 1);
    EXPECT_EQ(service_.requests_received(), before) << code;
  }
}

TEST_F(DictionaryCallTest, ResultsAndWhatAReadGivesBack) {
  BuildWithFlag("CALLS.SY", "U");
  std::string key;
  int16_t record = 1;
  ASSERT_EQ(call_.Call("OO", 1, key, record, {"CALLS.SY", 0, "U"}), kCallDone);
  EXPECT_EQ(key, "") << "an open gives back no key";

  key = "B";
  EXPECT_EQ(call_.Call("SG", 1, key, record), kCallDone);
  // Type 1 at offset 36; all 110 bytes of key out.
  EXPECT_EQ(key, "BORDER" + std::string(30, '\0') + '\x01' + std::string(73, '\0'));
  EXPECT_EQ(record, 7);

  key = "Z";
  record = 3;
  EXPECT_EQ(call_.Call("SG", 1, key, record), kCallNotFound);
  EXPECT_EQ(call_.raw_code(), 4);
  EXPECT_EQ(key, "Z");
  EXPECT_EQ(record, 3);

  // Channel 2 has nothing open: "File not open".
  EXPECT_EQ(call_.Call("SG", 2, key, record), kCallIndexError);
  EXPECT_EQ(call_.raw_code(), 10);
  EXPECT_EQ(key, "Z");
  EXPECT_EQ(record, 3);
}

TEST_F(DictionaryCallTest, KeyOfAFileFlaggedUpperCaseDLosesTwoBytes) {
  const struct {
    const char* flag;
    size_t key_size;
  } cases[] = {{"U", 110}, {"D", 108}, {"d", 110}};
  for (const auto& c : cases) {
    const std::string file = "FLAG"s + (c.flag[0] == 'd' ? "L" : c.flag) + ".SY";
    BuildWithFlag(file, c.flag);
    std::string key;
    int16_t record = 1;
    ASSERT_EQ(call_.Call("OO", 3, key, record, {file, 0, "U"}), kCallDone) << c.flag;
    key = "B";
    ASSERT_EQ(call_.Call("SG", 3, key, record), kCallDone) << c.flag;
    EXPECT_EQ(key.size(), c.key_size) << c.flag;
    EXPECT_EQ(key.substr(0, 6), "BORDER") << c.flag;
    ASSERT_EQ(call_.Call("CL", 3, key, record), kCallDone);
  }
}

}  // namespace
}  // namespace korvan::dbstruct
