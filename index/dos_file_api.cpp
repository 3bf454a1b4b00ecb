/*
 * Resolves DOS names before passing each open to the wrapped layer.
 */
#include "index/dos_file_api.h"

#include "platform/dos_path.h"

namespace korvan::index {

int DosFileApi::Open(const char* path, bool create, bool shared) {
  platform::PathResult resolved = platform::ResolveDosPath(path, names_);
  // Even a create stops here, before the wrapped layer is called.
  if (!resolved.ok()) return -1;
  return target().Open(resolved.path.c_str(), create, shared);
}

}  // namespace korvan::index
