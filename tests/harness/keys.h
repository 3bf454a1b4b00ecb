// Keys of a PC keyboard that a test presses on the emulated terminal.
#pragma once

namespace korvan::harness {

enum class Key {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp, kDown, kLeft, kRight,
  kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kEnter, kEsc, kBackspace, kTab,
};

// Modifier bits for Press; they may be or-ed together.
inline constexpr int kShift = 1;
inline constexpr int kAlt = 2;
inline constexpr int kCtrl = 4;

}  // namespace korvan::harness
