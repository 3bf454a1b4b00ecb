// The fatal index-error screen, for a program that decides an index error
// cannot be survived. It reads message block 5 (lines 1-26 the texts of the
// error codes, 27-41 the screen's fixed texts) and shows, from the top, in
// light grey on black:
//
//   THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM <name> : -
//
//   <the text of the error code>
//
//   Filename       : <file name>          the fields of the client request
//   Duplicate flag : <flag>               block (applib/client/ix_client.h) as the
//   Key in         : <key in>             last request left them; key in,
//   Key out        : <key out>            110 characters, takes two rows
//   Channel no.    :  1
//   Key length     :  8
//   Function code  :  4
//   Data record in :  0
//   Data record out:  0
//   Error code     :  4
//   Compiled flag  :  0
//
//   Please make a note of the above, and then press a key
//   to allow the program to make a controlled shutdown
//
// Integers have a blank before them when not negative (else the minus sign)
// and one after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::applib {

inline constexpr int16_t kIndexErrorBlock = 5;

// The text shown for error code `err`: line err of block 5 for codes 1 to
// 41 (15-19 are empty; 27-41 are the screen's own labels, shown as they
// are); "KELM service not reachable" for the client's no-service code -1;
// the empty text for every other code.
std::string FatalErrorText(int16_t err);

// The rows of the fatal screen for `err`, as printed one per line: a row
// longer than 80 characters continues on the next screen row.
std::vector<std::string> FatalScreenLines(int16_t err);

// Clears the screen, beeps, prints FatalScreenLines(err) from row 1 in 7 on
// 0, waits for a key (one already waiting counts; so does the end of the
// keyboard), closes every file and index channel and ends the program with
// kExitError.
[[noreturn]] void IXFATAL(const int16_t& err);

}  // namespace korvan::applib
