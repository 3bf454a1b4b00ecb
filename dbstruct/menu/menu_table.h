// The suite main menu's table: the ten programs of the suite and the end of
// the session, each with its place on the screen. The first character of
// each text is the item's letter.
#pragma once

#include <array>
#include <cstddef>

namespace korvan::dbstruct {

struct MenuEntry {
  int row;
  int column;
  const char* text;
  const char* program;  // an executable in the current directory, or "SYSTEM"
};

inline constexpr int kMenuEntries = 11;
inline constexpr int kEndSessionSelection = 11;
inline constexpr char kEndSessionProgram[] = "SYSTEM";

inline constexpr std::array<MenuEntry, kMenuEntries> kMenuTable = {{
    {7, 7, "A. System Configuration", "XCONFG"},
    {9, 7, "B. System-Database-Field Def.", "XDICTD"},
    {11, 7, "C. Screen Definition", "XSCRND"},
    {12, 7, "D. Screen Processing", "XSCRNP"},
    {14, 7, "E. Report Definition", "XREPTD"},
    {15, 7, "F. Report Processing", "XREPTP"},
    {7, 42, "G. Program Definition", "XPROGD"},
    {8, 42, "H. Generate/Compile a Program", "XPROGG"},
    {10, 42, "I. Create Database Structure", "XSTRUC"},
    {12, 42, "J. Statement Library", "XLIBST"},
    {14, 42, "X. End Session", kEndSessionProgram},
}};

// Entry `selection` (1 to 11).
inline const MenuEntry& MenuEntryAt(int selection) { return kMenuTable[size_t(selection - 1)]; }

}  // namespace korvan::dbstruct
