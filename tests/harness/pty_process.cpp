#include "tests/harness/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child_process.h"
#include "platform/system_call.h"

namespace korvan::harness {

std::unique_ptr<PtyProcess> PtyProcess::Start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& env, int rows,
                                              int columns, const std::string& directory,
                                              std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program";
    return nullptr;
  }
  // Everything the child needs is made before the fork.
  const platform::CStringArray child_argv(argv);
  const platform::CStringArray child_env(env);
  const char* dir = directory.empty() ? nullptr : directory.c_str();
  winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);

  // The pty's first modes are read before the child can change them.
  std::unique_ptr<PtyProcess> p(new PtyProcess);
  int slave = -1;
  if (openpty(&p->master_, &slave, nullptr, nullptr, &ws) != 0) {
    if (error) *error = std::string("openpty: ") + std::strerror(errno);
    return nullptr;
  }
  tcgetattr(slave, &p->initial_modes_);
  p->pid_ = fork();
  if (p->pid_ < 0) {
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    close(slave);
    return nullptr;
  }
  if (p->pid_ == 0) {
    close(p->master_);
    if (login_tty(slave) != 0) _exit(125);
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    close_range(3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    execve(argv[0].c_str(), child_argv.data(), child_env.data());
    _exit(127);
  }
  close(slave);
  fcntl(p->master_, F_SETFD, FD_CLOEXEC);
  return p;
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    (void)platform::RetryOnInterrupt([this] { return waitpid(pid_, &status_, 0); });
  }
  if (master_ >= 0) close(master_);
}

bool PtyProcess::Write(std::string_view bytes) {
  return platform::WriteAll(master_, bytes.data(), bytes.size());
}

std::string PtyProcess::Read(int timeout_ms) {
  if (master_ < 0) {
    poll(nullptr, 0, timeout_ms);  // hung up: nothing will come
    return {};
  }
  if (closed_) return {};
  pollfd p = {master_, POLLIN, 0};
  const int ready = platform::RetryOnInterrupt([&] { return poll(&p, 1, timeout_ms); });
  if (ready <= 0) return {};
  char buf[8192];
  const ssize_t n = platform::RetryOnInterrupt([&] { return read(master_, buf, sizeof buf); });
  if (n <= 0) {
    closed_ = true;  // EIO: the last slave descriptor is gone
    return {};
  }
  return std::string(buf, n);
}

bool PtyProcess::Resize(int rows, int columns) {
  winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  return ioctl(master_, TIOCSWINSZ, &ws) == 0;
}

bool PtyProcess::Kill(int sig) { return !reaped_ && kill(pid_, sig) == 0; }

void PtyProcess::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  closed_ = true;
}

bool PtyProcess::Reap(int* status) {
  if (!reaped_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
  }
  if (reaped_ && status != nullptr) *status = status_;
  return reaped_;
}

bool PtyProcess::Modes(termios* modes) const { return tcgetattr(master_, modes) == 0; }

}  // namespace korvan::harness
