// The key table: the keys and character sets that the field editor, the
// suite menu and the pick lists compare typed keys with, and the six header
// items, as loaded from "TABLE.KYS". A key is one character for an ordinary
// key or NUL followed by the scan code for an extended key; each user
// compares an entry with the whole key or with its last character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvan::applib {

struct KeyTable {
  static constexpr size_t kEntryCount = 61;  // entries 1-60; entry 0 unused

  std::array<std::string, 5> header_texts;  // header items 1-5
  int16_t pause_seconds = 0;                // header item 6
  std::array<std::string, kEntryCount> entries;

  // Header item 4: "E" day, month, year; "A" (or other) month, day, year.
  const std::string& date_order() const { return header_texts[3]; }
  // Header item 5: "B" sign before the number, anything else after it.
  const std::string& sign_style() const { return header_texts[4]; }
};

// Entry numbers by role. Where two entries share a role the field editor
// takes either; "Alt" names the second of the pair.
namespace key_entry {
inline constexpr int kLeftDelimiter = 1;
inline constexpr int kRightDelimiter = 2;
inline constexpr int kFillCharacter = 3;
inline constexpr int kRestore = 4, kRestoreAlt = 22;
inline constexpr int kHome = 5, kHomeAlt = 23;
inline constexpr int kEnd = 6, kEndAlt = 24;
inline constexpr int kInsertToggle = 7, kInsertToggleAlt = 25;
inline constexpr int kDeleteToEnd = 9, kDeleteToEndAlt = 27;
inline constexpr int kDeleteAtCursor = 10, kDeleteAtCursorAlt = 28;
inline constexpr int kDeleteBeforeCursor = 11, kDeleteBeforeCursorAlt = 29;
inline constexpr int kEscape = 12;  // field editor: escape; menu: end session
inline constexpr int kUp = 18;      // field editor: escape; menu, lists: up
inline constexpr int kRight = 13, kRightAlt = 31;
inline constexpr int kLeft = 14, kLeftAlt = 32;
inline constexpr int kAccept = 15;  // field editor: accept; menu, lists: choose
inline constexpr int kDown = 19;    // field editor: accept; menu, lists: down
inline constexpr int kPick = 17, kPickAlt = 36;
inline constexpr int kPageUp = 30;
inline constexpr int kPageDown = 35;
inline constexpr int kKeepShownValue = 44, kKeepShownValueAlt = 45;
inline constexpr int kTenRight = 46, kTenRightAlt = 47;
inline constexpr int kInterruptKey = 48;
inline constexpr int kCommandKey = 49;
inline constexpr int kTextCharacters = 51;          // field types 1 and 7
inline constexpr int kDigitCharacters = 52;         // field types 2 and 5
inline constexpr int kAlphanumericCharacters = 53;  // field type 3
inline constexpr int kNumberCharacters = 54;        // field type 4
inline constexpr int kNameCharacters = 55;          // field type 6
inline constexpr int kRefusedPastEnd = 56;          // beep past the maximum length
inline constexpr int kRemovePastEnd = 57;           // drop the last character there
}  // namespace key_entry

}  // namespace korvan::applib
