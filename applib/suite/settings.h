// The installation settings of the suite ("KORVAN.CFG"): the system
// directory, the default system, the header text, the menu's title tail and
// the screen colours, with the items other programs of the suite use kept as
// they were read.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::applib {

inline constexpr char kSettingsFileName[] = "KORVAN.CFG";

struct Settings {
  std::string system_directory;  // 1, line: prefix of system files; "" or ends in "\"
  std::string default_system;    // 2, line
  std::string header_text;       // 3, line: row 2, column 1 of every screen
  std::string title_tail;        // 5, line: the menu's row-3 title
  int16_t fore = 0;              // 12, integer: scheme foreground (also FORE2)
  int16_t back = 0;              // 13, integer: scheme background (also BACK2)

  struct TextAndNumber {
    std::string text;
    int16_t number = 0;
  };
  // Not used by xstruc.
  struct Others {
    float item4 = 0;          // number
    std::string item6;        // line
    float item7 = 0;          // number
    int16_t item8 = 0;        // integer
    int16_t item9 = 0;        // integer
    TextAndNumber item10;     // item and integer
    TextAndNumber item11;     // item and integer
    std::string item14;       // line
  } others;
};

}  // namespace korvan::applib
