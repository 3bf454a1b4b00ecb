#include "platform/temporary_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace korvan::platform {
namespace {

// A slot is in use while `used` is 1; its path is written before `used` is
// set and only after it is cleared, so a handler never reads a half-made
// path.
struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX];
};

Slot slots[kTemporaryFileSlots];

bool Holds(const Slot& slot, std::string_view path) {
  return slot.used != 0 && std::strlen(slot.path) == path.size() &&
         std::memcmp(slot.path, path.data(), path.size()) == 0;
}

}  // namespace

bool NoteTemporaryFile(std::string_view path) {
  if (path.empty() || path.size() >= PATH_MAX) return false;
  for (Slot& slot : slots) {
    if (slot.used != 0) continue;
    std::memcpy(slot.path, path.data(), path.size());
    slot.path[path.size()] = '\0';
    slot.used = 1;
    return true;
  }
  return false;
}

void ForgetTemporaryFile(std::string_view path) {
  for (Slot& slot : slots)
    if (Holds(slot, path)) slot.used = 0;
}

void RemoveTemporaryFilesNow() {
  for (Slot& slot : slots) {
    if (slot.used == 0) continue;
    (void)unlink(slot.path);
    slot.used = 0;
  }
}

}  // namespace korvan::platform
