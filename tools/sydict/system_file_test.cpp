// What show makes of damaged system files: a small file built by sydict,
// overwritten at chosen spots. Every damaged file is reported, with the
// keys that could still be read; damage that the engine reads past as it
// reads past a crash's leftovers is a warning.
#include "tools/sydict/system_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"
#include "tools/sydict/definition_reader.h"

namespace korvan::sydict {
namespace {

// Nine keys: "A", "B" CUST, "C" and "D" for CUSTNO, NAME and SINCE, "E" 1.
// Built in key order with two keys per node, the tree is
//   block 8 [C NAME]
//     block 4 [B CUST]              -> 2 [A], 3 [C CUSTNO]
//     block 7 [D CUSTNO, D SINCE]   -> 5 [C SINCE], 6 [D NAME], 9 [E 1]
constexpr char kSmall[] = R"([system]
key_length = 110
description = "Small"
[[database]]
name = "CUST"
[[database.field]]
name = "CUSTNO"
type = "NU"
length = 6
[[database.field]]
name = "NAME"
type = "CH"
length = 25
[[database.field]]
name = "SINCE"
type = "DA"
length = 8
[[database.index]]
number = 1
expression = "CUSTNO"
)";
constexpr size_t kKeys = 9;

size_t Block(size_t n) { return (n - 1) * 256; }
// Node layout with two keys of 110 bytes: in-use word, key count, the key
// slots, then a link entry (left child, right child, record) per slot.
size_t KeySlot(size_t block, size_t i) { return Block(block) + 4 + i * 110; }
size_t LeftChild(size_t block, size_t i) { return Block(block) + 224 + i * 6; }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void PutWord(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = char(value & 0xFF);
  bytes[offset + 1] = char(value >> 8);
}

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ReadOutcome outcome = ReadDefinition(kSmall, "small.toml");
    ASSERT_TRUE(outcome.system);
    const SystemDefinition& s = *outcome.system;
    ASSERT_TRUE(BuildSystemFile(dir_ / "SMALL.SY", {s.key_length, s.duplicate_flag,
                                                    EncodeKeys(s)})
                    .ok());
    sound_ = ReadBytes(dir_ / "SMALL.SY");
    ASSERT_EQ(sound_.size(), Block(9) + 236);
  }

  platform::testing::ScratchDir dir_;
  std::string sound_;
};

TEST_F(InspectTest, ASoundFileGivesEveryKeyWithoutAWord) {
  const SystemFileReading reading = InspectSystemFile(dir_ / "SMALL.SY");
  EXPECT_TRUE(reading.opened);
  EXPECT_EQ(reading.keys.entries.size(), kKeys);
  EXPECT_TRUE(reading.problems.empty()) << reading.problems[0];
  EXPECT_TRUE(reading.warnings.empty()) << reading.warnings[0];
}

TEST_F(InspectTest, DamageIsReportedWithWhatCouldBeRead) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    // What the problems say, in order, after the file's name; none when
    // only a warning is expected.
    std::vector<std::string> problems;
    size_t keys_read;
    bool warning;
    bool opened = true;
  };
  const std::vector<Case> cases = {
      {"a child link past the end",
       [](std::string& b) { PutWord(b, LeftChild(4, 0), 256); },
       {"read key: index error 25 (a read failed: the file is damaged)",
        "damaged: block 4: entry 1 left child 256 outside 2..9",
        "the tree holds 8 keys; the engine gave 0"},
       0, true},
      {"keys of a node out of order",
       [](std::string& b) { b[KeySlot(7, 1) + 11] = 'A'; },
       {"damaged: block 7: key 2 is not above key 1 (and 1 more)",
        "the tree holds 8 keys; the engine gave 7"},
       7, true},
      {"a key count above the maximum",
       [](std::string& b) { PutWord(b, Block(7) + 2, 3); },
       {"next: index error 25 (a read failed: the file is damaged)",
        "damaged: block 7: key count 3 above the maximum 2; not followed"},
       4, true},
      {"a node marked free in the tree",
       [](std::string& b) { PutWord(b, Block(5), 0); },
       {"damaged: block 5: tree node marked 0, expected 1 (in use); not followed",
        "the tree holds 8 keys; the engine gave 9"},
       kKeys, false},
      {"a header counter",
       [](std::string& b) { PutWord(b, Block(1) + 4, 20); },
       {"damaged: header: nodes in use 20, but 8 reachable from the root and 0 leaked (and 1 "
        "more)"},
       kKeys, false},
      {"a file cut short", [](std::string& b) { b.resize(Block(9) + 10); },
       {"next: index error 25 (a read failed: the file is damaged)",
        "damaged: block 9: tree node lies past the end of the file"},
       8, false},
      {"no index file any more", [](std::string& b) { b[Block(1) + 19] = 'X'; },
       {"open: index error 5 (not an index file)"}, 0, false, false},
      // Nodes cut off leak their blocks as an interrupted split does, but
      // they hold keys that the tree holds nowhere else.
      {"a child link zeroed", [](std::string& b) { PutWord(b, LeftChild(8, 0), 0); },
       {"damaged: block 2: 1 key held nowhere else in the tree, in a block linked from nowhere, "
        "below block 4 (and 2 more)"},
       6, true},
      {"the root moved to a leaf", [](std::string& b) { PutWord(b, Block(1) + 10, 3); },
       {"damaged: block 2: 1 key held nowhere else in the tree, in a block linked from nowhere, "
        "below block 4 (and 6 more)"},
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = sound_;
    c.damage(bytes);
    const std::string path = dir_ / "DAMAGED.SY";
    WriteBytes(path, bytes);
    const SystemFileReading reading = InspectSystemFile(path);
    std::vector<std::string> expected;
    for (const std::string& p : c.problems) expected.push_back(path + ": " + p);
    EXPECT_EQ(reading.problems, expected);
    EXPECT_EQ(reading.opened, c.opened);
    EXPECT_EQ(reading.keys.entries.size(), c.keys_read);
    ASSERT_EQ(reading.warnings.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_EQ(reading.warnings[0].rfind(path + ": leftovers of an interrupted write", 0), 0u)
          << reading.warnings[0];
    }
  }
}

// Build writes the file whole beside the old one and renames it into place:
// here on a file system in memory, where the write can fail.
TEST(BuildSystemFileTest, ReplacesTheOldFileWholeOrNotAtAll) {
  platform::testing::MemFileSystem fs;
  fs.MakeDirectory("/d");
  fs.WriteFile("/d/SMALL.SY", "the old file");
  ReadOutcome outcome = ReadDefinition(kSmall, "small.toml");
  ASSERT_TRUE(outcome.system);
  const SystemFileKeys keys{outcome.system->key_length, outcome.system->duplicate_flag,
                            EncodeKeys(*outcome.system)};
  auto names = [&] {
    std::vector<std::string> n;
    EXPECT_TRUE(fs.ListDirectory("/d", &n));
    return n;
  };

  fs.set_free_space(1000);
  platform::Status full = BuildSystemFile("/d/SMALL.SY", keys, fs);
  EXPECT_EQ(full.message(), "/d/SMALL.SY: cannot write: No space left on device");
  EXPECT_EQ(fs.ReadFile("/d/SMALL.SY"), "the old file");
  EXPECT_EQ(names(), std::vector<std::string>{"SMALL.SY"});

  fs.set_free_space(std::nullopt);
  ASSERT_TRUE(BuildSystemFile("/d/SMALL.SY", keys, fs).ok());
  EXPECT_EQ(fs.ReadFile("/d/SMALL.SY")->size(), Block(9) + 236);
  EXPECT_EQ(names(), std::vector<std::string>{"SMALL.SY"});
  EXPECT_EQ(fs.open_handles(), 0);

  EXPECT_EQ(BuildSystemFile("/none/NEW.SY", keys, fs).message(),
            "/none/NEW.SY: its directory /none: No such file or directory");
}

}  // namespace
}  // namespace korvan::sydict
