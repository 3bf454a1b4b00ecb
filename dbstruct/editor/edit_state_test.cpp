// What each key does to an edit's state, with the shipped key table, one
// key at a time and without a screen.
#include "dbstruct/editor/edit_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbstruct/editor/field_request.h"
#include "dbstruct/startup/key_table_file.h"
#include "dbstruct/testing/program_fixture.h"

namespace korvan::dbstruct {
namespace {

using namespace std::string_literals;

const applib::KeyTable& DefaultKeys() {
  static const applib::KeyTable keys = ReadKeyTable(testing::DefaultFile("TABLE.KYS")).table;
  return keys;
}

std::string Ext(char scan) { return std::string{'\0', scan}; }
const std::string kEnter = "\r", kEsc = "\x1B", kBackspace = "\x08";
const std::string kUp = Ext('H'), kDown = Ext('P'), kLeft = Ext('K'), kRight = Ext('M');
const std::string kHome = Ext('G'), kEnd = Ext('O'), kIns = Ext('R'), kDel = Ext('S');
const std::string kF2 = Ext('<'), kF3 = Ext('='), kPgUp = Ext('I');
const std::string kCtrlEnd = Ext('u'), kCtrlRight = Ext('t');
const std::string kCtrlU = "\x15", kCtrlK = "\x0B";

FieldRules Rules(int type, int width, int max_length, bool pick = false) {
  FieldRules r;
  r.type = type;
  r.width = width;
  r.max_length = max_length;
  r.pick_allowed = pick;
  r.keys = &DefaultKeys();
  return r;
}

constexpr bool kOverwriting = false, kInserting = true;
constexpr Touched kUntouched = Touched::kNo, kMoved = Touched::kMoved,
                  kDropped = Touched::kRestDropped;

FieldEditState State(std::string buffer, int col = 1, int offset = 1, bool insert = kOverwriting,
                     Touched touched = kUntouched) {
  FieldEditState s;
  s.buffer = std::move(buffer);
  s.cursor_col = col;
  s.offset = offset;
  s.insert = insert;
  s.touched = touched;
  return s;
}

struct Case {
  const char* what;
  FieldEditState before;
  FieldRules rules;
  std::string key;
  FieldEditState after;
  FieldStep next;
  bool beep = false;
};

constexpr int kText = field_type::kText;
constexpr int kName = field_type::kName;
constexpr int kUpper = field_type::kUpperText;
constexpr int kNumber = field_type::kNumber;

TEST(EditState, EachKeyOnTheState) {
  using F = FieldStep;
  const std::string long25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::vector<Case> cases = {
      // Typing.
      {"overwrite", State("PAYROLL"), Rules(kText, 8, 8), "S", State("SAYROLL", 2), F::kPrintTyped},
      {"overwrite at the end appends", State("PAY", 4, 1, kOverwriting, kMoved), Rules(kText, 8, 8),
       "s", State("PAYs", 5, 1, kOverwriting, kMoved), F::kPrintTyped},
      {"insert", State("PAYROLL", 2, 1, kInserting, kMoved), Rules(kText, 8, 8), "X",
       State("PXAYROLL", 3, 1, kInserting, kMoved), F::kRedraw},
      {"insert into a full buffer drops its last character",
       State("ABCDEFGH", 1, 1, kInserting, kMoved), Rules(kText, 8, 8), "Z",
       State("ZABCDEFG", 2, 1, kInserting, kMoved), F::kRedraw, true},
      {"type 6 upper-cases", State(""), Rules(kName, 8, 8), "a", State("A", 2), F::kPrintTyped},
      {"type 7 upper-cases", State(""), Rules(kUpper, 1, 1), "n", State("N", 2), F::kPrintTyped},
      {"type 1 keeps the case", State(""), Rules(kText, 8, 8), "n", State("n", 2), F::kPrintTyped},
      {"type 6 refuses a point", State("AB", 3, 1, kOverwriting, kDropped), Rules(kName, 8, 8), ".",
       State("AB", 3, 1, kOverwriting, kDropped), F::kPlaceCursor, true},
      {"type 4 refuses a letter", State(""), Rules(kNumber, 5, 5), "x", State(""), F::kPlaceCursor,
       true},
      {"a typed < in a name field is the pick key", State("AB", 3, 1, kOverwriting, kDropped),
       Rules(kName, 8, 8, true), "<", State("AB", 3, 1, kOverwriting, kDropped), F::kPick},
      // Past the maximum length (5, in a field 8 wide).
      {"refused past the end", State("ABCDE", 6, 1, kOverwriting, kDropped), Rules(kText, 8, 5),
       "x", State("ABCDE", 6, 1, kOverwriting, kDropped), F::kPlaceCursor, true},
      {"Right refused past the end", State("ABCDE", 6, 1, kOverwriting, kDropped),
       Rules(kText, 8, 5), kRight, State("ABCDE", 6, 1, kOverwriting, kDropped), F::kPlaceCursor,
       true},
      {"Backspace past the end removes the last", State("ABCDE", 6, 1, kOverwriting, kDropped),
       Rules(kText, 8, 5), kBackspace, State("ABCD", 5, 1, kOverwriting, kDropped), F::kRedraw},
      {"Left past the end moves", State("ABCDE", 6, 1, kOverwriting, kDropped), Rules(kText, 8, 5),
       kLeft, State("ABCDE", 5, 1, kOverwriting, kMoved), F::kPlaceCursor},
      {"Enter past the end accepts", State("ABCDE", 6), Rules(kText, 8, 5), kEnter,
       State("ABCDE", 6), F::kAccept},
      // Commands.
      {"Enter accepts", State("PAYROLL"), Rules(kText, 8, 8), kEnter, State("PAYROLL"), F::kAccept},
      {"Down accepts", State("PAYROLL"), Rules(kText, 8, 8), kDown, State("PAYROLL"), F::kAccept},
      {"Esc escapes", State("X"), Rules(kText, 8, 8), kEsc, State("X"), F::kEscape},
      {"Up escapes", State("X"), Rules(kText, 8, 8), kUp, State("X"), F::kEscape},
      {"End after a short value", State("PAY"), Rules(kText, 8, 8), kEnd,
       State("PAY", 4, 1, kOverwriting, kMoved), F::kRedraw},
      {"End of a long value", State(long25), Rules(kText, 20, 30), kEnd,
       State(long25, 20, 6, kOverwriting, kMoved), F::kRedraw},
      {"Del at the cursor", State("PAYROLL", 2), Rules(kText, 8, 8), kDel, State("PYROLL", 2),
       F::kRedraw},
      {"Del past the end deletes the last", State("PAY", 4), Rules(kText, 8, 8), kDel,
       State("PA", 3), F::kRedraw},
      {"Del of nothing", State(""), Rules(kText, 8, 8), kDel, State(""), F::kRedraw},
      {"Backspace", State("PAYROLL", 3), Rules(kText, 8, 8), kBackspace, State("PYROLL", 2),
       F::kRedraw},
      {"Backspace at the start beeps", State("PAYROLL"), Rules(kText, 8, 8), kBackspace,
       State("PAYROLL"), F::kPlaceCursor, true},
      {"Right", State("PAY"), Rules(kText, 8, 8), kRight, State("PAY", 2, 1, kOverwriting, kMoved),
       F::kPlaceCursor},
      {"Right stops after the last", State("PAY", 4), Rules(kText, 8, 8), kRight, State("PAY", 4),
       F::kPlaceCursor, true},
      {"Left", State("PAY", 3), Rules(kText, 8, 8), kLeft, State("PAY", 2, 1, kOverwriting, kMoved),
       F::kPlaceCursor},
      {"Left at the start beeps", State("PAY"), Rules(kText, 8, 8), kLeft, State("PAY"),
       F::kPlaceCursor, true},
      {"Left out of the window", State(long25, 1, 3), Rules(kText, 20, 30), kLeft,
       State(long25, 0, 3, kOverwriting, kMoved), F::kPlaceCursor},
      {"F3 keeps the shown value", State("PAYROLL"), Rules(kText, 8, 8), kF3,
       State("PAYROLL", 1, 1, kOverwriting, kMoved), F::kPlaceCursor},
      {"F3 only at the start", State("PAYROLL", 2, 1, kOverwriting, kMoved), Rules(kText, 8, 8),
       kF3, State("PAYROLL", 2, 1, kOverwriting, kMoved), F::kPlaceCursor, true},
      {"Ins into insert", State("AB"), Rules(kText, 8, 8), kIns,
       State("AB", 1, 1, kInserting, kMoved), F::kPlaceCursor},
      {"Ins back to overwrite", State("AB", 1, 1, kInserting, kUntouched), Rules(kText, 8, 8), kIns,
       State("AB"), F::kPlaceCursor},
      {"Ctrl-End deletes to the end", State("PAYROLL", 3), Rules(kText, 8, 8), kCtrlEnd,
       State("PA", 3), F::kRedrawWithClock},
      {"Ctrl-K deletes to the end", State("PAYROLL", 3), Rules(kText, 8, 8), kCtrlK, State("PA", 3),
       F::kRedrawWithClock},
      {"Home", State(long25, 5, 3), Rules(kText, 20, 30), kHome,
       State(long25, 1, 1, kOverwriting, kMoved), F::kRedraw},
      {"ten right", State(long25), Rules(kText, 20, 30), kCtrlRight,
       State(long25, 11, 1, kOverwriting, kMoved), F::kPlaceCursor},
      {"ten right past the end goes back to the start", State("PAYROLL", 2), Rules(kText, 8, 8),
       kCtrlRight, State("PAYROLL", 1, 1, kOverwriting, kMoved), F::kRedraw},
      {"Ctrl-U restores", State("X", 2, 1, kInserting, kDropped), Rules(kText, 8, 8), kCtrlU,
       State("X", 2, 1, kInserting, kDropped), F::kRestore},
      {"F2 picks where allowed", State("AB", 2), Rules(kName, 8, 8, true), kF2, State("AB", 2),
       F::kPick},
      {"F2 beeps elsewhere", State("AB", 2), Rules(kName, 8, 8, false), kF2, State("AB", 2),
       F::kPlaceCursor, true},
      {"PgUp does nothing here", State("AB"), Rules(kText, 8, 8), kPgUp, State("AB"),
       F::kPlaceCursor, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FieldEditState s = c.before;
    const KeyOutcome out = HandleFieldKey(s, c.rules, c.key);
    EXPECT_EQ(s.buffer, c.after.buffer);
    EXPECT_EQ(s.cursor_col, c.after.cursor_col);
    EXPECT_EQ(s.offset, c.after.offset);
    EXPECT_EQ(s.insert, c.after.insert);
    EXPECT_EQ(s.touched, c.after.touched);
    EXPECT_EQ(out.next, c.next);
    EXPECT_EQ(out.beep, c.beep);
  }
}

TEST(EditState, TypedCharacterIsDrawnWhereItWent) {
  FieldEditState s = State("PAYROLL", 3, 1, kOverwriting, kMoved);
  const KeyOutcome out = HandleFieldKey(s, Rules(kText, 8, 8), "Z");
  EXPECT_EQ(out.typed, 'Z');
  EXPECT_EQ(out.typed_col, 3);
}

TEST(EditState, TheWindowFollowsTheCursor) {
  struct Scroll {
    FieldEditState before;
    int col, offset;
  };
  const FieldRules rules = Rules(kText, 20, 30);
  for (const Scroll& c : {
           Scroll{State("", 21, 1), 20, 2},    // one column at a time
           Scroll{State("", 21, 11), 20, 11},  // not beyond the maximum length
           Scroll{State("", 0, 3), 1, 2},
           Scroll{State("", 0, 1), 1, 1},
           Scroll{State("", 7, 4), 7, 4},
       }) {
    FieldEditState s = c.before;
    ScrollToCursor(s, rules);
    EXPECT_EQ(s.cursor_col, c.col) << c.before.cursor_col << "," << c.before.offset;
    EXPECT_EQ(s.offset, c.offset) << c.before.cursor_col << "," << c.before.offset;
    EXPECT_TRUE(CursorInField(s, rules));
  }
}

TEST(EditState, TheFirstCharacterTypedOverAnUntouchedValueDropsTheRest) {
  FieldEditState s = State("SAYROLL", 2);
  EXPECT_TRUE(DropTheRest(s));
  EXPECT_EQ(s.buffer, "S");
  EXPECT_EQ(s.touched, kDropped);
  EXPECT_FALSE(DropTheRest(s)) << "once";
  FieldEditState moved = State("PXYROLL", 2, 1, kOverwriting, kMoved);
  EXPECT_FALSE(DropTheRest(moved));
  EXPECT_EQ(moved.buffer, "PXYROLL");
}

TEST(EditState, StartCutsToTheMaximumLength) {
  const FieldEditState s = StartFieldEdit("ABCDEFGHIJ", Rules(kText, 4, 6));
  EXPECT_EQ(s.buffer, "ABCDEF");
  EXPECT_EQ(s.cursor_col, 1);
  EXPECT_EQ(s.offset, 1);
  EXPECT_FALSE(s.insert);
  EXPECT_EQ(s.touched, kUntouched);
}

}  // namespace
}  // namespace korvan::dbstruct
