#include "platform/program_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/terminal.h"
#include "platform/terminal_restore.h"

namespace korvan::platform {
namespace {

// Sets close-on-exec on every descriptor above 2.
void CloseOnExecAbove2() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    long max = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return;
  }
  while (dirent* e = readdir(dir)) {
    int fd = std::atoi(e->d_name);
    if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  closedir(dir);
}

// Makes this program's process group the terminal's foreground again, in
// case the shell left another one there.
void RegainForeground(int fd) {
  if (fd < 0 || tcgetpgrp(fd) == getpgrp()) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The lines SayAtEnd keeps, in the order said.
std::vector<std::string>& LinesAtEnd() {
  static std::vector<std::string>* lines = new std::vector<std::string>;  // used at exit
  return *lines;
}

}  // namespace

void SayAtEnd(std::string line) {
  std::vector<std::string>& lines = LinesAtEnd();
  if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
}

bool RunCommandProcessor() {
  Terminal& terminal = Terminal::Program();
  terminal.Present();
  terminal.HandOver();

  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";

  bool started;
  {
    KeyboardSignalsIgnored ignored;
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigemptyset(&empty);
    Result<pid_t> pid = StartProgram(shell, {shell}, {.mask = &empty, .defaults = &defaults});
    started = pid.ok();
    if (started) (void)WaitForProgram(*pid);
  }
  RegainForeground(terminal.input_fd());
  terminal.TakeBack();
  terminal.Present();
  return started;
}

void EndProgram(int exit_code) {
  Terminal::Program().End();
  for (const std::string& line : LinesAtEnd()) std::fprintf(stderr, "%s\n", line.c_str());
  std::exit(exit_code);
}

Failure ChainProgram(const std::string& path, const std::vector<std::string>& args) {
  Terminal& terminal = Terminal::Program();
  bool had_terminal = terminal.started();
  if (had_terminal) {
    terminal.Present();
    terminal.HandOver();
  }
  std::fflush(nullptr);
  CloseOnExecAbove2();
  Failure failed = ReplaceProgram(path, args);
  if (had_terminal) terminal.TakeBack();
  return failed;
}

}  // namespace korvan::platform
