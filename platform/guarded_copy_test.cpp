// Guarded reads of a mapping whose file is shortened, beside the terminal
// restore's crash handler in either order. The handlers are installed once
// per process, so every case runs in a child of its own.
#include "platform/guarded_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/terminal_restore.h"

namespace korvan::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KORVAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVAN_ASAN 1
#endif
#endif
#ifdef KORVAN_ASAN
// AddressSanitizer's handler was there before the guard's: it reports the
// fault that the guard passes on and exits.
constexpr bool kSanitizerEndsFaults = true;
#else
constexpr bool kSanitizerEndsFaults = false;
#endif

enum class Order { kGuardOnly, kGuardThenRestore, kRestoreThenGuard };
enum class Ending { kFaultOutsideAnyRun, kSignalSentInsideARun };

void Say(int fd, const char* text) { (void)!write(fd, text, std::strlen(text)); }

// The child: maps two pages of a file cut to one, reports each recovery on
// `out`, and ends through `ending`, which must kill it with SIGBUS.
[[noreturn]] void Child(Order order, Ending ending, int out) {
  termios modes{};
  if (order == Order::kRestoreThenGuard) InstallTerminalRestore();
  InstallCopyGuard();
  if (order == Order::kGuardThenRestore) InstallTerminalRestore();
  if (order != Order::kGuardOnly) ArmTerminalRestore(out, modes, "[restored]");

  const long page = sysconf(_SC_PAGESIZE);
  char path[] = "/tmp/korvan-guard-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  if (fd < 0 || ftruncate(fd, 2 * page) != 0) _exit(2);
  auto* map = static_cast<const char*>(mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0));
  if (map == MAP_FAILED || ftruncate(fd, page) != 0) _exit(2);
  char buf[64];

  if (!GuardedCopy(buf, map + page, sizeof buf)) Say(out, "[copy failed]");
  if (GuardedCopy(buf, map + page - sizeof buf, sizeof buf)) Say(out, "[copy read]");
  // A failed copy nested in a run fails alone; the run goes on.
  struct Nested {
    const char* map;
    long page;
    int out;
  } nested{map, page, out};
  const bool outer = RunGuarded([](void* p) {
    const Nested& n = *static_cast<const Nested*>(p);
    char b[8];
    if (!GuardedCopy(b, n.map + n.page + 8, sizeof b)) Say(n.out, "[inner failed]");
  }, &nested, map, size_t(2 * page));
  if (outer) Say(out, "[outer done]");
  // A fault in the run's own work ends the run.
  if (!RunGuarded([](void* p) { (void)*static_cast<volatile const char*>(p); },
                  const_cast<char*>(map + page), map + page, size_t(page)))
    Say(out, "[run failed]");

  if (ending == Ending::kFaultOutsideAnyRun) {
    (void)*static_cast<volatile const char*>(map + page);
  } else {
    RunGuarded([](void*) { raise(SIGBUS); }, nullptr, map, size_t(2 * page));
  }
  _exit(0);
}

TEST(GuardedCopy, FaultsInsideARunFailItAndAnyOtherSigbusStillEndsTheProgram) {
  const struct {
    Order order;
    Ending ending;
    bool restores;
  } cases[] = {
      {Order::kGuardOnly, Ending::kFaultOutsideAnyRun, false},
      {Order::kGuardThenRestore, Ending::kFaultOutsideAnyRun, true},
      {Order::kRestoreThenGuard, Ending::kFaultOutsideAnyRun, true},
      {Order::kGuardOnly, Ending::kSignalSentInsideARun, false},
      {Order::kRestoreThenGuard, Ending::kSignalSentInsideARun, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      Child(c.order, c.ending, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(said, std::string("[copy failed][copy read][inner failed][outer done][run failed]") +
                        (c.restores ? "[restored]" : ""));
    const bool by_sanitizer = kSanitizerEndsFaults && c.order == Order::kGuardOnly &&
                              WIFEXITED(status) && WEXITSTATUS(status) != 0;
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || by_sanitizer)
        << "status " << status;
  }
}

}  // namespace
}  // namespace korvan::platform
