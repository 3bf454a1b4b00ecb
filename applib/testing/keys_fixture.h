// The fixture of the keyboard reader's and error screens' tests: the screen
// fixture's page, colours and fresh shared variables, scripted keys on a
// simulated clock (FakeKeys), a real index engine behind the client, and a
// scratch directory as the current directory for the program's data files.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/client/ix_client.h"
#include "applib/files/file_table.h"
#include "applib/testing/fake_keys.h"
#include "applib/testing/screen_fixture.h"
#include "host/testing/test_service.h"
#include "index/wire.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::applib::testing {

using platform::PcKey;

inline constexpr PcKey kF1 = PcKey::Extended(platform::scan::kF1);
inline constexpr PcKey kEnter = PcKey::Char('\r');
inline constexpr PcKey kSpace = PcKey::Char(' ');

// A page with something on every row, in several attributes, so that a
// restore that missed a cell shows.
inline void DrawBusyPage() {
  platform::TextPage& page = platform::Page();
  for (int r = 0; r < platform::kRows; ++r)
    for (int c = 0; c < platform::kColumns; ++c)
      page.Put(r, c, uint8_t('A' + (r * 7 + c) % 26), uint8_t(0x10 + (r + c) % 0x6F));
}

struct PageCopy {
  uint8_t cells[platform::kPageBytes];
  int cursor_row, cursor_col;
  platform::CursorShape shape;

  static PageCopy Of(const platform::TextPage& page) {
    PageCopy p;
    std::memcpy(p.cells, page.memory(), sizeof p.cells);
    p.cursor_row = page.cursor_row;
    p.cursor_col = page.cursor_col;
    p.shape = page.cursor_shape;
    return p;
  }
  static PageCopy Now() { return Of(platform::Page()); }
  bool SameCells(const PageCopy& o) const { return std::memcmp(cells, o.cells, sizeof cells) == 0; }
  // Row `row` (from 1) as its code page 437 bytes.
  std::string Row(int row) const {
    std::string out;
    for (int c = 0; c < platform::kColumns; ++c) out += char(cells[platform::TextPage::Offset(row - 1, c)]);
    return out;
  }
  uint8_t Attr(int row, int col) const {
    return cells[platform::TextPage::Offset(row - 1, col - 1) + 1];
  }
};

// A request frame as the service received it, decoded (zeros when it is
// not a whole frame).
inline index::RequestBlock Decoded(const std::vector<uint8_t>& raw) {
  uint8_t frame[index::wire::kRequestSize] = {};
  if (raw.size() == sizeof frame) std::memcpy(frame, raw.data(), sizeof frame);
  index::RequestBlock b;
  index::wire::DecodeRequest(frame, b);
  return b;
}

// `text` filled with spaces to a whole row.
inline std::string FullRow(std::string text) {
  text.resize(platform::kColumns, ' ');
  return text;
}

class KeysTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();  // resets the shared variables
    SetKeysPlatform(&keys_);
    ASSERT_TRUE(server_.ok());
    ASSERT_TRUE(dir_.Enter());
    IxUseService(server_.socket_path());
    page().cursor_shape = {6, 7};
  }
  void TearDown() override { ResetSharedVariables(); }

  // The function code of the last request the service received.
  int16_t LastFunction() const {
    std::vector<uint8_t> raw = server_.last_request();
    if (raw.size() != index::wire::kRequestSize) return -1;
    return Decoded(raw).function;
  }
  // The requests the service received from the `first`-th on (from 0).
  std::vector<index::RequestBlock> RequestsFrom(int first) const {
    std::vector<index::RequestBlock> out;
    for (const std::vector<uint8_t>& raw : server_.requests_from(first))
      out.push_back(Decoded(raw));
    return out;
  }

  // An index file created and opened; its channel.
  int16_t OpenIndex(const std::string& name) {
    int16_t err = -1, channel = 0, dups = 0, keylen = 0;
    IXCREATE(name, 0, 8, err);
    EXPECT_EQ(err, 0);
    IXOPEN(name, channel, dups, keylen, err);
    EXPECT_EQ(err, 0);
    return channel;
  }
  // The error code a read on `channel` gets: 10 once the channel is closed.
  int16_t ReadError(int16_t channel) {
    int16_t rec = 0, err = -1;
    IXREAD(channel, "ANY", rec, err);
    return err;
  }
  // A data file opened for output as `file`.
  void OpenDataFile(int16_t file, const std::string& name) {
    OpenRequest output;
    output.kind = FileKind::kOutput;
    ASSERT_EQ(OpenProgramFile(file, name, output), 0);
  }

  FakeKeys keys_;
  host::testing::TestService server_;
  platform::testing::ScratchDir dir_;
};

}  // namespace korvan::applib::testing
