// The suite main menu, where xstruc's work always ends: the user moves a
// bar over the ten programs of the suite and the end of the session, or
// types an item's letter, and the choice is carried out:
//   - "X. End Session": the screen cleared in light grey on black with the
//     cursor shown, "KORVAN1.BAT" left holding "KORVAN3" (CR LF) for the
//     surrounding command procedure, every file closed, the program ended
//     (exit code 0);
//   - "I. Create Database Structure" (this program): SuiteMenu returns, and
//     the caller starts xstruc again from its start-up;
//   - any other: when the program lookup finds it in the current directory
//     (XCONFG as XCONFG.EXE, or an executable xconfg in any case), the bar
//     in reverse, "Program loading" on row 25, and this program is replaced
//     by it with the screen as it stands; otherwise "Selection not found on
//     current KORVAN disk" for the key table's pause time, and the menu
//     stays on the same item.
// A failure to write the batch file or to start the program is a run-time
// error.
#pragma once

namespace korvan::dbstruct {

inline constexpr char kSessionEndBatch[] = "KORVAN1.BAT";
inline constexpr char kSessionEndLine[] = "KORVAN3";
inline constexpr char kSuiteTemporaryFile[] = "zqf.$$$";

// The menu's screen, after "KORVAN1.BAT" and "zqf.$$$" are deleted (when
// they exist): the date and time labels, the header text, the time, the
// title " KORVAN·DB - <title tail> " in bright colours, the items, and
// their double box with its divider.
void DrawSuiteMenu();

// The menu from its entry, first item highlighted. Returns only when this
// program was chosen.
void SuiteMenu();

}  // namespace korvan::dbstruct
