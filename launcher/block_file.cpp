#include "launcher/block_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace korvan::launcher {

BlockError CreateBlockFile(int* fd, SharedBlock* block) {
  // No MFD_CLOEXEC: the chain's programs inherit the descriptor.
  int memfd = memfd_create("korvan-block", MFD_ALLOW_SEALING);
  if (memfd < 0) return BlockError::kCreateFailed;
  // A new memory file reads as zeros. Sealing its size keeps every mapping
  // of the block valid whatever a program does to the file.
  if (ftruncate(memfd, off_t(kSharedBlockSize)) != 0 ||
      fcntl(memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(memfd);
    return BlockError::kCreateFailed;
  }
  BlockError error = MapSharedBlock(std::to_string(memfd).c_str(), "0", block);
  if (error != BlockError::kNone) {
    close(memfd);
    return error;
  }
  *fd = memfd;
  return BlockError::kNone;
}

}  // namespace korvan::launcher
