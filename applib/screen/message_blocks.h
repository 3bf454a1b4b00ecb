// The message-block store: twelve fixed multi-line texts, numbered 0-11.
// A block is its lines, each followed by one NUL, then padding NULs up to a
// whole multiple of 16 bytes (at least one padding NUL, so an empty block is
// 16 NULs). The store never changes.
//
//   0   8 lines  messages about data files with a header record and a
//                deleted-record chain; each "&&&" is a number to put in
//                with SUBST, one call per mark
//   5  41 lines  lines 1-26 the index-service error texts by error code,
//                27-41 the labels of the fatal index-error screen
//  10   8 lines  the interrupt-key dialogue
//  11   9 lines  the command-processor-key dialogue
//   1-4, 6-9     empty
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::applib {

// count = lines of the block, length = its byte length. Slots 0-10 select
// that block, every other value block 11.
void MSGSIZE(int16_t& count, int16_t& length, const int16_t& slot);

// Copies the block's bytes into buffer from its first byte, as many as the
// buffer holds; a caller sizes it to the length that MSGSIZE gives.
void MSGCOPY(std::string& buffer, const int16_t& slot);

// Lines 1 to count of a block, read the way the library's callers do: ask
// MSGSIZE, copy into a string of length NULs, line k is the text between the
// (k - 1)-th and the k-th NUL.
std::vector<std::string> MessageLines(int16_t slot);

}  // namespace korvan::applib
