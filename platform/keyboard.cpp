#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/system_call.h"

namespace korvan::platform {

void Keyboard::ReadAvailable() {
  int fd = input_->input_fd();
  std::vector<PcKey> decoded;
  while (fd >= 0 && !ended_) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = RetryOnInterrupt([&] { return poll(&p, 1, 0); });
    if (ready <= 0) break;
    char buf[256];
    const ssize_t n = RetryOnInterrupt([&] { return read(fd, buf, sizeof buf); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) {
      ended_ = true;  // end of file, or EIO from a terminal that hung up
      break;
    }
    decoder_.Feed(std::string_view(buf, n), &decoded);
    if (decoder_.pending()) pending_since_ms_ = MonotonicMs();
  }
  if (decoder_.pending() && (ended_ || EscapeWaitMs() == 0)) decoder_.Flush(&decoded);
  keys_.insert(keys_.end(), decoded.begin(), decoded.end());
}

int Keyboard::EscapeWaitMs() const {
  if (!decoder_.pending()) return -1;
  int64_t left = pending_since_ms_ + escape_timeout_ms_ - MonotonicMs();
  return static_cast<int>(std::max<int64_t>(left, 0));
}

bool Keyboard::KeyReady() {
  input_->Refresh();
  ReadAvailable();
  return !keys_.empty();
}

bool Keyboard::TakeKey(PcKey* key) {
  if (keys_.empty()) ReadAvailable();
  if (keys_.empty()) return false;
  *key = keys_.front();
  keys_.pop_front();
  return true;
}

KeyWait Keyboard::WaitKey(int timeout_ms, PcKey* key) {
  const int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
  for (;;) {
    input_->Refresh();
    if (TakeKey(key)) return KeyWait::kKey;
    if (ended_ || input_->input_fd() < 0) return KeyWait::kEnd;
    int64_t now = MonotonicMs();
    if (deadline >= 0 && now >= deadline) return KeyWait::kTimeout;

    // Sleep until input, a wake-up, the deadline or the end of a kept Esc.
    int wait_ms = deadline < 0 ? -1 : static_cast<int>(deadline - now);
    int escape_ms = EscapeWaitMs();
    if (escape_ms >= 0 && (wait_ms < 0 || escape_ms < wait_ms)) wait_ms = escape_ms;
    pollfd fds[2] = {{input_->input_fd(), POLLIN, 0}, {input_->wake_fd(), POLLIN, 0}};
    if (poll(fds, fds[1].fd >= 0 ? 2 : 1, wait_ms) < 0 && errno != EINTR) {
      ended_ = true;
    }
  }
}

void Keyboard::Flush() {
  ReadAvailable();
  keys_.clear();
}

}  // namespace korvan::platform
