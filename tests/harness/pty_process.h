// A program running on the slave side of a pseudo-terminal, seen from the
// master side: what it writes is read here, what is written here it reads
// as typed keys.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::harness {

class PtyProcess {
 public:
  // Starts argv[0] (a path) with `argv` and the environment `env`
  // ("NAME=value" entries) in a new session whose controlling terminal is
  // a pseudo-terminal of `rows` x `columns` in the kernel's default modes,
  // in `directory` unless it is empty. Core dumps are off and descriptors
  // above 2 are closed in the program. Null, with `error` set, on failure.
  static std::unique_ptr<PtyProcess> Start(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& env, int rows,
                                           int columns, const std::string& directory,
                                           std::string* error);
  ~PtyProcess();  // kills the program if it still runs, and reaps it
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Sends bytes to the program's terminal input.
  bool Write(std::string_view bytes);
  // Output of the program, waiting up to `timeout_ms` for some: empty when
  // none came, or when the terminal has closed (see closed()).
  std::string Read(int timeout_ms);
  // True once every descriptor of the slave side is closed.
  bool closed() const { return closed_; }

  // Gives the terminal a new size; the program gets SIGWINCH.
  bool Resize(int rows, int columns);
  // Sends `sig` to the program.
  bool Kill(int sig);
  // Closes the master side, as a terminal window that is closed: the
  // kernel hangs up the program's terminal. Nothing more is read or
  // written; the program can still be reaped.
  void HangUp();
  // True once the program has ended, with its wait status in `*status`.
  bool Reap(int* status);

  pid_t pid() const { return pid_; }
  // The terminal's current modes, and those it had at the start.
  bool Modes(termios* modes) const;
  const termios& initial_modes() const { return initial_modes_; }

 private:
  PtyProcess() = default;

  pid_t pid_ = -1;
  int master_ = -1;
  bool closed_ = false;
  bool reaped_ = false;
  int status_ = 0;
  termios initial_modes_{};
};

}  // namespace korvan::harness
