// The message lines on the page, with a simulated clock: the four-second
// rule, errors and information, the pause option, midnight.
#include "dbstruct/messages/message_lines.h"

#include <string>

#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"
#include "dbstruct/testing/program_fixture.h"

namespace korvan::dbstruct {
namespace {

class MessageLinesTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    StartUp();
  }
  static std::string Centred(const std::string& text) {
    const size_t left = (80 - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(80 - left - text.size(), ' ');
  }
  const MessageLines& lines() const { return program_variables.messages; }
  static constexpr uint8_t kReverse = 0x71;  // grey on blue reversed
};

TEST_F(MessageLinesTest, AnErrorBeepsAndDropsKeysTypedAheadInformationDoesNot) {
  Type("ab");
  ShowError("System not previously defined");
  EXPECT_EQ(Row(25), Centred("System not previously defined"));
  EXPECT_EQ(Attr(25, 1), kReverse);
  EXPECT_EQ(Attr(25, 80), kReverse);
  EXPECT_EQ(Row(24), std::string(80, ' ')) << "no row-24 message";
  EXPECT_EQ(keys_.beeps, 1);
  EXPECT_EQ(keys_.keys_left(), 0u);
  EXPECT_EQ(lines().in_use, kRow25InUse);
  EXPECT_EQ(applib::CURATTR, 0x17) << "normal colours afterwards";

  keys_.now_ms += 5000;
  Type("c");
  ShowInformation("Database created");
  EXPECT_EQ(Row(25), Centred("Database created"));
  EXPECT_EQ(keys_.beeps, 1);
  EXPECT_EQ(keys_.keys_left(), 1u);
  EXPECT_TRUE(lines().row25.empty()) << "emptied after display";
  EXPECT_FALSE(lines().information) << "reset after display";
}

TEST_F(MessageLinesTest, ASecondMessageOnTheSameLineWaitsForTheFirstsFourSeconds) {
  ShowError("First");
  const float first = lines().shown_at;
  keys_.now_ms += 1500;
  EXPECT_TRUE(LineIsFresh(kRow25InUse));
  EXPECT_FALSE(LineIsFresh(kRow24InUse));
  ShowError("Second");
  EXPECT_EQ(Row(25), Centred("Second"));
  const float stood = lines().shown_at - first;
  EXPECT_GE(stood, 3.0f) << "DELAY(4 - 1.5 rounded down) after 1.5 s";
  EXPECT_LT(stood, 4.0f);

  // A message on the other line does not wait, and both lines are in use.
  const size_t pauses = keys_.pauses.size();
  keys_.now_ms += 500;
  ShowError("", "Other line");
  EXPECT_EQ(keys_.pauses.size(), pauses);
  EXPECT_EQ(Row(24), Centred("Other line"));
  EXPECT_EQ(lines().in_use, kRow24InUse) << "flags start afresh for each display";

  keys_.now_ms += 4000;
  EXPECT_FALSE(LineIsFresh(kRow24InUse)) << "4 seconds have passed";
}

TEST_F(MessageLinesTest, ThePauseOptionBlanksBothRowsAfterThePauseTime) {
  ShowError("Selection not found on current KORVAN disk", "row 24 too", /*pause=*/true);
  int waited = 0;
  for (int ms : keys_.pauses) waited += ms;
  EXPECT_GT(waited, 2000) << "the default pause time is 3 seconds";
  EXPECT_LE(waited, 3100);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(Attr(25, 1), 0x17);
  EXPECT_EQ(lines().in_use, 0);
  EXPECT_FALSE(lines().pause);
}

TEST_F(MessageLinesTest, AMessageShownBeforeMidnightIsNotWaitedForAfterIt) {
  keys_.start = {23, 59, 58, 50};
  ShowError("Late");
  keys_.now_ms += 2000;  // 00:00:00.50
  EXPECT_FALSE(LineIsFresh(kRow25InUse));
  ShowError("Early");
  EXPECT_TRUE(keys_.pauses.empty());
  EXPECT_EQ(Row(25), Centred("Early"));
}

}  // namespace
}  // namespace korvan::dbstruct
