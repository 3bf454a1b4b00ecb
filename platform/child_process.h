// Running other programs: argument and environment vectors, starting a
// program, waiting for it, and replacing this program by another. The host's
// child, the launcher's chain and the command processor all start here.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace korvan::platform {

// A null-ended array of C strings pointing into `strings`, as exec and
// spawn take them. The strings must outlive the array and stay unchanged.
class CStringArray {
 public:
  explicit CStringArray(const std::vector<std::string>& strings);
  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<char*> pointers_;
};

// This process's environment as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();

// Removes every entry named `name` from `environment`, then adds
// "name=value" when a value is given.
void SetEnvironmentEntry(std::vector<std::string>& environment, std::string_view name,
                         std::optional<std::string_view> value);

struct StartOptions {
  // The child's environment; nullptr: this process's.
  const std::vector<std::string>* environment = nullptr;
  // The child's signal mask; nullptr: this process's.
  const sigset_t* mask = nullptr;
  // Signals whose default action the child gets back; nullptr: none.
  const sigset_t* defaults = nullptr;
};

// Starts executable `path` with `args` (args[0] is the program's own name)
// and this process's descriptors that are not close-on-exec. The child's
// pid; the failure's error is posix_spawn's.
Result<pid_t> StartProgram(const std::string& path, const std::vector<std::string>& args,
                           const StartOptions& options = {});

// Waits until child `pid` has ended, through interruptions; its wait status.
Result<int> WaitForProgram(pid_t pid);

// Exit statuses as a shell gives them, for a program that ran another one:
// that program's own, 128 + N when signal N ended it; kExitNotFound when
// there was no program to run, kExitCannotRun when one was found that could
// not be run.
inline constexpr int kExitCannotRun = 126;
inline constexpr int kExitNotFound = 127;

// The exit status that wait status `status` of an ended child stands for.
int ExitStatus(int status);

// The exit status for a StartProgram that failed with `error`: kExitNotFound
// for a file that is not there, else kExitCannotRun.
int StartFailureStatus(int error);

// Replaces this program by `path` with `args` and the current environment.
// Returns only when that failed.
[[nodiscard]] Failure ReplaceProgram(const std::string& path,
                                     const std::vector<std::string>& args);

}  // namespace korvan::platform
