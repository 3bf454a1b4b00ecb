#include "host/dos_file_api.h"

#include "platform/dos_path.h"

namespace korvan::host {

int DosFileApi::Open(const char* path, bool create, bool shared) {
  platform::PathResult resolved = platform::ResolveDosPath(path, fs_);
  if (!resolved.ok()) return -1;
  return PosixFileApi::Open(resolved.path.c_str(), create, shared);
}

}  // namespace korvan::host
