#include "host/banner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// terminfo's header defines many short macros; it stays inside this file.
#include <term.h>

namespace korvan::host {

namespace {

// The capability's text without its padding ("$<5>", "$<2*/>"): the delays
// of slow serial lines, which no terminal emulator needs.
std::string Capability(const char* name) {
  const char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return {};
  std::string text;
  for (const char* p = cap; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    text.push_back(*p);
  }
  return text;
}

}  // namespace

std::string ScreenClearSequence() {
  if (!isatty(STDOUT_FILENO)) return {};
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) return {};  // 0 is OK
  // Plain attributes first, so that the cleared screen is the terminal's
  // light grey on black rather than whatever colour was last set.
  std::string clear = Capability("clear");
  if (!clear.empty()) clear = Capability("sgr0") + clear;
  del_curterm(cur_term);
  return clear;
}

void WriteOut(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

// Open-file-description locks, probed on a memory file: the kernel either
// answers the query or refuses the command.
bool RegionLocksAvailable() {
#ifdef F_OFD_GETLK
  int fd = memfd_create("kelm-lock-probe", MFD_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = 256;
  const bool ok = fcntl(fd, F_OFD_GETLK, &probe) == 0;
  close(fd);
  return ok;
#else
  return false;
#endif
}

}  // namespace korvan::host
