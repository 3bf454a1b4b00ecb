// The field editor on the page, key by key: what the field shows at every
// wait for a key, and what the call leaves behind.
#include "dbstruct/editor/field_editor.h"

#include <string>
#include <vector>

#include "dbstruct/exits/program_error.h"
#include "dbstruct/messages/message_lines.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"
#include "dbstruct/testing/program_fixture.h"
#include "dbstruct/values/day_number.h"

namespace korvan::dbstruct {
namespace {

using testing::Ext;
using testing::kBackspace;
using testing::kEnter;
using testing::kEsc;

constexpr char kFill = '\xFA';
const platform::PcKey kRight = Ext(platform::scan::kRight);
const platform::PcKey kIns = Ext(platform::scan::kInsert);
const platform::PcKey kF2 = Ext(0x3C);
const platform::PcKey kCtrlU = platform::PcKey::Char(0x15);

// What the user sees at one wait for a key.
struct Seen {
  std::string field;  // the field's row from the column before it, as bytes
  int cursor_col;     // 1-based
  bool cursor_visible;
  platform::CursorShape shape;
  std::string row24, row25;
};

class FieldEditorTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    StartUp();
    keys_.on_wait = [this] {
      Seen s;
      s.field = Bytes(field().row, field().column - 1, 80);
      s.cursor_col = page().cursor_col + 1;
      s.cursor_visible = page().cursor_shape.visible();
      s.shape = page().cursor_shape;
      s.row24 = Bytes(24, 1, 80);
      s.row25 = Bytes(25, 1, 80);
      seen_.push_back(s);
    };
  }

  static FieldRequest& field() { return program_variables.field; }
  static std::string Bytes(int row, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) out += char(Char(row, c));
    return out;
  }
  // The request for an edit of `value` at row 7, column 37.
  static void Request(int type, int width, std::string value, int mode = field_mode::kEdit) {
    FieldRequest& f = field();
    f.mode = mode;
    f.row = 7;
    f.column = 37;
    f.type = type;
    f.width = width;
    f.value = std::move(value);
    f.clock_row = 2;
    f.clock_col = 72;
  }
  // The field while edited: delimiters around `visible` filled to `width`.
  static std::string Edited(const std::string& visible, int width) {
    return "[" + visible + std::string(size_t(width) - visible.size(), kFill) + "]";
  }
  // The field's part of a row seen at a wait.
  static std::string FieldPart(const Seen& s, int width) {
    return s.field.substr(0, size_t(width) + 2);
  }

  std::vector<Seen> seen_;
};

TEST_F(FieldEditorTest, TypingOverAShownValueReplacesIt) {
  Request(field_type::kName, 8, "PAYROLL");
  Type("S");
  Press(kEnter);
  EditField(field());
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(FieldPart(seen_[0], 8), Edited("PAYROLL", 8));
  EXPECT_EQ(seen_[0].cursor_col, 37);
  EXPECT_TRUE(seen_[0].cursor_visible);
  EXPECT_EQ(seen_[0].shape.start, 6) << "overwrite shape on the colour adapter";
  EXPECT_EQ(seen_[0].shape.end, 7);
  EXPECT_EQ(FieldPart(seen_[1], 8), Edited("S", 8)) << "the rest of the value dropped";
  EXPECT_EQ(seen_[1].cursor_col, 38);
  EXPECT_EQ(field().result, "S");
  EXPECT_FALSE(field().escaped);
  EXPECT_EQ(Bytes(7, 36, 45), " S        ");
  EXPECT_EQ(Row(2, 72, 79), "12:34:56") << "the clock at its place";
  EXPECT_EQ(field().max_length, 0);
}

TEST_F(FieldEditorTest, ACursorKeyFirstKeepsTheRestOfTheValue) {
  Request(field_type::kName, 8, "PAYROLL");
  Press(kRight);
  Type("X");
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(field().result, "PXYROLL");
  EXPECT_EQ(FieldPart(seen_[2], 8), Edited("PXYROLL", 8));
  EXPECT_EQ(seen_[2].cursor_col, 39);
}

TEST_F(FieldEditorTest, InsertIntoAFullBufferBeepsAndDropsTheLastCharacter) {
  Request(field_type::kText, 8, "ABCDEFGH");
  Press(kIns);
  Type("Z");
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(field().result, "ZABCDEFG");
  EXPECT_EQ(keys_.beeps, 1);
  EXPECT_EQ(seen_[1].shape.start, 1) << "insert shape";
  EXPECT_EQ(seen_[1].shape.end, 7);
  EXPECT_EQ(FieldPart(seen_[2], 8), Edited("ZABCDEFG", 8));
}

TEST_F(FieldEditorTest, AWindowOf20ScrollsOneColumnAtATimeOverAValueOf30) {
  Request(field_type::kText, 20, "");
  field().max_length = 30;
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789";
  Type(typed.substr(0, 31));
  Press(kEnter);
  EditField(field());
  ASSERT_EQ(seen_.size(), 32u);
  for (int k = 0; k <= 29; ++k) {  // k characters typed
    const int offset = std::max(1, k - 18);
    EXPECT_EQ(FieldPart(seen_[size_t(k)], 20),
              Edited(typed.substr(size_t(offset - 1), size_t(k - offset + 1)), 20))
        << k << " typed";
    EXPECT_EQ(seen_[size_t(k)].cursor_col, 37 + std::min(k, 19)) << k << " typed";
  }
  // At the maximum length the cursor stays on the last place, which the
  // next character overwrites.
  EXPECT_EQ(FieldPart(seen_[30], 20), Edited(typed.substr(10, 20), 20));
  EXPECT_EQ(seen_[30].cursor_col, 56);
  EXPECT_EQ(field().result, typed.substr(0, 29) + typed[30]);
}

TEST_F(FieldEditorTest, EscapeShowsTheValueAsItWasBefore) {
  Request(field_type::kName, 8, "PAYROLL");
  Type("ab");
  Press(kEsc);
  EditField(field());
  EXPECT_TRUE(field().escaped);
  EXPECT_EQ(field().result, "PAYROLL");
  EXPECT_EQ(Bytes(7, 36, 45), " PAYROLL  ");
}

TEST_F(FieldEditorTest, NamesAreUpperCaseAndRefusedCharactersBeep) {
  Request(field_type::kName, 8, "");
  Type("pay.roll");
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(field().result, "PAYROLL");
  EXPECT_EQ(keys_.beeps, 1);
}

TEST_F(FieldEditorTest, ThePickKeyEndsTheEditOnlyWhereAllowed) {
  Request(field_type::kName, 8, "");
  Type("AB");
  Press(kF2);
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(keys_.beeps, 1) << "pick not allowed";
  EXPECT_EQ(field().pick, Pick::kNotAllowed);
  EXPECT_EQ(field().result, "AB");

  Request(field_type::kName, 8, "");
  field().pick = Pick::kAllowed;
  Type("CD");
  Press(kF2);
  EditField(field());
  EXPECT_EQ(field().pick, Pick::kPicked);
  EXPECT_EQ(field().result, "CD");
  EXPECT_EQ(keys_.keys_left(), 0u);
}

TEST_F(FieldEditorTest, RestoreBringsBackTheUnchangedValue) {
  Request(field_type::kText, 8, "PAYROLL");
  Type("XY");
  Press(kCtrlU);
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(FieldPart(seen_[3], 8), Edited("PAYROLL", 8));
  EXPECT_EQ(field().result, "PAYROLL");
}

TEST_F(FieldEditorTest, PastTheMaximumLengthOnlyTheRemoveKeyAndCommandsWork) {
  Request(field_type::kText, 8, "");
  field().max_length = 5;
  Type("ABCDEX");
  Press(kBackspace);
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(keys_.beeps, 1) << "X refused past the end";
  EXPECT_EQ(FieldPart(seen_[6], 8), Edited("ABCDE", 8));
  EXPECT_EQ(seen_[6].cursor_col, 42);
  EXPECT_EQ(field().result, "ABCD");
}

TEST_F(FieldEditorTest, TheFillOptionRightJustifies) {
  Request(field_type::kDigits, 5, "");
  field().fill_option = "10";
  Type("42");
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(field().result, "00042");
  EXPECT_EQ(Bytes(7, 36, 42), " 00042 ");
}

TEST_F(FieldEditorTest, PromptsStandWhileEditingAndGoAfterwards) {
  ShowError("", "An earlier error");
  keys_.now_ms += 1000;
  Request(field_type::kName, 8, "");
  field().prompt1 = "Enter a previously defined system name";
  Press(kEnter);
  EditField(field());
  int waited = 0;
  for (int ms : keys_.pauses) waited += ms;
  EXPECT_GE(waited, 1900) << "the earlier message stood its 4 seconds first";
  ASSERT_EQ(seen_.size(), 1u);
  const std::string prompt = "Enter a previously defined system name";
  EXPECT_EQ(seen_[0].row24, std::string(21, ' ') + prompt + std::string(21, ' '));
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_TRUE(field().prompt1.empty());
  EXPECT_EQ(program_variables.messages.in_use, 0);
}

TEST_F(FieldEditorTest, NumbersAreCheckedAndShownThroughTheirTemplate) {
  Request(field_type::kNumber, 5, " 1024", field_mode::kShow);
  EditField(field());
  EXPECT_EQ(Bytes(7, 36, 42), "  1024 ");
  EXPECT_EQ(field().numeric_value, 1024);
  EXPECT_EQ(field().result, "#####");

  Request(field_type::kNumber, 5, " 1024");
  Type("12345");
  Press(kEnter);
  // Keys typed after the error (it discards those typed ahead).
  for (char c : std::string("-12\r")) keys_.KeyAt(10000, platform::PcKey::Char(uint8_t(c)));
  EditField(field());
  EXPECT_EQ(keys_.beeps, 1) << "the error";
  EXPECT_FALSE(keys_.pauses.empty()) << "shown with the pause option";
  EXPECT_EQ(FieldPart(seen_[6], 5), Edited("1024", 5)) << "again from the unchanged value";
  EXPECT_EQ(field().numeric_value, -12);
  EXPECT_EQ(Bytes(7, 36, 42), "   -12 ");
}

TEST_F(FieldEditorTest, DatesAreCheckedThroughTheirDayNumber) {
  Request(field_type::kDate, 8, "");
  Type("310299");
  Press(kEnter);
  for (char c : std::string("25091985\r")) keys_.KeyAt(100, platform::PcKey::Char(uint8_t(c)));
  EditField(field());
  EXPECT_EQ(FieldPart(seen_[0], 8) + seen_[0].field.substr(10, 2), Edited("", 8) + "  ");
  const std::string error = "31/02/1999 : Invalid date";
  EXPECT_EQ(seen_[7].row25.substr((80 - error.size()) / 2, error.size()), error);
  EXPECT_EQ(FieldPart(seen_[7], 8), Edited("", 8));
  EXPECT_EQ(field().day_number, float(DayNumberOf({25, 9, 1985})));
  EXPECT_EQ(field().result, "25/09/1985");
  EXPECT_EQ(Bytes(7, 36, 47), " 25/09/1985 ");

  // Shown from its day number, and edited from its eight digits.
  Request(field_type::kDate, 8, "", field_mode::kEdit);
  field().day_number = float(DayNumberOf({1, 2, 2003}));
  Type("26092737");
  Press(kEnter);
  seen_.clear();
  keys_.beeps = 0;
  EditField(field());
  EXPECT_EQ(FieldPart(seen_[0], 8), Edited("01022003", 8));
  EXPECT_EQ(field().result, "25/09/2737") << "after the latest date";
  EXPECT_EQ(keys_.beeps, 1);
}

TEST_F(FieldEditorTest, ShowAndClear) {
  Request(field_type::kText, 5, "ABCDEFG", field_mode::kShow);
  EditField(field());
  EXPECT_EQ(Bytes(7, 36, 42), " ABCDE ");
  Request(field_type::kDate, 8, "", field_mode::kShow);
  field().day_number = float(DayNumberOf({9, 3, 1961}));
  EditField(field());
  EXPECT_EQ(Bytes(7, 36, 47), " 09/03/1961 ");
  field().mode = field_mode::kClear;
  EditField(field());
  EXPECT_EQ(Bytes(7, 36, 47), std::string(12, ' '));
  EXPECT_EQ(keys_.waits, 0);
}

TEST_F(FieldEditorTest, AnUnknownModeIsAProgramError) {
  Request(field_type::kText, 5, "", 4);
  field().max_length = 3;
  try {
    EditField(field());
    ADD_FAILURE() << "no error";
  } catch (const ProgramError& e) {
    EXPECT_EQ(e.row25(), "SERIOUS ERROR");
    EXPECT_EQ(e.row24(), "INVALID INPUT/OUTPUT REQUEST");
  }
  EXPECT_EQ(field().max_length, 0);
}

TEST_F(FieldEditorTest, MonochromeCursorShapes) {
  page().equipment = platform::kEquipmentMonochrome;
  Request(field_type::kText, 5, "");
  Press(kIns);
  Press(kEnter);
  EditField(field());
  EXPECT_EQ(seen_[0].shape.start, 11);
  EXPECT_EQ(seen_[0].shape.end, 12);
  EXPECT_EQ(seen_[1].shape.start, 1);
  EXPECT_EQ(seen_[1].shape.end, 12);
}

}  // namespace
}  // namespace korvan::dbstruct
