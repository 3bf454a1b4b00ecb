#include "host/banner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

// terminfo's header defines many short macros; it stays inside this file.
#include <term.h>

#include "platform/system_call.h"
#include "platform/terminfo.h"
#include "platform/unique_fd.h"

namespace korvan::host {

std::string ScreenClearSequence() {
  if (!isatty(STDOUT_FILENO)) return {};
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) return {};  // 0 is OK
  // Plain attributes first, so that the cleared screen is the terminal's
  // light grey on black rather than whatever colour was last set.
  std::string clear = platform::TerminfoString("clear");
  if (!clear.empty()) clear = platform::TerminfoString("sgr0") + clear;
  del_curterm(cur_term);
  return clear;
}

void WriteOut(std::string_view text) {
  (void)platform::WriteAll(STDOUT_FILENO, text.data(), text.size());
}

// Open-file-description locks, probed on a memory file: the kernel either
// answers the query or refuses the command.
bool RegionLocksAvailable() {
#ifdef F_OFD_GETLK
  const platform::UniqueFd fd(memfd_create("kelm-lock-probe", MFD_CLOEXEC));
  if (!fd.valid()) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = 256;
  return fcntl(fd.get(), F_OFD_GETLK, &probe) == 0;
#else
  return false;
#endif
}

}  // namespace korvan::host
