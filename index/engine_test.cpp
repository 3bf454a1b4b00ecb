// Dispatch, files and channels: create, open, close, close all, header
// loads, errors of the file layer and the common exit.
#include <gtest/gtest.h>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

TEST(Dispatch, UnknownFunctionCodesChangeNothing) {
  for (int fn : {0, 18, -1, 100}) {
    Harness h;
    h.CreateOpen("a.kys", 5, 'U');
    ASSERT_EQ(h.Write("abcde", 1), 0);
    const auto before = h.bytes("a.kys");
    EXPECT_EQ(h.Call(fn, "abcde", 2).error, kUnknownFunction) << fn;
    EXPECT_EQ(h.bytes("a.kys"), before);
    EXPECT_EQ(h.Call(kReadKey, "abcde").record, 1);
  }
}

struct CreateCase {
  int key_length;
  char flag;
  int internal_length;
  int keys_per_node;
};

TEST(Create, WritesHeaderAndEmptyRootOf512Bytes) {
  const CreateCase cases[] = {
      {10, 'U', 10, 15}, {110, 'D', 112, 2}, {1, 'U', 1, 35}, {40, 'u', 40, 5},
      {78, 'U', 78, 2},  {10, 'd', 12, 13},  {110, 'U', 110, 2},
  };
  for (const CreateCase& c : cases) {
    Harness h;
    ASSERT_EQ(h.Create("new.kys", c.key_length, c.flag), 0);
    EXPECT_EQ(h.block().key_length, c.key_length) << "the caller's own length comes back";
    EXPECT_EQ(h.block().channel, 0);
    const auto& f = h.bytes("new.kys");
    ASSERT_EQ(f.size(), 512u);
    std::vector<uint8_t> header(256, 0);
    const uint16_t words[] = {0, 2, 1, 64000, 256, 2, uint16_t(c.internal_length), 0,
                              uint16_t(c.keys_per_node)};
    for (size_t i = 0; i < std::size(words); ++i) PutWord(&header[2 * i], words[i]);
    header[18] = uint8_t(c.flag);
    std::memcpy(&header[19], "QUELLARD LIMITED INDEX FILE", 27);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 256), header) << c.key_length << c.flag;
    std::vector<uint8_t> root(256, 0);
    root[0] = 1;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 256, f.end()), root);
    EXPECT_EQ(h.files().open_handles(), 0);
  }
}

TEST(Create, Errors) {
  struct Case {
    int key_length;
    char flag;
    int error;
  } cases[] = {{0, 'U', kBadKeyLength}, {111, 'U', kBadKeyLength}, {-1, 'D', kBadKeyLength},
               {10, 'X', kBadDuplicateFlag}, {10, 0, kBadDuplicateFlag}};
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(h.Create("x.kys", c.key_length, c.flag), c.error) << c.key_length << c.flag;
    EXPECT_FALSE(h.files().exists("x.kys"));
  }
  Harness h;
  EXPECT_EQ(h.Create("", 5, 'U'), kCannotCreate);
}

TEST(Create, NoFreeChannel) {
  Harness h({.channels = 2});
  ASSERT_EQ(h.Create("a.kys", 5, 'U'), 0);
  ASSERT_EQ(h.Open("a.kys"), 0);
  ASSERT_EQ(h.Open("a.kys"), 0);
  EXPECT_EQ(h.Create("b.kys", 5, 'U'), kNoFreeChannel);
  EXPECT_EQ(h.Open("a.kys"), kNoFreeChannel);
}

TEST(Create, BorrowsTheLowestFreeChannelAndLeavesItFree) {
  Harness h;
  h.CreateOpen("a.kys", 5, 'U');
  ASSERT_EQ(h.block().channel, 0);
  ASSERT_EQ(h.Create("b.kys", 5, 'U'), 0);
  EXPECT_EQ(h.block().channel, 1);
  ASSERT_EQ(h.Open("b.kys"), 0);
  EXPECT_EQ(h.block().channel, 1);
}

TEST(Create, FailedWriteEndsWith22AndClosesTheFile) {
  for (int failing : {1, 2}) {
    Harness h;
    int writes = 0;
    h.faults().set_fault_hook([&](const FileCall& call) {
      return call.op == FileOp::kWrite && ++writes == failing ? EIO : 0;
    });
    EXPECT_EQ(h.Create("a.kys", 5, 'U'), kCreateWriteFailed);
    EXPECT_EQ(h.files().open_handles(), 0);
  }
}

TEST(Create, OverALongerFileKeepsItsLengthAndGivesAnEmptyIndex) {
  Harness h;
  h.bytes("old.kys").assign(5000, 0xAB);
  ASSERT_EQ(h.Create("old.kys", 5, 'U'), 0);
  EXPECT_EQ(h.bytes("old.kys").size(), 5000u);
  ASSERT_EQ(h.Open("old.kys"), 0);
  EXPECT_EQ(h.Call(kFirst).error, kNotFound);
  EXPECT_EQ(h.Write("aaaaa", 1), 0);
  EXPECT_EQ(h.Call(kFirst).key, "aaaaa");
}

TEST(Create, WideLayoutIsWrittenButNotReadable) {
  Harness h;
  ASSERT_EQ(h.Create("*wide.kys", 10, 'D'), 0);
  EXPECT_EQ(h.block().key_length, 10);
  const auto& f = h.bytes("wide.kys");
  ASSERT_EQ(f.size(), 512u);
  EXPECT_EQ(GetWord(&f[4]), 2);           // highest block, 4 bytes
  EXPECT_EQ(GetWord(&f[8]), 1);           // nodes in use
  EXPECT_EQ(GetWord(&f[12]), 0xFFFF);     // maximum, 0xFFFFFFFF
  EXPECT_EQ(GetWord(&f[14]), 0xFFFF);
  EXPECT_EQ(GetWord(&f[16]), 256);        // block size
  EXPECT_EQ(GetWord(&f[18]), 2);          // root
  EXPECT_EQ(GetWord(&f[22]), 14);         // internal length: 10 + 4
  EXPECT_EQ(GetWord(&f[24]), 251 / 26);   // keys per node
  EXPECT_EQ(f[26], 'D');
  EXPECT_EQ(std::memcmp(&f[27], "QUELLARD LIMITED INDEX FILE", 27), 0);
  EXPECT_EQ(GetWord(&f[256]), 1);
  EXPECT_EQ(GetWord(&f[258]), 0);

  EXPECT_EQ(h.Open("wide.kys"), kNotIndexFile);
  const int ch = h.block().channel;
  EXPECT_EQ(h.Call(kFirst).error, kNotIndexFile) << "the channel stays open and keeps failing";
  EXPECT_EQ(h.Call(kClose).error, 0);
  h.block().channel = int16_t(ch);
  EXPECT_EQ(h.Call(kFirst).error, kNotOpen);
}

TEST(Open, ChannelSelection) {
  Harness h;
  ASSERT_EQ(h.Create("a.kys", 5, 'U'), 0);
  ASSERT_EQ(h.Open("a.kys", 0), 0);
  EXPECT_EQ(h.block().channel, 0);
  ASSERT_EQ(h.Open("a.kys", 5), 0);
  EXPECT_EQ(h.block().channel, 5);
  ASSERT_EQ(h.Open("a.kys", 0), 0);
  EXPECT_EQ(h.block().channel, 1);
  EXPECT_EQ(h.Open("a.kys", 5), kChannelInUse);
  EXPECT_EQ(h.Open("a.kys", 15), kNotOpen) << "channel beyond the table";
  EXPECT_EQ(h.Open("missing.kys", 0), kCannotOpen);
}

TEST(Open, ReturnsTheFilesKeyLengthFlagAndRecordIn) {
  Harness h;
  ASSERT_EQ(h.Create("d.kys", 12, 'D'), 0);
  h.block().key_length = 99;
  h.block().duplicate_flag = 'U';
  h.SetName("d.kys");
  h.block().channel = 0;
  Answer a = h.Call(kOpen, "", 1234);
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(h.block().key_length, 12);
  EXPECT_EQ(h.block().duplicate_flag, 'D');
  EXPECT_EQ(a.record, 1234);
}

TEST(Open, NotAnIndexFileStaysOpenWith5) {
  Harness h;
  h.bytes("text.txt").assign(1024, 'x');
  EXPECT_EQ(h.Open("text.txt"), kNotIndexFile);
  EXPECT_EQ(h.Call(kReadKey, "x").error, kNotIndexFile);
  EXPECT_EQ(h.files().open_handles(), 1);
  EXPECT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.files().open_handles(), 0);
}

TEST(Open, UnreadableHeaderEndsWith2AndClosesTheFile) {
  Harness h;
  h.bytes("short.kys").assign(100, 0);
  EXPECT_EQ(h.Open("short.kys"), kCorruptHeader);
  EXPECT_EQ(h.files().open_handles(), 0);
  EXPECT_EQ(h.Call(kFirst).error, kNotOpen);
}

TEST(Open, HeaderWhoseNodesCannotFitIsCorrupt) {
  for (auto [offset, value] : {std::pair{12, 0}, {12, 113}, {16, 0}, {16, 1}, {16, 40}, {8, 0}}) {
    Harness h;
    ASSERT_EQ(h.Create("a.kys", 10, 'U'), 0);
    PutWord(&h.bytes("a.kys")[offset], uint16_t(value));
    EXPECT_EQ(h.Open("a.kys"), kCorruptHeader) << offset << "=" << value;
    EXPECT_EQ(h.Call(kWriteKey, "abc", 1).error, kCorruptHeader);
  }
}

// The used part of a node is at most 255 bytes. A header whose keys per node
// would make it 256 (4 + 36 x 7 for key length 1) fits a block but not the
// engine's node image: it is corrupt, and write key never gets to overflow a
// node (run under AddressSanitizer this wrote past a buffer on the stack).
TEST(Open, HeaderWhoseNodeWouldFillAWholeBlockIsCorrupt) {
  for (auto [length, keys_per_node] : {std::pair{1, 36}, {3, 28}, {58, 4}}) {
    Harness h;
    ASSERT_EQ(h.Create("a.kys", length, 'U'), 0);
    PutWord(&h.bytes("a.kys")[header::kKeysPerNode], uint16_t(keys_per_node));
    const auto before = h.bytes("a.kys");
    EXPECT_EQ(h.Open("a.kys"), kCorruptHeader) << length;
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(h.Write(std::string(size_t(length), char('A' + i)), i + 1), kCorruptHeader) << i;
    EXPECT_EQ(h.Call(kClose).error, kOk);
    EXPECT_EQ(h.bytes("a.kys"), before);
  }
}

TEST(Open, DuplicateHeaderTooShortForItsSuffixIsCorrupt) {
  for (int length : {1, 2}) {
    Harness h;
    ASSERT_EQ(h.Create("a.kys", length, 'U'), 0);
    h.bytes("a.kys")[header::kDuplicateFlag] = 'D';
    h.block().key_length = 9;
    EXPECT_EQ(h.Open("a.kys"), kCorruptHeader) << length;
    EXPECT_EQ(h.block().key_length, 9) << "a rejected header's length is not handed back";
    EXPECT_EQ(h.Call(kReadKey, "a").error, kCorruptHeader);
  }
}

TEST(Close, AnswersZeroAndKeyLengthZeroEvenWhenNotOpen) {
  Harness h;
  h.block().channel = 3;
  h.block().key_length = 7;
  EXPECT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.block().key_length, 0);
  h.block().channel = 15;
  EXPECT_EQ(h.Call(kClose).error, kNotOpen);
}

TEST(Close, WritesTheHeaderBackOnlyAfterAChange) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  for (int i = 0; i < 40; ++i) ASSERT_EQ(h.Write(NumKey(i), i), 0);
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kRoot), 4) << "the split's new root reached the file";

  ASSERT_EQ(h.Open("a.kys"), 0);
  ASSERT_EQ(h.Call(kReadKey, NumKey(5)).error, 0);
  const long writes = h.write_limit().writes;
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.write_limit().writes, writes) << "nothing changed: no header write";

  ASSERT_EQ(h.Open("a.kys"), 0);
  ASSERT_EQ(h.Write(NumKey(0), 1), kKeyExists);
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.write_limit().writes, writes + 1) << "a write key marks the header changed";
}

TEST(CloseAll, ClosesEveryChannelAndReturnsTheChannelCount) {
  Harness h({.channels = 20});
  EXPECT_EQ(h.Call(kCloseAll).error, 0);
  EXPECT_EQ(h.block().channel, 20);
  ASSERT_EQ(h.Create("a.kys", 3, 'U'), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(h.Open("a.kys"), 0);
  EXPECT_EQ(h.files().open_handles(), 3);
  EXPECT_EQ(h.Call(kCloseAll).error, 0);
  EXPECT_EQ(h.block().channel, 20);
  EXPECT_EQ(h.files().open_handles(), 0);
}

TEST(Requests, OnAChannelThatIsNotOpenEndWith10) {
  Harness h;
  for (int fn = kReadKey; fn <= kScanNext; ++fn) {
    if (fn == kCloseAll) continue;
    h.block().channel = 4;
    EXPECT_EQ(h.Call(fn, "k").error, kNotOpen) << fn;
    h.block().channel = 15;
    EXPECT_EQ(h.Call(fn, "k").error, kNotOpen) << fn;
    h.block().channel = -1;
    EXPECT_EQ(h.Call(fn, "k").error, kNotOpen) << fn;
  }
}

TEST(CommonExit, DuplicateSuffixIsTakenOffTheKeyLength) {
  Harness h;
  h.CreateOpen("d.kys", 12, 'D');
  EXPECT_EQ(h.block().key_length, 12);
  h.Write("abc", 1);
  EXPECT_EQ(h.block().key_length, 12);
  EXPECT_EQ(h.Call(kReadKey, "zzz").error, kNotFound);
  EXPECT_EQ(h.block().key_length, 12) << "a miss is 4: suffix taken off";
  EXPECT_EQ(h.Write("abc", 1), kKeyExists);
  EXPECT_EQ(h.block().key_length, 14) << "any other code returns the stored length";
  EXPECT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.block().key_length, 0);
}

TEST(Faults, ReadAndWriteFailuresAreReported) {
  struct Case {
    const char* what;
    FileOp op;
    int function;
    int expected;
  } cases[] = {
      {"node read", FileOp::kRead, kReadKey, kReadFailed},
      {"node read on write", FileOp::kRead, kWriteKey, kReadFailed},
      {"node write", FileOp::kWrite, kWriteKey, kWriteFailed},
      {"node write on delete", FileOp::kWrite, kDeleteKey, kWriteFailed},
      {"rewrite record", FileOp::kWrite, kRewriteRecord, kWriteFailed},
  };
  for (const Case& c : cases) {
    Harness h;
    h.CreateOpen("a.kys", 3, 'U');
    ASSERT_EQ(h.Write("abc", 1), 0);
    bool fail = true;
    h.faults().set_fault_hook([&](const FileCall& call) {
      return fail && call.op == c.op && call.offset != 0 ? EIO : 0;
    });
    const char* key = c.function == kWriteKey ? "abd" : "abc";
    EXPECT_EQ(h.Call(c.function, key, 2).error, c.expected) << c.what;
    fail = false;
  }
}

TEST(Faults, HeaderWriteBackFailureAtCloseIsReported) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  ASSERT_EQ(h.Write("abc", 1), 0);
  h.faults().set_fault_hook([](const FileCall& call) {
    return call.op == FileOp::kWrite && call.offset == 0 ? EIO : 0;
  });
  EXPECT_EQ(h.Call(kClose).error, kWriteFailed);
  EXPECT_EQ(h.files().open_handles(), 0) << "the file is closed all the same";
}

TEST(Faults, FailedFreeMarkOfAReleasedNodeIs26) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  for (int i = 0; i < 28; ++i) ASSERT_EQ(h.Write(NumKey(i), i + 1), 0);
  // Block 3 holds the single greatest key; deleting it releases the block.
  h.faults().set_fault_hook([](const FileCall& call) {
    return call.op == FileOp::kWrite && call.offset == 2 * 256 && call.length == 4 ? EIO : 0;
  });
  EXPECT_EQ(h.Erase(NumKey(27)), kWriteFailed);
  // The block whose mark is not on file does not go on the free chain: it is
  // left over (leaked), and the next allocation extends the file instead.
  h.faults().set_fault_hook(nullptr);
  EXPECT_EQ(h.Call(kReadKey, NumKey(27)).error, kNotFound);
  ASSERT_EQ(h.Call(kClose).error, kOk);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kFreeHead), 0);
  check::CheckResult r = check::CheckIndex(h.bytes("a.kys"));
  EXPECT_FALSE(r.damaged());
  EXPECT_EQ(r.counts.leaked_blocks, 1u);
  EXPECT_TRUE(check::RepairIndex(h.bytes("a.kys")).ok);
}

TEST(DamagedFiles, NodesThatCannotBeReadSafelyAre25) {
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
  } cases[] = {
      {"count above keys per node", 256 + 2, 28},
      {"left child beyond the highest block", 256 + 4 + 27 * 3, 9},
      {"child naming the header block", 256 + 4 + 27 * 3, 1},
      {"root beyond the highest block", header::kRoot, 7},
      {"root is the header block", header::kRoot, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    ASSERT_EQ(h.Create("a.kys", 3, 'U'), 0);
    ASSERT_EQ(h.Open("a.kys"), 0);
    ASSERT_EQ(h.Write("abc", 1), 0);
    ASSERT_EQ(h.Call(kClose).error, 0);
    PutWord(&h.bytes("a.kys")[c.offset], c.value);
    ASSERT_EQ(h.Open("a.kys"), 0);
    EXPECT_EQ(h.Call(kReadKey, "abc").error, kReadFailed) << c.what;
    EXPECT_EQ(h.Write("abd", 2), kReadFailed) << c.what;
  }
}

// Every left and right child of every entry a node holds is checked,
// whatever the node's count and key length; records are no children.
TEST(DamagedFiles, AChildOutsideTheFileIs25WhereverItLies) {
  for (const int length : {3, 40, 110}) {
    const int m = KeysPerNode(uint16_t(length));
    for (const int count : {1, 2, 3, 5, 8, 9, m - 1, m}) {
      if (count < 1 || count > m) continue;
      Harness h;
      h.CreateOpen("a.kys", length, 'U');
      for (int k = 0; k < count; ++k) ASSERT_EQ(h.Write(NumKey(k), k + 1), 0);
      ASSERT_EQ(h.Call(kClose).error, 0);
      const std::vector<uint8_t> sound = h.bytes("a.kys");
      const uint16_t highest = h.HeaderWord("a.kys", header::kHighestBlock);
      for (int entry = 0; entry < count; ++entry) {
        for (const int word : {0, 1, 2}) {
          for (const uint16_t value : {uint16_t(1), uint16_t(highest + 1)}) {
            SCOPED_TRACE("length " + std::to_string(length) + " count " + std::to_string(count) +
                         " entry " + std::to_string(entry) + " word " + std::to_string(word) +
                         " value " + std::to_string(value));
            h.bytes("a.kys") = sound;
            PutWord(&h.bytes("a.kys")[256 + 4 + size_t(m) * length + 6 * entry + 2 * word], value);
            ASSERT_EQ(h.Open("a.kys"), 0);
            EXPECT_EQ(h.Call(kReadKey, NumKey(0)).error, word == 2 ? kOk : kReadFailed);
            ASSERT_EQ(h.Call(kClose).error, 0);
          }
        }
      }
    }
  }
}

TEST(DamagedFiles, CyclicChildLinksEndWith12) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  ASSERT_EQ(h.Write("mmm", 1), 0);
  ASSERT_EQ(h.Call(kClose).error, 0);
  // The root's only key names the root itself as its left child.
  PutWord(&h.bytes("a.kys")[256 + 4 + 27 * 3], 2);
  ASSERT_EQ(h.Open("a.kys"), 0);
  for (int fn : {kReadKey, kFirst, kNext, kReadKeyOrNext, kPrevious, kScanFirst, kWriteKey, kDeleteKey})
    EXPECT_EQ(h.Call(fn, "aaa", 1).error, kTooManyLevels) << fn;
}

TEST(DamagedFiles, ShortNodeIs25) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  ASSERT_EQ(h.Write("abc", 1), 0);
  h.bytes("a.kys").resize(300);
  EXPECT_EQ(h.Call(kReadKey, "abc").error, kReadFailed);
}

}  // namespace
}  // namespace korvan::index::testing
