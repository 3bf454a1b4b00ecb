// LISTFILE on the page: the look of the window, the keys, the modes, and
// the descriptions of modes 1 to 4.
#include "applib/picklists/listfile.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "applib/files/file_table.h"
#include "applib/screen/colours.h"
#include "applib/testing/pick_list_fixture.h"
#include "platform/testing/mem_file_system.h"

namespace korvan::applib {
namespace {

using testing::kDown;
using testing::kEnd;
using testing::kEnter;
using testing::kEsc;
using testing::kF1;
using testing::kHome;
using testing::kPgDn;
using testing::kPgUp;
using testing::kUp;
using testing::PageCopy;
using platform::PcKey;
using platform::testing::MemFileSystem;

// The box of most tests: entry rows 6 to 9 (H = 4), entry lines in
// columns 11 to 38; column 39 is the last inner column.
constexpr int16_t kTop = 5, kLeft = 10, kBottom = 10, kRight = 40;
constexpr int kLineWidth = kRight - kLeft - 2;

// Attributes with FORE 7, BACK 1, FORE2 14, BACK2 4.
constexpr uint8_t kNormal = 0x17, kReversed = 0x71, kAlternate = 0x4E;

// Entries 1 to n: "E01", "E02", ...; then the empty entry.
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> entries(size_t(n) + 2);
  for (int k = 1; k <= n; ++k) entries[size_t(k)] = (k < 10 ? "E0" : "E") + std::to_string(k);
  return entries;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// An entry line as shown: a space, the text, spaces to the line's width.
std::string Line(const std::string& text) {
  std::string line = " " + text;
  line.resize(kLineWidth, ' ');
  return line;
}

class ListFileTest : public testing::PickListTest {
 protected:
  struct Outcome {
    std::string result;
    int16_t count;
    int16_t channel;
  };

  Outcome List(std::vector<std::string>& entries, int16_t mode, int16_t count,
               int16_t channel = 0, const std::string& directory = "") {
    std::string result = "unchanged";
    LISTFILE(kTop, kLeft, kBottom, kRight, result, keys_table_, entries, count, directory,
             channel, mode);
    return {result, count, channel};
  }

  // Keeps the page of every wait for a key in waits_, as the user saw it.
  void WatchWaits() {
    keys_.on_wait = [this] { waits_.push_back(PageCopy::Now()); };
  }

  static void FillPage(const std::string& ch) {
    for (int r = 1; r <= 25; ++r) Write(r, 1, Repeat(ch, 80));
  }
  // The entry line on window row `row` of the test box.
  static std::string Shown(int row) { return Row(kTop + row, kLeft + 1, kRight - 2); }
  static uint8_t ShownAttr(const PageCopy& page, int row) {
    return page.Attr(kTop + row, kLeft + 1);
  }

  std::vector<PageCopy> waits_;
};

TEST_F(ListFileTest, WindowHelpLinesAndHighlightLookAsTheUserKnowsThem) {
  // A mark in the last inner column and below the box (a line passes
  // behind a character, so the frame's cells are left blank).
  for (int row = 6; row <= 9; ++row) Write(row, kRight - 1, "x");
  Write(kBottom + 1, kLeft, Repeat("x", 31));
  SETALT();  // the caller's colours
  WatchWaits();
  keys_.Press({kDown, kEsc});
  std::vector<std::string> entries = {"", "ALPHA", "BETA", "GAMMA", ""};
  EXPECT_EQ(List(entries, 6, 3).result, "unchanged");

  // Mode 6 leaves what it drew: the double box, the entries, blank rows
  // after them; the last inner column is written only where rows were
  // blanked.
  EXPECT_EQ(Row(kTop, kLeft, kRight), "╔" + Repeat("═", 29) + "╗");
  EXPECT_EQ(Row(6, kLeft, kRight), "║" + Line("ALPHA") + "x║");
  EXPECT_EQ(Row(7, kLeft, kRight), "║" + Line("BETA") + "x║");
  EXPECT_EQ(Row(8, kLeft, kRight), "║" + Line("GAMMA") + "x║");
  EXPECT_EQ(Row(9, kLeft, kRight), "║" + std::string(29, ' ') + "║");
  EXPECT_EQ(Row(kBottom, kLeft, kRight), "╚" + Repeat("═", 29) + "╝");
  EXPECT_EQ(Row(kBottom + 1, kLeft, kRight), Repeat("x", 31));
  EXPECT_EQ(Attr(kTop, kLeft), kNormal);  // BACK * 16 + FORE

  // The help lines, centred, with their code page 437 arrows, in the
  // colours current when they were printed.
  const PageCopy after = PageCopy::Now();
  EXPECT_EQ(after.Row(24), std::string(18, ' ') + "Move cursor by use of \x18 \x19 HOME END PGUP PGDN" +
                               std::string(18, ' '));
  EXPECT_EQ(after.Row(25), std::string(13, ' ') +
                               "Use ESC to abandon selection or \x1B\xD9 to return selection" +
                               std::string(13, ' '));
  EXPECT_EQ(after.Attr(24, 1), kAlternate);
  EXPECT_EQ(after.Attr(25, 80), kAlternate);

  // The highlight is reversed; the entry it leaves is drawn again in the
  // colours current then (normal, after the highlight), the others keep the
  // caller's.
  ASSERT_EQ(waits_.size(), 2u);
  EXPECT_EQ(ShownAttr(waits_[0], 1), kReversed);
  EXPECT_EQ(waits_[0].Attr(6, kRight - 2), kReversed);
  EXPECT_EQ(waits_[0].Attr(6, kRight - 1), 0x07);  // not written
  EXPECT_EQ(ShownAttr(waits_[0], 2), kAlternate);
  EXPECT_EQ(ShownAttr(waits_[1], 1), kNormal);
  EXPECT_EQ(ShownAttr(waits_[1], 2), kReversed);
  EXPECT_EQ(ShownAttr(waits_[1], 3), kAlternate);
  EXPECT_EQ(waits_[1].Attr(9, kLeft + 1), kAlternate);  // blanked in the caller's colours
  EXPECT_EQ(after.Attr(7, kLeft + 1), kNormal);         // drawn again after Esc
}

TEST_F(ListFileTest, KeysMoveTheHighlightAndTheWindow) {
  struct Case {
    const char* what;
    int entries;
    std::vector<PcKey> keys;
    int16_t chosen;
    const char* top;  // the entry on window row 1 at the end
  };
  const auto times = [](int n, PcKey key) { return std::vector<PcKey>(size_t(n), key); };
  const auto then = [](std::vector<PcKey> a, const std::vector<PcKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const Case& c : std::vector<Case>{
           {"up on the first entry does nothing", 10, {kUp, kEnter}, 1, "E01"},
           {"down within the window", 10, {kDown, kDown, kEnter}, 3, "E01"},
           {"down on the last row scrolls by one", 10, then(times(4, kDown), {kEnter}), 5, "E02"},
           {"up on the first row scrolls back", 10, then(times(4, kDown), then(times(4, kUp), {kEnter})),
            1, "E01"},
           {"down stops at the last entry of a short list", 3, then(times(5, kDown), {kEnter}), 3,
            "E01"},
           {"end in a short list", 3, {kEnd, kEnter}, 3, "E01"},
           {"end goes to the window's last row", 10, {kDown, kEnd, kEnter}, 4, "E01"},
           {"home goes to the window's first row", 10, then(times(5, kDown), {kHome, kEnter}), 3,
            "E03"},
           {"page up near the start starts at entry 1", 10, {kDown, kDown, kPgUp, kEnter}, 1, "E01"},
           {"page up moves H - 1 entries", 10, {kPgDn, kPgDn, kPgUp, kEnter}, 4, "E04"},
           {"page down puts the entry H - 1 below at the top", 10, {kDown, kPgDn, kEnter}, 5, "E05"},
           {"page down never goes beyond the last entry", 10, then(times(4, kPgDn), {kEnter}), 10,
            "E10"},
           {"down after the last entry does nothing", 10, then(times(4, kPgDn), {kDown, kEnter}), 10,
            "E10"},
           {"other keys do nothing", 10, {kF1, PcKey::Char('x'), kEnter}, 1, "E01"},
       }) {
    SCOPED_TRACE(c.what);
    for (PcKey key : c.keys) keys_.Key(key);
    std::vector<std::string> entries = Numbered(c.entries);
    const Outcome out = List(entries, 6, int16_t(c.entries));
    EXPECT_EQ(out.count, c.chosen);
    EXPECT_EQ(out.result, entries[size_t(c.chosen)]);
    EXPECT_EQ(Shown(1), Line(c.top));
    EXPECT_EQ(keys_.keys_left(), 0u);
  }
}

TEST_F(ListFileTest, PageDownAtTheEndShowsTheLastEntryAndBlankRows) {
  keys_.Press({kPgDn, kPgDn, kPgDn, kEsc});
  std::vector<std::string> entries = Numbered(8);
  List(entries, 6, 8);
  EXPECT_EQ(Shown(1), Line("E08"));
  for (int row = 2; row <= 4; ++row) EXPECT_EQ(Shown(row), Line("")) << row;
}

TEST_F(ListFileTest, ModesFiveToSevenChooseByFirstLetter) {
  std::vector<std::string> fruit = {"",     "APPLE", "BANANA", "CHERRY", "DATE",
                                    "CRAB", "FIG",   "ELDER",  "",       "HIDDEN"};
  struct Case {
    int16_t mode;
    std::vector<PcKey> keys;
    int16_t chosen;
  };
  for (const Case& c : std::vector<Case>{
           {5, {PcKey::Char('c')}, 3},                 // upper-cased; the first of two
           {5, {PcKey::Char('E')}, 7},                 // beyond the window
           {5, {PcKey::Char('h')}, 9},                 // the whole array, past the list's end
           {5, {PcKey::Char('z'), kDown, kEnter}, 2},  // no entry: the key does nothing
           {5, {kDown, kDown, PcKey::Char('G'), kEnter}, 1},  // "G" is also home
           {6, {PcKey::Char('f')}, 6},
           {7, {PcKey::Char('b')}, 2},
           {6, {kDown, kEnter}, 2},
       }) {
    SCOPED_TRACE(c.mode);
    for (PcKey key : c.keys) keys_.Key(key);
    std::vector<std::string> entries = fruit;
    const Outcome out = List(entries, c.mode, 7);
    EXPECT_EQ(out.count, c.chosen);
    EXPECT_EQ(out.result, entries[size_t(c.chosen)]);
  }
  // In modes 1 to 4 a letter is just a key.
  keys_.Press({PcKey::Char('c'), kEsc});
  std::vector<std::string> entries = fruit;
  const Outcome out = List(entries, 2, 7);
  EXPECT_EQ(out.result, "unchanged");
  EXPECT_EQ(out.count, 7);
}

TEST_F(ListFileTest, TheKeyTablesHotKeysReachGetkey) {
  WatchWaits();
  // Ctrl-F10, then (after the dialogue has flushed the keyboard) any other.
  keys_.KeyAt(100, PcKey::Extended(0x67));
  keys_.KeyAt(200, PcKey::Char('n'));
  keys_.KeyAt(300, kDown);
  keys_.KeyAt(400, kEnter);
  std::vector<std::string> entries = Numbered(5);
  const Outcome out = List(entries, 6, 5);
  EXPECT_EQ(out.count, 2) << "the dialogue's keys do not move the list";
  ASSERT_EQ(waits_.size(), 4u);
  EXPECT_EQ(waits_[1].Row(1).substr(0, 37), "YOU HAVE PRESSED THE INTERRUPT KEY!!!");
  EXPECT_EQ(waits_[2].Row(kTop + 1).substr(kLeft, kLineWidth), Line("E01"));
}

TEST_F(ListFileTest, AbandoningLeavesResultAndCount) {
  for (int16_t mode = 1; mode <= 7; ++mode) {
    keys_.Press({kDown, kEsc});
    std::vector<std::string> entries = Numbered(5);
    const Outcome out = List(entries, mode, 5, 6);
    EXPECT_EQ(out.result, "unchanged") << mode;
    EXPECT_EQ(out.count, 5) << mode;
  }
}

TEST_F(ListFileTest, ModeFiveHasNoHelpLinesModeSevenNoBox) {
  FillPage("x");
  keys_.Press({kPgDn, kEsc});
  std::vector<std::string> entries = Numbered(8);
  List(entries, 5, 8);
  EXPECT_EQ(Row(24), Repeat("x", 80));
  EXPECT_EQ(Row(25), Repeat("x", 80));

  FillPage("x");
  keys_.Press({kEsc});
  entries = Numbered(8);
  List(entries, 7, 8);
  EXPECT_EQ(Row(kTop, kLeft, kRight), Repeat("x", 31));
  EXPECT_EQ(Row(6, kLeft, kLeft), "x");
  EXPECT_EQ(Shown(1), Line("E01"));
  EXPECT_NE(Row(24), Repeat("x", 80));
}

TEST_F(ListFileTest, ModeSevenStartsOnTheEntryTheChannelGivesAndClearsIt) {
  struct Case {
    int16_t channel;
    int first_row;
  } cases[] = {{3, 3}, {4, 4}, {1, 1}, {0, 1}, {5, 1}, {-2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    waits_.clear();
    WatchWaits();
    keys_.Press({kEnter});
    std::vector<std::string> entries = Numbered(8);
    const Outcome out = List(entries, 7, 8, c.channel);
    EXPECT_EQ(out.channel, 0);
    EXPECT_EQ(out.count, c.first_row);
    ASSERT_EQ(waits_.size(), 1u);
    EXPECT_EQ(ShownAttr(waits_[0], c.first_row), kReversed);
  }
}

TEST_F(ListFileTest, ModesOneToFourBlankTheBoxAndGiveTheScreenBack) {
  testing::DrawBusyPage();
  const PageCopy before = PageCopy::Now();
  SETNORM();
  WatchWaits();
  keys_.Press({kPgDn, kDown, kEsc});
  std::vector<std::string> entries = Numbered(3);
  List(entries, 2, 3, 9, "NOWHERE\\");
  EXPECT_TRUE(PageCopy::Now().SameCells(before));
  ASSERT_EQ(waits_.size(), 3u);
  EXPECT_EQ(waits_[0].Row(6).substr(kRight - 2, 1), " ");  // blanked, not written
  EXPECT_EQ(waits_[0].Attr(6, kRight - 1), kNormal);
  EXPECT_EQ(waits_[0].Row(kTop + 1).substr(0, kLeft - 1), before.Row(kTop + 1).substr(0, kLeft - 1));
}

TEST_F(ListFileTest, UnusableBoxOrModeDoesNothing) {
  struct Case {
    int16_t top, left, bottom, right, mode;
  } cases[] = {
      {5, 10, 7, 40, 6},    // one entry row
      {5, 10, 5, 40, 6},    // none
      {10, 10, 5, 40, 6},   // corners reversed
      {0, 10, 10, 40, 6},   // above the page
      {20, 10, 26, 40, 6},  // below it
      {5, 0, 10, 40, 6},    // left of it
      {5, 70, 10, 81, 6},   // right of it
      {5, 10, 10, 12, 6},   // no room for an entry line
      {5, 10, 10, 40, 0},
      {5, 10, 10, 40, 8},
  };
  testing::DrawBusyPage();
  const PageCopy before = PageCopy::Now();
  keys_.Press({kEnter});
  for (const Case& c : cases) {
    std::vector<std::string> entries = Numbered(3);
    std::string result = "unchanged";
    int16_t count = 3, channel = 2;
    LISTFILE(c.top, c.left, c.bottom, c.right, result, keys_table_, entries, count, "", channel,
             c.mode);
    EXPECT_EQ(result, "unchanged");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(channel, 2);
    EXPECT_TRUE(PageCopy::Now().SameCells(before)) << c.top << "," << c.left << " mode " << c.mode;
  }
  EXPECT_EQ(keys_.keys_left(), 1u);
}

// Descriptions of text and random files, on a file system in memory.
class ListFileDescriptionTest : public ListFileTest {
 protected:
  void SetUp() override {
    ListFileTest::SetUp();
    mem_.MakeDirectory("/work");
    mem_.SetCurrentDirectory("/work");
    UseFileSystem(&mem_);
  }
  MemFileSystem mem_;
};

TEST_F(ListFileDescriptionTest, TextFileGivesItsFirstLineOncePerEntryPerCall) {
  mem_.WriteFile("/work/ALPHA.SD", "Alpha things\r\nsecond line\r\n");
  mem_.WriteFile("/work/BETA.SD", "");
  // Visits ALPHA, BETA, GAMMA, BETA, ALPHA; BETA gets a line only after its
  // first visit, which this call does not read again.
  keys_.on_wait = [this] {
    waits_.push_back(PageCopy::Now());
    if (waits_.size() == 3) mem_.WriteFile("/work/BETA.SD", "Beta now\r\n");
  };
  keys_.Press({kDown, kDown, kUp, kUp, kEsc});
  std::vector<std::string> entries = {"", "ALPHA     ", "BETA      ", "GAMMA     ", ""};
  List(entries, 2, 3, 4);
  EXPECT_EQ(entries[1], "ALPHA     Alpha things");
  EXPECT_EQ(entries[2], "BETA      ");
  EXPECT_EQ(entries[3], "GAMMA     ");
  ASSERT_EQ(waits_.size(), 5u);
  EXPECT_EQ(waits_[0].Row(6).substr(kLeft, kLineWidth), Line("ALPHA     Alpha things"));
  EXPECT_EQ(FindProgramFile(4), nullptr) << "the file is closed again";

  // The next call reads it.
  keys_.on_wait = nullptr;
  keys_.Press({kDown, kEsc});
  List(entries, 2, 3, 4);
  EXPECT_EQ(entries[2], "BETA      Beta now");
}

TEST_F(ListFileDescriptionTest, RandomFileGivesRecordTwoFromItsSecondByte) {
  const std::string record1(72, 'r');
  std::string record2 = "#Alpha random" + std::string(1, '\0') + "junk";
  record2.resize(72, 'z');
  mem_.WriteFile("/work/ALPHA.RD", record1 + record2);
  mem_.WriteFile("/work/SHORT.RD", record1);  // no record 2: zeros
  std::string long_record = "#" + std::string(40, 'L');
  long_record.resize(72, 'z');
  mem_.WriteFile("/work/LONG.RD", record1 + long_record);
  keys_.Press({kDown, kDown, kDown, kEsc});
  std::vector<std::string> entries = {"",           "ALPHA     ", "SHORT     ",
                                      "LONG      ", "MISSING   ", ""};
  List(entries, 3, 4, 5);
  EXPECT_EQ(entries[1], "ALPHA     Alpha random");
  EXPECT_EQ(entries[2], "SHORT     ");
  EXPECT_EQ(entries[3], "LONG      " + std::string(25, 'L'));
  EXPECT_EQ(entries[4], "MISSING   ");
  EXPECT_EQ(mem_.ReadFile("/work/MISSING.RD"), std::nullopt) << "looking does not create it";
  EXPECT_EQ(FindProgramFile(5), nullptr);
}

TEST_F(ListFileDescriptionTest, EntriesWithSomethingFromCharacterElevenAreNotRead) {
  mem_.WriteFile("/work/ALPHA.SD", "Alpha things\r\n");
  keys_.Press({kDown, kEsc});
  std::vector<std::string> entries = {"", "ALPHA     kept", "ALPHA", ""};
  List(entries, 2, 2, 4);
  EXPECT_EQ(entries[1], "ALPHA     kept");
  EXPECT_EQ(entries[2], "ALPHAAlpha things");  // appended as it stands
}

TEST_F(ListFileDescriptionTest, AFileNumberInUseIsLeftAlone) {
  mem_.WriteFile("/work/ALPHA.SD", "Alpha things\r\n");
  OpenDataFile(4, "OTHER.TXT");
  keys_.Press({kEsc});
  std::vector<std::string> entries = {"", "ALPHA     ", ""};
  List(entries, 2, 1, 4);
  EXPECT_EQ(entries[1], "ALPHA     ");
  ProgramFile* other = FindProgramFile(4);
  ASSERT_NE(other, nullptr) << "the program's own file stays open";
  EXPECT_EQ(other->kind, FileKind::kOutput);
}

// Descriptions of index files, through the service.
class ListFileIndexTest : public ListFileTest {
 protected:
  void SetUp() override {
    ListFileTest::SetUp();
    ASSERT_EQ(mkdir("SYS", 0755), 0);
    MakeIndexFile("SYS/ACCOUNTS.SY", 40, {"A" + Padded("Accounts ledger", 39), "BX"});
    MakeIndexFile("SYS/STOCK.PD", 60, {"A" + std::string(11, '1') + Padded("Stock parts", 48)});
    std::ofstream("SYS/BROKEN.SY") << std::string(600, 'x');
  }
  static std::string Padded(const std::string& text, size_t width) {
    std::string out = text;
    out.resize(width, '\0');
    return out;
  }
};

TEST_F(ListFileIndexTest, SystemFilesGiveTheTextOfTheirAKeyAndFreeTheChannel) {
  keys_.Press({kDown, kDown, kDown, kEsc});
  std::vector<std::string> entries = {"",           "ACCOUNTS  ", "BROKEN    ",
                                      "MISSING   ", "ACCOUNTS  ", ""};
  const int first = server_.requests_received();
  List(entries, 1, 4, 3, "SYS/");
  EXPECT_EQ(entries[1], "ACCOUNTS  Accounts ledger");
  EXPECT_EQ(entries[2], "BROKEN    ");  // not an index file: the name only
  EXPECT_EQ(entries[3], "MISSING   ");
  EXPECT_EQ(entries[4], "ACCOUNTS  Accounts ledger");

  // Open, read key or next of "A" with record 0, close; a failed open is
  // closed too, since one that finds no index file leaves the channel open.
  const std::vector<index::RequestBlock> sent = RequestsFrom(first);
  std::vector<int> functions;
  for (const index::RequestBlock& b : sent) functions.push_back(b.function);
  EXPECT_EQ(functions, (std::vector<int>{2, 5, 3, 2, 3, 2, 3, 2, 5, 3}));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].channel, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].file_name)), "SYS/ACCOUNTS.SY");
  EXPECT_EQ(sent[1].key_in[0], 'A');
  EXPECT_EQ(sent[1].key_in[1], 0);
  EXPECT_EQ(sent[1].record_in, 0);
  EXPECT_EQ(ReadError(3), 10) << "channel 3 is free again";
}

TEST_F(ListFileIndexTest, ModeFourTakesCharactersThirteenToThirtySeven) {
  keys_.Press({kEsc});
  std::vector<std::string> entries = {"", "STOCK     ", ""};
  List(entries, 4, 1, 2, "SYS/");
  EXPECT_EQ(entries[1], "STOCK     Stock parts");
}

TEST_F(ListFileIndexTest, AChannelInUseIsLeftOpen) {
  int16_t channel = 2, dups = 0, keylen = 0, err = -1;
  IXOPEN("SYS/ACCOUNTS.SY", channel, dups, keylen, err);
  ASSERT_EQ(err, 0);
  keys_.Press({kEsc});
  std::vector<std::string> entries = {"", "ACCOUNTS  ", ""};
  List(entries, 1, 1, 2, "SYS/");
  EXPECT_EQ(entries[1], "ACCOUNTS  ");
  EXPECT_NE(ReadError(2), 10) << "the program's own channel stays open";
}

}  // namespace
}  // namespace korvan::applib
