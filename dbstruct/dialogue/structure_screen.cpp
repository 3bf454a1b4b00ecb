#include "dbstruct/dialogue/structure_screen.h"

#include <algorithm>
#include <string>

#include "applib/screen/bios.h"
#include "applib/screen/box.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "applib/shared_variables.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"

namespace korvan::dbstruct {
namespace {

constexpr int kLabelColumn = 17;
constexpr int kClockRow = 2;
constexpr int kClockColumn = 72;

struct Label {
  int row;
  const char* text;
};
constexpr Label kLabels[] = {
    {7, "System Name      :"}, {8, "Description      :"},  {10, "Database         :"},
    {11, "Description      :"}, {12, "Type             :"}, {13, "Record Length    :"},
    {15, "Path Name        :"},
};

void PrintAt(int row, int column, const std::string& text) {
  applib::bios::SetCursor(row - 1, column - 1);
  applib::PRT(text);
}

// From column (80 - length) / 2, rounded down.
void PrintCentred(int row, const std::string& text) {
  PrintAt(row, std::max(1, (80 - int(text.size())) / 2), text);
}

}  // namespace

void DrawStructureScreen() {
  applib::SETNORM();
  applib::SCROLL(1, 1, 25, 80, 0, 1);
  PrintAt(1, 3, "Date");
  PrintAt(1, 74, "Time");
  PrintAt(2, 1, applib::shared_variables.settings.header_text);
  applib::SETREV();
  PrintCentred(1, kSuiteTitle);
  applib::SETNORM();
  applib::SETHIGH();
  PrintCentred(3, "CREATE DATABASE STRUCTURE");
  applib::SETNORM();
  for (const Label& label : kLabels) PrintAt(label.row, kLabelColumn, label.text);
  applib::DRAWBOX(6, 15, 16, 64);
  applib::DRAWBOX(9, 15, 9, 64);
  applib::DRAWBOX(14, 15, 14, 64);
  program_variables.field.clock_row = kClockRow;
  program_variables.field.clock_col = kClockColumn;
}

}  // namespace korvan::dbstruct
