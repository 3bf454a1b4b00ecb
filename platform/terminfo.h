// The terminal description that terminfo holds for the current terminal
// (the one setupterm or curses last made current).
#pragma once

#include <string>

namespace korvan::platform {

// String capability `name` of the current terminal, without the padding
// delays of slow serial lines ("$<5>", "$<2*/>"), which no terminal emulator
// needs; empty when the terminal lacks it or none is current.
std::string TerminfoString(const char* name);

}  // namespace korvan::platform
