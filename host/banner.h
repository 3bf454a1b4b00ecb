// What kelm writes to standard output: the banner and its messages, exactly
// as the host's users have always seen them, "\r\n" included.
#pragma once

#include <string>
#include <string_view>

namespace korvan::host {

inline constexpr std::string_view kTitle = "KELM Indexed File Routine - Version 5.00";
inline constexpr std::string_view kSingleUserMode = "\r\nSingle User Mode";
inline constexpr std::string_view kMultiUserMode = "\r\nMulti User/Network Mode";
inline constexpr std::string_view kMultiUserUnsupported =
    "\r\nMulti User/Network requires DOS 3.0 or later";
inline constexpr std::string_view kUnableToContinue = "\r\nUnable to continue\r\n";
inline constexpr std::string_view kUnableToExecute = "\r\nUnable to execute specified program";
inline constexpr std::string_view kInsufficientMemory = "\r\nInsufficient memory to continue\r\n";

// The sequence that clears the terminal on standard output and puts the
// cursor at the top left corner with plain attributes, from the terminal's
// own description ($TERM in terminfo). Empty when standard output is not a
// terminal or the terminal type has no clear capability.
std::string ScreenClearSequence();

// Writes all of `text` to standard output; errors are ignored (the host's
// exit code does not depend on them).
void WriteOut(std::string_view text);

// True when the platform offers region locks on files, which multi-user
// mode needs.
bool RegionLocksAvailable();

}  // namespace korvan::host
