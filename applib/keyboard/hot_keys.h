// The two hot keys that GETKEY traps and their dialogues. A hot-key name is
// a one-character text compared with the scan code of an extended key; the
// calling program holds the names (the suite's programs take them from
// entries 48 and 49 of the key table "TABLE.KYS").
//
// Both dialogues keep the screen beneath them in saved-screen slot 2 while
// they are shown, and print their lines from message blocks 10 and 11 in
// the console colour.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::applib {

inline constexpr int16_t kInterruptDialogueBlock = 10;
inline constexpr int16_t kCommandDialogueBlock = 11;

// The hot keys a program uses when it has no key table to name them:
// Ctrl-F10 (scan code 67h, "g") interrupts, Ctrl-F9 (66h, "f") opens the
// command processor.
struct HotKeys {
  std::string interrupt_key = "\x67";
  std::string command_key = "\x66";
};

// True when `key` is an extended key (two characters) whose scan code is
// the one character of `name`. An empty name never matches.
bool IsHotKey(const std::string& key, const std::string& name);

// The interrupt key was pressed. Shows block 10 and waits for one key
// (keys typed ahead are discarded first):
//  - the interrupt key again: the screen beneath comes back with the cursor
//    at row 24, column 1; every file and index channel is closed and the
//    program ends normally (kExitNormal);
//  - any other key: the screen beneath and the cursor come back as they
//    were.
void InterruptDialogue(const std::string& interrupt_key);

// The command-processor key was pressed. Shows lines 1-8 of block 11 and
// waits for one key (keys typed ahead are discarded first):
//  - the command key again: a cleared screen with line 9 ("TO RETURN TO
//    ..."), the cursor shown, and the command processor until the user
//    leaves it; the cursor is hidden afterwards;
//  - in both cases the screen beneath and the cursor position come back.
void CommandProcessorDialogue(const std::string& command_key);

}  // namespace korvan::applib
