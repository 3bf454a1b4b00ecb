// kv's chain of programs.
#pragma once

namespace korvan::launcher {

// Makes a fresh block, copies `parameter` (when given) into its parameter
// area, then runs `program` (when given) and, after it, each program the
// previous one named in the block, until one names none. Every program is
// found with the platform's program lookup and gets the same two arguments,
// the block's descriptor and offset. Programs that cannot be found or
// started end the chain like one naming no successor, after a line on
// standard error that names it and says why; exit codes do not change the
// chain. Prints nothing on standard output.
//
// Returns the exit status of the last program run (as a shell gives it:
// 128 + N after signal N), or of the one that could not be run
// (platform::kExitNotFound, kExitCannotRun); 1 when the block cannot be
// made (after a line on standard error).
int RunChain(const char* program, const char* parameter);

}  // namespace korvan::launcher
