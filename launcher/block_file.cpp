#include "launcher/block_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace korvan::launcher {

BlockError CreateBlockFile(platform::UniqueFd* fd, SharedBlock* block) {
  // No MFD_CLOEXEC: the chain's programs inherit the descriptor.
  platform::UniqueFd memfd(memfd_create("korvan-block", MFD_ALLOW_SEALING));
  if (!memfd.valid()) return BlockError::kCreateFailed;
  // A new memory file reads as zeros. Sealing its size keeps every mapping
  // of the block valid whatever a program does to the file.
  if (ftruncate(memfd.get(), off_t(kSharedBlockSize)) != 0 ||
      fcntl(memfd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    return BlockError::kCreateFailed;
  BlockError error = MapSharedBlock(std::to_string(memfd.get()).c_str(), "0", block);
  if (error != BlockError::kNone) return error;
  *fd = std::move(memfd);
  return BlockError::kNone;
}

}  // namespace korvan::launcher
