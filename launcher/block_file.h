// The memory file kv makes for one chain: one zeroed block at offset 0,
// its size sealed, and open across exec so that every program inherits it.
#pragma once

#include "launcher/shared_block.h"
#include "platform/unique_fd.h"

namespace korvan::launcher {

// On success `*fd` holds the memory file's descriptor and `*block` maps its
// block. Error: kCreateFailed, or a mapping error.
BlockError CreateBlockFile(platform::UniqueFd* fd, SharedBlock* block);

}  // namespace korvan::launcher
