// Questions with a set of answers, on the page.
#include "dbstruct/prompts/ask.h"

#include <string>
#include <vector>

#include "dbstruct/messages/message_lines.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"
#include "dbstruct/testing/program_fixture.h"

namespace korvan::dbstruct {
namespace {

using testing::kEnter;
using testing::kEsc;

TEST(QuestionLine, AnswersInBracketsRightAlignedIn75Columns) {
  struct Case {
    std::string question, answers, text;
  };
  for (const Case& c : std::vector<Case>{
           {"Please confirm deletion of existing database", " YN",
            "Please confirm deletion of existing database (Y/N) :"},
           {"Please confirm deletion of existing database", " yn",
            "Please confirm deletion of existing database (Y/N) :"},
           {"Press E to end program", " E", "Press E to end program (E) :"},
           {"Press 'return' to continue", " ", "Press 'return' to continue () :"},
       }) {
    EXPECT_EQ(QuestionLine(c.question, c.answers), std::string(75 - c.text.size(), ' ') + c.text);
  }
  const std::string long_question(80, 'Q');
  EXPECT_EQ(QuestionLine(long_question, " YN"), std::string(75, 'Q'));
}

TEST(IsValidAnswer, OnlyTheAllowedAnswersOrTheDefaultOfASetWithoutAny) {
  struct Case {
    std::string answer, set;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{
           {"Y", " YN", true}, {"N", " yn", true}, {" ", " YN", false}, {"", " YN", false},
           {"X", " YN", false}, {"E", " E", true}, {" ", " E", false},
           {" ", " ", true},  // "Press 'return' to continue": the blank answers it
           {"X", " ", false}, {"", " ", false},
       }) {
    EXPECT_EQ(IsValidAnswer(c.answer, c.set), c.valid)
        << '"' << c.answer << "\" of \"" << c.set << '"';
  }
}

class AskTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    StartUp();
    keys_.on_wait = [this] {
      rows_.push_back(Row(24));
      cursor_cols_.push_back(page().cursor_col + 1);
    };
  }
  std::vector<std::string> rows_;  // row 24 at every wait
  std::vector<int> cursor_cols_;
};

TEST_F(AskTest, ALowerCaseAnswerCountsAsUpperCase) {
  Type("n");
  Press(kEnter);
  const Answer a = Ask("Please confirm deletion of existing database", " YN", false);
  EXPECT_EQ(a.text, "N");
  EXPECT_FALSE(a.escaped);
  ASSERT_EQ(rows_.size(), 2u);
  // The answer field at column 75 stands over the question's last place.
  const std::string q = "Please confirm deletion of existing database (Y/N)";
  EXPECT_EQ(rows_[0], std::string(73 - q.size(), ' ') + q + "[ ]    ");
  EXPECT_EQ(cursor_cols_[0], 75);
  EXPECT_EQ(Row(24), std::string(80, ' ')) << "the question goes with the answer";
}

TEST_F(AskTest, EscapeIsIgnoredUnlessAllowed) {
  Press(kEsc);
  Type("y");
  Press(kEnter);
  const Answer a = Ask("Please confirm deletion of existing database", " YN", false);
  EXPECT_EQ(a.text, "Y");
  EXPECT_EQ(keys_.waits, 3);

  Press(kEsc);
  const Answer e = Ask("Press 'return' to continue", " ", true);
  EXPECT_TRUE(e.escaped);
}

TEST_F(AskTest, TheBlankAnswersPressReturnToContinue) {
  Press(kEnter);
  const Answer a = Ask("Press 'return' to continue", " ", true);
  EXPECT_EQ(a.text, " ");
  EXPECT_FALSE(a.escaped);
  EXPECT_EQ(keys_.waits, 1);
}

TEST_F(AskTest, AcceptWithoutTheAnswerAsksAgain) {
  Press(kEnter);
  Press(kEnter);
  Type("e");
  Press(kEnter);
  const Answer a = Ask("Press E to end program", " E", false);
  EXPECT_EQ(a.text, "E");
  EXPECT_EQ(keys_.waits, 4);
}

TEST_F(AskTest, AFreshMessageOnRow24IsWaitedForAndBlanked) {
  ShowError("Some error", "On row 24");
  keys_.now_ms += 1000;
  Press(kEnter);
  (void)Ask("Press 'return' to continue", " ", true);
  EXPECT_FALSE(keys_.pauses.empty());
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].find("On row 24"), std::string::npos);
  EXPECT_EQ(Row(25), std::string(80, ' ')) << "both rows blanked";
}

}  // namespace
}  // namespace korvan::dbstruct
