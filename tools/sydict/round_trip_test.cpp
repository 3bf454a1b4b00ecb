// build -> show -> build gives the same file, also for files with keys that
// a dictionary program can leave but the structured items cannot describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "index/engine.h"
#include "index/memory_file_api.h"
#include "index/testing/fault_injecting_file_api.h"
#include "platform/testing/scratch_dir.h"
#include "tools/sydict/definition_reader.h"
#include "tools/sydict/definition_writer.h"
#include "tools/sydict/key_layout.h"
#include "tools/sydict/system_file.h"

namespace korvan::sydict {
namespace {

using namespace std::string_literals;

std::string Key(size_t length, std::vector<std::pair<size_t, std::string>> parts) {
  std::string key(length, '\0');
  for (auto& [offset, bytes] : parts) key.replace(offset, bytes.size(), bytes);
  return key;
}

std::string Repeat(const std::string& text, int n) {
  std::string out;
  while (n-- > 0) out += text;
  return out;
}

std::string ReadExample() {
  std::ifstream in(SYDICT_EXAMPLE);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What show prints for the file `name`.
std::string Show(index::MemoryFileApi& files, const std::string& name) {
  SystemFileKeys keys;
  EXPECT_TRUE(ReadKeys(files, name, keys).ok());
  return WriteDefinition(DecodeKeys(keys.entries, keys.key_length, keys.duplicate_flag), name);
}

// What build writes from `toml` into the file `name`.
void Build(const std::string& toml, index::MemoryFileApi& files, const std::string& name) {
  ReadOutcome outcome = ReadDefinition(toml, name + ".toml");
  ASSERT_TRUE(outcome.system) << outcome.errors[0] << "\n" << toml;
  const SystemDefinition& s = *outcome.system;
  ASSERT_TRUE(WriteKeys(files, name, {s.key_length, s.duplicate_flag, EncodeKeys(s)}).ok());
}

TEST(RoundTrip, BuildShowBuildGivesTheSameFile) {
  index::MemoryFileApi files;
  Build(ReadExample(), files, "DEMO.SY");
  const std::string shown = Show(files, "DEMO.SY");
  Build(shown, files, "AGAIN.SY");
  EXPECT_EQ(files.file("DEMO.SY"), files.file("AGAIN.SY"));
  EXPECT_EQ(Show(files, "AGAIN.SY"), Show(files, "DEMO.SY").replace(2, 7, "AGAIN.SY"))
      << "show prints the same definition again";

  SystemFileKeys keys;
  ASSERT_TRUE(ReadKeys(files, "DEMO.SY", keys).ok());
  EXPECT_EQ(keys.key_length, 110);
  EXPECT_EQ(keys.entries.size(), 1u + 4 + 2 * (9 + 7 + 5 + 4) + (3 + 2 + 2 + 1));
}

// Writes `entries` through the engine in a shuffled order, as a dictionary
// program that adds and changes keys over time would.
void WriteDirectly(index::MemoryFileApi& files, const std::string& name, uint16_t key_length,
                   uint8_t flag, std::vector<KeyEntry> entries) {
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  index::Engine engine(files, {});
  index::RequestBlock b;
  std::memcpy(b.file_name, name.data(), name.size());
  b.function = index::kCreate;
  b.key_length = int16_t(key_length);
  b.duplicate_flag = flag;
  engine.Dispatch(b);
  ASSERT_EQ(b.error, 0);
  b.function = index::kOpen;
  b.channel = 0;
  engine.Dispatch(b);
  ASSERT_EQ(b.error, 0);
  for (const KeyEntry& e : entries) {
    b.function = index::kWriteKey;
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, e.key.data(), e.key.size());
    b.record_in = int16_t(e.record);
    engine.Dispatch(b);
    ASSERT_EQ(b.error, 0);
  }
  b.function = index::kClose;
  engine.Dispatch(b);
}

struct OddFile {
  const char* what;
  uint16_t key_length;
  uint8_t flag;
  std::vector<KeyEntry> entries;
};

std::vector<OddFile> OddFiles() {
  const size_t L = 110;
  const std::string b_cust = Key(80, {{0, "B"}, {1, "CUST"}});
  return {
      {"every odd key a dictionary program can leave",
       L,
       'U',
       {
           {Key(L, {{0, "A"}, {1, "Sys\0tem"s}}), 5},
           {Key(L, {{0, "A"}, {1, "Another header"}}), 5},
           {Key(L, {}), 0},
           {std::string(L, '\xff'), 65535},
           {Key(L, {{0, "Z"}, {1, "other"}}), 5},
           {Key(L,
                {{0, "B"}, {1, "CUST"}, {11, "Customers\0old"s}, {36, "\x01"}, {37, "\x10\x00"s}}),
            5},
           {Key(L, {{0, "B"}, {1, "TAILS"}, {100, "tail"}}), 5},
           {Key(L, {{0, "C"}, {1, "NAME"}, {11, "CUST"}, {21, "Name"}, {46, "XY"}, {48, "\x10"}}),
            5},
           {Key(L, {{0, "C"},
                    {1, "REP"},
                    {11, "CUST"},
                    {46, "NU"},
                    {48, "\x05\x02NqY\x01\x80\x01\x02"}}),
            9},
           {Key(L, {{0, "D"}, {1, "CUST"}, {11, "REP"}}), 5},
           {Key(L, {{0, "D"}, {1, "CUST"}, {11, "LISTONLY"}}), 5},
           {Key(L, {{0, "D"}, {1, "GHOST"}, {11, "F"}}), 5},
           {Key(L, {{0, "C"}, {1, "F"}, {11, "GHOST"}, {46, "\0M"s}}), 5},
           {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\x01"}}), 5},
           {Key(L,
                {{0, "E"}, {1, "CUST"}, {11, "\x02"}, {12, "A\0B"s}, {72, "\x07"}, {73, "cont"}}),
            5},
           {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\xc8"}, {12, "X"}}), 5},
           {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\x00"s}, {12, "X"}}), 5},
       }},
      {"a duplicate-key file",
       80,
       'd',
       {
           {Key(80, {{0, "A"}}), 1},
           {b_cust, 1},
           {b_cust, 2},
           {b_cust, 256},
           {Key(80, {}), 0},
           {Key(80, {}), 5},
       }},
      {"short keys",
       40,
       'U',
       {
           {Key(40, {{0, "A"}, {1, std::string(39, 'x')}}), 1},
           {Key(40, {{0, "C"}, {1, "F"}, {11, "DB"}, {21, "0123456789012345678"}}), 1},
           {Key(40, {{0, "E"}, {1, "DB"}, {11, "\x01"}, {12, std::string(28, 'e')}}), 1},
       }},
      {"keys of one byte", 1, 'U', {{"A", 1}, {"B", 2}, {"E", 3}, {"\0"s, 4}}},
  };
}

TEST(RoundTrip, FilesWithOddKeysComeBackKeyForKey) {
  for (const OddFile& odd : OddFiles()) {
    SCOPED_TRACE(odd.what);
    index::MemoryFileApi files;
    WriteDirectly(files, "ODD.SY", odd.key_length, odd.flag, odd.entries);
    std::vector<KeyEntry> expected = odd.entries;
    std::sort(expected.begin(), expected.end());

    SystemFileKeys read;
    ASSERT_TRUE(ReadKeys(files, "ODD.SY", read).ok());
    EXPECT_EQ(read.entries, expected) << "every key is read, the all-zero key too";
    EXPECT_EQ(read.duplicate_flag, odd.flag);

    // On disk, show finds nothing wrong with it.
    platform::testing::ScratchDir dir;
    const std::vector<uint8_t>& bytes = files.file("ODD.SY");
    std::ofstream(dir / "ODD.SY", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const SystemFileReading reading = InspectSystemFile(dir / "ODD.SY");
    EXPECT_EQ(reading.keys.entries, expected);
    EXPECT_TRUE(reading.problems.empty()) << reading.problems[0];
    EXPECT_TRUE(reading.warnings.empty()) << reading.warnings[0];

    const std::string shown = Show(files, "ODD.SY");
    Build(shown, files, "AGAIN.SY");
    SystemFileKeys again;
    ASSERT_TRUE(ReadKeys(files, "AGAIN.SY", again).ok());
    EXPECT_EQ(again.key_length, odd.key_length);
    EXPECT_EQ(again.duplicate_flag, odd.flag);
    EXPECT_EQ(again.entries, expected) << shown;
  }
}

TEST(RoundTrip, ShowDescribesOddKeysReadably) {
  index::MemoryFileApi files;
  const OddFile odd = OddFiles()[0];
  WriteDirectly(files, "ODD.SY", odd.key_length, odd.flag, odd.entries);
  const std::string shown = Show(files, "ODD.SY");
  for (const std::string& wanted : std::vector<std::string>{
           "[system]\ndescription = \"Another header\"\n",
           "# a second \"A\" key; the first is the system header\n[[key]]\nhex = "
           "\"415379730074656d\"\n",
           "default_record = 5",
           "description = \"Customers\\u0000old\"\ntype = 1\nrecord_length = 16\n"
           "allow_record_length_mismatch = true\n",
           "name = \"LISTONLY\"\ndefined = false\n",
           "name = \"NAME\"\nlisted = false\ndescription = \"Name\"\ntype = \"XY\"\nlength = 16\n"
           "repeat = \"\"\n\n",
           "type = \"NU\"\nlength = 5\ndecimals = 2\nattribute_50 = \"N\"\nattribute_51 = \"q\"\n"
           "repeat = \"Y\"\nrepeat_count = -32767\nattribute_55 = 1\nattribute_56 = \"\\u0002\"\n"
           "record = 9\n",
           "[[database]]\nname = \"GHOST\"\ndefined = false\n",
           "type = \"\\u0000M\"",
           "number = 1\nexpression = \"\"\n",
           "expression = \"A\\u0000B" + Repeat("\\u0000", 57) + "cont\"\nbyte_72 = 7\n",
           "# index number 200 of database \"CUST\", outside 1 to 14\n[[key]]\nhex = \"4543555354"
           "000000000000c858\"\n",
           "# the all-zero key\n[[key]]\nhex = \"\"\nrecord = 0\n",
           "# bytes past the items of a \"B\" key\n",
           "# a key of kind \"Z\", not a dictionary key\n",
       }) {
    EXPECT_NE(shown.find(wanted), std::string::npos) << wanted << "\nnot in\n" << shown;
  }
}

TEST(RoundTrip, EngineErrorsAreReported) {
  index::MemoryFileApi files;
  index::testing::FaultInjectingFileApi failing(files);
  failing.set_fault_hook([](const platform::testing::FileCall& call) {
    return call.op == platform::testing::FileOp::kWrite && call.offset >= 512 ? EIO : 0;
  });
  const std::vector<KeyEntry> many = [] {
    std::vector<KeyEntry> e;
    for (int i = 0; i < 100; ++i)
      e.push_back({Key(74, {{0, "Z"}, {1, std::to_string(1000 + i)}}), 1});
    return e;
  }();
  EXPECT_NE(WriteKeys(failing, "F.SY", {74, 'U', many}).message().find("index error 26"), std::string::npos);

  files.file("TEXT.SY") = std::vector<uint8_t>(1024, 'x');
  SystemFileKeys keys;
  EXPECT_EQ(ReadKeys(files, "TEXT.SY", keys).message(), "open: index error 5 (not an index file)");
  EXPECT_EQ(ReadKeys(files, "MISSING.SY", keys).message(), "open: index error 24 (cannot open the file)");
}

}  // namespace
}  // namespace korvan::sydict
