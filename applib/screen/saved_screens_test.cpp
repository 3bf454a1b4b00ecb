#include "applib/screen/saved_screens.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "applib/testing/screen_fixture.h"

namespace korvan::applib {
namespace {

using testing::ScreenTest;

std::vector<uint8_t> PageBytes() {
  const uint8_t* mem = platform::Page().memory();
  return {mem, mem + platform::kPageBytes};
}

TEST_F(ScreenTest, SlotsOneAndTwoKeepTheirOwnCopies) {
  Write(1, 1, "first screen", 0x1E);
  Write(25, 80, "!", 0x4F);
  SAVESCR(int16_t(1));
  const std::vector<uint8_t> first = PageBytes();

  page().Clear(0x70);
  Write(12, 30, "second screen", 0x2A);
  SAVESCR(int16_t(2));
  const std::vector<uint8_t> second = PageBytes();

  page().Clear(0x00);
  Cursor(7, 9);
  RESTSCR(int16_t(1));
  EXPECT_EQ(PageBytes(), first);
  EXPECT_EQ(CursorAt(), std::make_pair(7, 9));
  RESTSCR(int16_t(2));
  EXPECT_EQ(PageBytes(), second);
  RESTSCR(int16_t(1));  // a copy stays until overwritten
  EXPECT_EQ(PageBytes(), first);
}

TEST_F(ScreenTest, OtherSlotNumbersDoNothing) {
  Write(1, 1, "saved");
  SAVESCR(int16_t(1));
  SAVESCR(int16_t(2));
  page().Clear(0x07);
  Write(1, 1, "other");
  const std::vector<uint8_t> other = PageBytes();
  for (int16_t slot : std::initializer_list<int16_t>{0, 3, -1, 257}) {
    SAVESCR(slot);
    RESTSCR(slot);
    EXPECT_EQ(PageBytes(), other) << slot;
  }
  RESTSCR(int16_t(1));
  EXPECT_EQ(Row(1, 1, 5), "saved");
  page().Clear(0x07);
  RESTSCR(int16_t(2));
  EXPECT_EQ(Row(1, 1, 5), "saved");
}

}  // namespace
}  // namespace korvan::applib
