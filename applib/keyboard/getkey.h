// The keyboard reader: every key a suite program reads passes through
// GETKEY, which keeps a clock running on the screen while it waits
// (keyboard/clock.h) and traps the two hot keys its caller names
// (keyboard/hot_keys.h). FLUSHKB discards keys typed ahead; KEYREADY tells
// whether one is waiting. Keys come from Keys() (keyboard/keys_platform.h).
//
// A key value is one character for an ordinary key, or two for an extended
// key: NUL, then the key's scan code (F1 is "\0;").
#pragma once

#include <cstdint>
#include <string>

namespace korvan::applib {

// Waits for a key and returns it in `key`.
//
// With clock_row > 0 the clock runs while GETKEY waits: each second after
// the call began, the time of day "hh:mm:ss" is printed at (clock_row,
// clock_col) in the normal colours, the cursor put back where it was and
// shown, and the second colour pair made current (SETALT). The position is
// kept for the rest of the program; the clock runs only inside a call that
// asked for it.
//
// An extended key whose scan code is the one character of interrupt_key
// opens the interrupt dialogue; else one whose scan code is command_key the
// command-processor dialogue. An empty name never matches. After a dialogue
// that did not end the program GETKEY waits again, with the clock standing
// still for the rest of the call; the keys that opened and closed the
// dialogue are not returned.
//
// When the keyboard has gone, files and index channels are closed and the
// program ends (EndWithoutKeyboard).
void GETKEY(std::string& key, const int16_t& clock_row, const int16_t& clock_col,
            const std::string& interrupt_key, const std::string& command_key);

// Discards every key already waiting; does not wait.
void FLUSHKB();

// result = 1 if a key is waiting, else 0; nothing is read.
void KEYREADY(int16_t& result);

}  // namespace korvan::applib
