// A key as a PC program reads it: an ordinary key is its character in code
// page 437 (Enter 13, Esc 27, Backspace 8, Tab 9); an extended key is NUL
// followed by the key's scan code.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::platform {

struct PcKey {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scan = 0;       // scan code of an extended key, else 0

  static constexpr PcKey Char(uint8_t c) { return {c, 0}; }
  static constexpr PcKey Extended(uint8_t scan) { return {0, scan}; }

  bool extended() const { return character == 0; }
  // The key value of one or two bytes.
  std::string bytes() const {
    return extended() ? std::string{'\0', static_cast<char>(scan)}
                      : std::string(1, static_cast<char>(character));
  }
  bool operator==(const PcKey&) const = default;
};

// Scan codes of the extended keys the decoder produces.
namespace scan {
inline constexpr uint8_t kCtrl2 = 0x03;  // NUL typed (Ctrl-@, Ctrl-Space)
inline constexpr uint8_t kShiftTab = 0x0F;
inline constexpr uint8_t kF1 = 0x3B;  // F1-F10 are 3Bh-44h
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
inline constexpr uint8_t kShiftF1 = 0x54;  // Shift-F1-F10: 54h-5Dh
inline constexpr uint8_t kCtrlF1 = 0x5E;   // Ctrl-F1-F10: 5Eh-67h
inline constexpr uint8_t kAltF1 = 0x68;    // Alt-F1-F10: 68h-71h
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
}  // namespace scan

}  // namespace korvan::platform
