#include "platform/program_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "platform/terminal_restore.h"

extern char** environ;

namespace korvan::platform {
namespace {

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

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

}  // namespace

bool RunCommandProcessor() {
  Terminal& terminal = Terminal::Program();
  terminal.Present();
  terminal.HandOver();

  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  std::vector<std::string> args = {shell};
  std::vector<char*> argv = Argv(args);

  bool started;
  {
    KeyboardSignalsIgnored ignored;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    started = posix_spawn(&pid, shell, nullptr, &attr, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attr);
    if (started) {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  RegainForeground(terminal.input_fd());
  terminal.TakeBack();
  terminal.Present();
  return started;
}

void EndProgram(int exit_code) {
  Terminal::Program().End();
  std::exit(exit_code);
}

int ChainProgram(const std::string& path, const std::vector<std::string>& args) {
  Terminal& terminal = Terminal::Program();
  bool had_terminal = terminal.started();
  if (had_terminal) {
    terminal.Present();
    terminal.HandOver();
  }
  std::fflush(nullptr);
  CloseOnExecAbove2();
  std::vector<char*> argv = Argv(args);
  execv(path.c_str(), argv.data());
  int error = errno;
  if (had_terminal) terminal.TakeBack();
  return error;
}

}  // namespace korvan::platform
