// LISTFF and FILLPAGE against a real engine: a system file of more
// databases than a window holds, with names that share a prefix.
#include "applib/picklists/listff.h"

#include <string>
#include <vector>

#include "applib/picklists/fill_page.h"
#include "applib/testing/pick_list_fixture.h"

namespace korvan::applib {
namespace {

using testing::kDown;
using testing::kEnd;
using testing::kEnter;
using testing::kEsc;
using testing::kHome;
using testing::kPgDn;
using testing::kPgUp;
using testing::kUp;
using testing::PageCopy;
using platform::PcKey;

// The application program's box: entry rows 10 to 22 (H = 13), entry
// lines from column 37, 36 characters long.
constexpr int16_t kTop = 9, kLeft = 36, kBottom = 23, kRight = 74;
constexpr int kRows = kBottom - kTop - 1;
constexpr int16_t kChannel = 1;

std::string Padded(const std::string& text, size_t width, char fill = '\0') {
  std::string out = text.substr(0, width);
  out.resize(width, fill);
  return out;
}

// The databases in key order: A01-A12, ORDER, ORDERLINES, ORDERS, P01-P05.
std::vector<std::string> Databases() {
  std::vector<std::string> names;
  for (int k = 1; k <= 12; ++k) names.push_back((k < 10 ? "A0" : "A") + std::to_string(k));
  for (const char* n : {"ORDER", "ORDERLINES", "ORDERS"}) names.push_back(n);
  for (int k = 1; k <= 5; ++k) names.push_back("P0" + std::to_string(k));
  return names;
}

std::string Description(const std::string& name) { return "About " + name; }

// A "B" key: name in 10, description in 25, type 1, record length 40.
std::string DatabaseKey(const std::string& name) {
  return "B" + Padded(name, 10) + Padded(Description(name), 25) + "\x01" + std::string("\x28\0", 2);
}

// What a window row shows for a database: name in 8, then its description.
std::string Shown(const std::string& name) { return Padded(name, 8, ' ') + Description(name); }

std::string EntryLine(const std::string& text) { return Padded(" " + text, 36, ' '); }

class ListFfTest : public testing::PickListTest {
 protected:
  void SetUp() override {
    PickListTest::SetUp();
    std::vector<std::string> keys = {"A" + Padded("Demo system", 59)};
    for (const std::string& name : Databases()) keys.push_back(DatabaseKey(name));
    keys.push_back("C" + Padded("FIELD", 10) + Padded("A01", 10));
    keys.push_back("D" + Padded("A01", 10) + Padded("FIELD", 10));
    MakeIndexFile("DEMO.SY", 60, keys);
    MakeIndexFile("EMPTY.SY", 60, {"A" + Padded("No databases", 59), "CX", "DX"});
    Open("DEMO.SY");
  }

  void Open(const std::string& name) {
    int16_t channel = kChannel, dups = 0, keylen = 0, err = -1;
    IXOPEN(name, channel, dups, keylen, err);
    ASSERT_EQ(err, 0);
  }

  std::string List() {
    std::string result = "old";
    LISTFF(kTop, kLeft, kBottom, kRight, result, kChannel, keys_table_);
    return result;
  }

  // The text on window row `row` of a page.
  static std::string RowText(const PageCopy& page, int row) {
    return page.Row(kTop + row).substr(kLeft, 36);
  }

  std::vector<PageCopy> waits_;
};

TEST_F(ListFfTest, ShowsTheFirstWindowAndGivesTheScreenBack) {
  testing::DrawBusyPage();
  const PageCopy before = PageCopy::Now();
  keys_.on_wait = [this] { waits_.push_back(PageCopy::Now()); };
  keys_.Press({kDown, kEsc});
  EXPECT_EQ(List(), "");
  EXPECT_TRUE(PageCopy::Now().SameCells(before));

  ASSERT_EQ(waits_.size(), 2u);
  const PageCopy& shown = waits_[0];
  const std::vector<std::string> names = Databases();
  for (int row = 1; row <= kRows; ++row)
    EXPECT_EQ(RowText(shown, row), EntryLine(Shown(names[size_t(row - 1)]))) << row;
  EXPECT_EQ(shown.Row(kTop).substr(kLeft - 1, 1), "\xC9");  // double box
  EXPECT_EQ(shown.Row(kBottom).substr(kRight - 1, 1), "\xBC");
  EXPECT_EQ(shown.Row(kTop + 1).substr(kRight - 2, 1), " ");  // box blanked first
  EXPECT_EQ(shown.Row(24).substr(18, 22), "Move cursor by use of ");
  EXPECT_EQ(shown.Attr(kTop + 1, kLeft + 1), 0x71);  // highlight reversed
  EXPECT_EQ(waits_[1].Attr(kTop + 1, kLeft + 1), 0x17);
  EXPECT_EQ(waits_[1].Attr(kTop + 2, kLeft + 1), 0x71);
}

TEST_F(ListFfTest, KeysScrollAndPageThroughTheWholeFile) {
  struct Case {
    const char* what;
    std::vector<PcKey> keys;
    const char* chosen;
    const char* top;  // the database on window row 1 at the end
  };
  const auto times = [](int n, PcKey key, std::vector<PcKey> rest = {}) {
    std::vector<PcKey> keys(size_t(n), key);
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
  };
  for (const Case& c : std::vector<Case>{
           {"up on the first database does nothing", {kUp, kEnter}, "A01", "A01"},
           {"down to the last row", times(12, kDown, {kEnter}), "ORDER", "A01"},
           {"down on the last row brings the next database in",
            times(13, kDown, {kEnter}), "ORDERLINES", "A02"},
           {"and the one after it", times(14, kDown, {kEnter}), "ORDERS", "A03"},
           {"up on the first row brings the one before back",
            times(13, kDown, times(13, kUp, {kEnter})), "A01", "A01"},
           {"down stops at the last database", times(25, kDown, {kEnter}), "P05", "A08"},
           {"page down starts the window at its last entry", {kPgDn, kEnter}, "ORDER", "ORDER"},
           {"the entry after it follows once", {kPgDn, kDown, kEnter}, "ORDERLINES", "ORDER"},
           {"page down on a window that is not full does nothing",
            {kPgDn, kPgDn, kEnter}, "ORDER", "ORDER"},
           {"page up ends the window at its first entry", {kPgDn, kPgUp, kEnter}, "A01", "A01"},
           {"page up near the start starts at the first database",
            times(16, kDown, {kPgUp, kEnter}), "A01", "A01"},
           {"scrolling up across names with one prefix",
            times(14, kDown, {kPgDn, kUp, kEnter}), "ORDERLINES", "ORDERLINES"},
           {"and further", times(14, kDown, {kPgDn, kUp, kUp, kEnter}), "ORDER", "ORDER"},
           {"page down from ORDERS", times(14, kDown, {kPgDn, kDown, kEnter}), "P01", "ORDERS"},
           {"end goes to the window's last row", {kDown, kDown, kEnd, kEnter}, "ORDER", "A01"},
           {"end in a window that is not full", {kPgDn, kEnd, kEnter}, "P05", "ORDER"},
           {"home goes to the window's first row", times(14, kDown, {kHome, kEnter}), "A03",
            "A03"},
       }) {
    SCOPED_TRACE(c.what);
    waits_.clear();
    keys_.on_wait = [this] { waits_.push_back(PageCopy::Now()); };
    for (PcKey key : c.keys) keys_.Key(key);
    EXPECT_EQ(List(), c.chosen);
    ASSERT_FALSE(waits_.empty());
    EXPECT_EQ(RowText(waits_.back(), 1), EntryLine(Shown(c.top)).substr(0, 36));
    // No database shows twice, and none is left out between two rows.
    const std::vector<std::string> names = Databases();
    size_t at = 0;
    while (at < names.size() && names[at] != c.top) ++at;
    for (int row = 2; row <= kRows && at + size_t(row) - 1 < names.size(); ++row)
      EXPECT_EQ(RowText(waits_.back(), row), EntryLine(Shown(names[at + size_t(row) - 1])))
          << "row " << row;
  }
}

TEST_F(ListFfTest, AFileWithoutDatabasesGivesAnEmptyResultAtOnce) {
  testing::DrawBusyPage();
  const PageCopy before = PageCopy::Now();
  int16_t channel = kChannel;
  IXCLOSE(channel);
  Open("EMPTY.SY");
  keys_.Press({kEnter});
  const int first = server_.requests_received();
  EXPECT_EQ(List(), "");
  EXPECT_EQ(keys_.keys_left(), 1u);
  EXPECT_TRUE(PageCopy::Now().SameCells(before));
  // Read key or next of "B", then next for every other row.
  const std::vector<index::RequestBlock> sent = RequestsFrom(first);
  ASSERT_EQ(sent.size(), size_t(kRows));
  EXPECT_EQ(sent[0].function, index::kReadKeyOrNext);
  EXPECT_EQ(sent[0].key_in[0], 'B');
  EXPECT_EQ(sent[0].key_in[1], 0);
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].function, index::kNext);

  // A channel that is not open holds no database either.
  IXCLOSE(channel);
  EXPECT_EQ(List(), "");
  EXPECT_EQ(keys_.keys_left(), 1u);
}

TEST_F(ListFfTest, AnUnusableBoxGivesAnEmptyResultWithoutARequest) {
  keys_.Press({kEnter});
  const int first = server_.requests_received();
  std::string result = "old";
  LISTFF(kTop, kLeft, int16_t(kTop + 2), kRight, result, kChannel, keys_table_);
  EXPECT_EQ(result, "");
  EXPECT_EQ(server_.requests_received(), first);
  EXPECT_EQ(keys_.keys_left(), 1u);
}

// FILLPAGE on a window of 4, request by request.
class FillPageTest : public ListFfTest {
 protected:
  static ListWindow Window(std::vector<std::string> names) {
    ListWindow w(1);
    for (const std::string& n : names)
      w.push_back(n.empty() ? WindowEntry{} : EntryFromKey(0, DatabaseKey(n)));
    return w;
  }
  static std::vector<std::string> Names(const ListWindow& w) {
    std::vector<std::string> out;
    for (size_t k = 1; k < w.size(); ++k) out.push_back(w[k].empty() ? "" : w[k].name);
    return out;
  }
};

TEST_F(FillPageTest, EachModeSendsTheRequestsOfItsTable) {
  struct Sent {
    int16_t function;
    std::string key;  // key in, up to the zero padding
  };
  struct Case {
    int16_t mode;
    std::vector<std::string> before, after;
    std::vector<Sent> requests;
  };
  const std::string after_order = "BORDER" + std::string(5, '\0') + "\xFF";
  const std::string after_p05 = "BP05" + std::string(7, '\0') + "\xFF";
  for (const Case& c : std::vector<Case>{
           {0, {"", "", "", ""}, {"A01", "A02", "A03", "A04"},
            {{5, "B"}, {6, ""}, {6, ""}, {6, ""}}},
           {0, {"ORDERS", "X", "", ""}, {"ORDERS", "P01", "P02", "P03"},
            {{5, "BORDERS"}, {6, ""}, {6, ""}, {6, ""}}},
           {1, {"ORDERLINES", "ORDERS", "P01", ""}, {"ORDER", "ORDERS", "P01", ""},
            {{14, "BORDERLINES"}}},
           {1, {"A01", "A02", "A03", "A04"}, {"", "A02", "A03", "A04"}, {{14, "BA01"}}},
           {2, {"A10", "A11", "A12", "ORDER"}, {"A10", "A11", "A12", "ORDERLINES"},
            {{12, after_order}}},
           {2, {"P02", "P03", "P04", "P05"}, {"P02", "P03", "P04", ""}, {{12, after_p05}}},
           {3, {"A10", "A11", "A12", "ORDER"}, {"ORDER", "ORDERLINES", "ORDERS", "P01"},
            {{12, after_order}, {6, ""}, {6, ""}}},
           {4, {"ORDERS", "P01", "P02", "P03"}, {"A12", "ORDER", "ORDERLINES", "ORDERS"},
            {{14, "BORDERS"}, {7, ""}, {7, ""}}},
           {4, {"A02", "A03", "A04", "A05"}, {"", "", "A01", "A02"},
            {{14, "BA02"}, {7, ""}, {7, ""}}},
           {5, {"A01", "A02", "", ""}, {"A01", "A02", "", ""}, {}},
       }) {
    SCOPED_TRACE(c.mode);
    int16_t rec = 7, err = 0;
    IXREAD(kChannel, "BA01", rec, err);  // leaves data record in 7 in the block
    ListWindow window = Window(c.before);
    const int first = server_.requests_received();
    FILLPAGE(kChannel, window, c.mode);
    EXPECT_EQ(Names(window), c.after);
    const std::vector<index::RequestBlock> sent = RequestsFrom(first);
    ASSERT_EQ(sent.size(), c.requests.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].function, c.requests[i].function) << i;
      EXPECT_EQ(sent[i].channel, kChannel) << i;
      EXPECT_EQ(sent[i].record_in, 0) << i;
      if (c.requests[i].function == 6 || c.requests[i].function == 7) continue;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[i].key_in), index::kKeySize),
                Padded(c.requests[i].key, index::kKeySize))
          << i;
    }
  }
}

TEST(WindowEntryTest, AnEntryIsMadeOnlyFromASuccessfulBKey) {
  struct Case {
    int16_t err;
    std::string key;
    WindowEntry entry;
  } cases[] = {
      {0, DatabaseKey("ORDER"), {"ORDER   About ORDER", "ORDER"}},
      {0, DatabaseKey("ORDERLINES"), {"ORDERLINAbout ORDERLINES", "ORDERLINES"}},
      {0, "B" + std::string(39, '\0'), {"        ", ""}},
      {0, "BSHORT", {"SHORT   ", "SHORT"}},
      {4, DatabaseKey("ORDER"), {}},
      {0, "C" + Padded("ORDER", 40), {}},
      {0, "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryFromKey(c.err, c.key), c.entry) << c.key;
}

}  // namespace
}  // namespace korvan::applib
