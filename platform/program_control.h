// Leaving the program: the command processor, the end of the program and
// program chaining, each with the terminal given back as the user expects.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace korvan::platform {

// Runs the command processor ($SHELL, else /bin/sh) interactively on the
// program's terminal and waits until the user leaves it. The terminal is
// handed over with the picture in place (the shell starts at the cursor,
// below whatever the program printed) and the page is drawn again in full
// afterwards. While the shell runs this program ignores SIGINT and SIGQUIT,
// as system() does. False when the shell could not be started.
bool RunCommandProcessor();

// Ends the program with `exit_code`, the terminal restored first, then the
// lines of SayAtEnd written to standard error.
[[noreturn]] void EndProgram(int exit_code);

// Keeps `line` (without its line end) for EndProgram to write, where it
// stays on the user's screen once the program's picture is gone; a line
// kept already is kept once. A program replaced by another (ChainProgram)
// says nothing.
void SayAtEnd(std::string line);

// Replaces this program by `path`, run with `args` (args[0] is its name)
// and the current environment. Every descriptor above 2 is closed on the
// way (close-on-exec); the terminal gets the user's modes but keeps its
// picture, for the next program to draw over. Returns only when the exec
// failed, with the terminal taken back.
[[nodiscard]] Failure ChainProgram(const std::string& path,
                                   const std::vector<std::string>& args);

}  // namespace korvan::platform
