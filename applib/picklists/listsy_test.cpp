// LISTSY: the system files of a directory as a pick list, with the
// descriptions of their "A" keys.
#include "applib/picklists/listsy.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "applib/files/file_helpers.h"
#include "applib/files/file_table.h"
#include "applib/testing/pick_list_fixture.h"
#include "platform/testing/mem_file_system.h"

namespace korvan::applib {
namespace {

using testing::kDown;
using testing::kEnter;
using testing::kEsc;
using testing::kPgDn;
using testing::PageCopy;

// The application program's box: entry rows 7 to 22 (H = 16), entry lines
// from column 37, 38 characters long.
constexpr int16_t kTop = 6, kLeft = 36, kBottom = 23, kRight = 76;

std::string Padded(const std::string& text, size_t width, char fill = '\0') {
  std::string out = text.substr(0, width);
  out.resize(width, fill);
  return out;
}

class ListSyTest : public testing::PickListTest {
 protected:
  void SetUp() override {
    PickListTest::SetUp();
    ASSERT_EQ(mkdir("SYS", 0755), 0);
    MakeIndexFile("SYS/ACCOUNTS.SY", 40, {"A" + Padded("Accounts ledger", 39)});
    MakeIndexFile("SYS/STOCK.SY", 40, {"A" + Padded("Stock control", 39)});
    std::ofstream("SYS/BROKEN.SY") << std::string(600, 'x');
    std::ofstream("SYS/NOTES.TXT") << "not a system";
    ASSERT_EQ(mkdir("SYS/DIR.SY", 0755), 0);  // directories are not listed
  }

  std::string List(const std::string& directory, const std::string& pattern,
                   int16_t channel = 1) {
    std::string result = "old";
    LISTSY(kTop, kLeft, kBottom, kRight, directory, pattern, result, channel, keys_table_);
    return result;
  }

  // The names the directory search returns, in its order.
  static std::vector<std::string> SearchOrder(const std::string& pattern) {
    std::vector<std::string> names;
    std::string name = pattern;
    int16_t found = 0;
    for (SEARCH(name, found); found != 0; SEARCHNEXT(name, found))
      names.push_back(name.substr(0, name.find('.')));
    return names;
  }

  // The highlighted entry line at the page's wait `i`.
  std::string Highlighted(size_t i, int row) const {
    return waits_[i].Row(kTop + row).substr(kLeft, size_t(kRight - kLeft - 2));
  }

  std::vector<PageCopy> waits_;
};

TEST_F(ListSyTest, ListsTheSystemsInDirectoryOrderWithTheirDescriptions) {
  const std::vector<std::string> order = SearchOrder("SYS/*.SY");
  ASSERT_EQ(order.size(), 3u);
  const std::vector<std::string> descriptions = {"Accounts ledger", "", "Stock control"};
  const auto described = [&](const std::string& name) {
    const char* names[] = {"ACCOUNTS", "BROKEN", "STOCK"};
    for (size_t i = 0; i < 3; ++i)
      if (name == names[i]) return Padded(name, 10, ' ') + descriptions[i];
    return std::string("?");
  };

  testing::DrawBusyPage();
  const PageCopy before = PageCopy::Now();
  keys_.on_wait = [this] { waits_.push_back(PageCopy::Now()); };
  keys_.Press({kDown, kDown, kDown, kEsc});
  EXPECT_EQ(List("SYS/", "*.SY"), "");

  ASSERT_EQ(waits_.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(order[i]);
    // Each name padded to 10 in the search's order; the highlighted one
    // with its description, or its name only when its file is no system
    // file (and the list goes on).
    EXPECT_EQ(Highlighted(i, int(i) + 1), Padded(" " + described(order[i]), 38, ' '));
    EXPECT_EQ(waits_[i].Attr(kTop + int(i) + 1, kLeft + 1), 0x71);
    EXPECT_EQ(waits_[0].Row(kTop + int(i) + 1).substr(kLeft, 11), " " + Padded(order[i], 10, ' '));
  }
  EXPECT_EQ(waits_[3].Row(kTop + 3).substr(kLeft, 38), Padded(" " + described(order[2]), 38, ' '))
      << "down stops at the last";
  EXPECT_TRUE(PageCopy::Now().SameCells(before)) << "the screen comes back";
  EXPECT_EQ(ReadError(1), 10) << "channel 1 is free again";
}

TEST_F(ListSyTest, ChoosingGivesTheBareName) {
  const std::vector<std::string> order = SearchOrder("SYS/*.SY");
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t d = 0; d < i; ++d) keys_.Key(kDown);
    keys_.Key(kEnter);
    EXPECT_EQ(List("SYS/", "*.SY"), order[i]);
  }
}

TEST_F(ListSyTest, NothingMatchingGivesAnEmptyResultAndShowsNothing) {
  testing::DrawBusyPage();
  const PageCopy before = PageCopy::Now();
  keys_.Press({kEnter});
  EXPECT_EQ(List("SYS/", "*.ZZ"), "");
  EXPECT_EQ(List("NOWHERE/", "*.SY"), "");
  EXPECT_EQ(keys_.keys_left(), 1u);
  EXPECT_TRUE(PageCopy::Now().SameCells(before));
}

TEST_F(ListSyTest, AnUnusableBoxGivesAnEmptyResult) {
  keys_.Press({kEnter});
  std::string result = "old";
  LISTSY(kTop, kLeft, int16_t(kTop + 2), kRight, "SYS/", "*.SY", result, 1, keys_table_);
  EXPECT_EQ(result, "");
  EXPECT_EQ(keys_.keys_left(), 1u);
}

TEST_F(ListSyTest, TheFirst256FilesTheDirectoryReturnsNamesCutToTen) {
  platform::testing::MemFileSystem mem;
  mem.MakeDirectory("/sys");
  mem.WriteFile("/sys/ABCDEFGHIJKL.SY", "");
  for (int k = 0; k < 300; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "/sys/S%03d.SY", k);
    mem.WriteFile(name, "");
  }
  UseFileSystem(&mem);
  const std::vector<std::string> order = SearchOrder("/SYS/*.SY");
  ASSERT_EQ(order.size(), 300u);  // a wildcard finds 8.3 names only

  // A long name, found when named, is cut to 10 characters.
  keys_.Press({kEnter});
  EXPECT_EQ(List("/SYS/", "ABCDEFGHIJKL.SY"), "ABCDEFGHIJ");

  // Page down stops at the 256th name; nothing of the rest is listed.
  for (int k = 0; k < 20; ++k) keys_.Key(kPgDn);
  keys_.Press({kDown, kEnter});
  EXPECT_EQ(List("/SYS/", "*.SY"), order[255].substr(0, 10));
  UseFileSystem(nullptr);
}

}  // namespace
}  // namespace korvan::applib
