#include "launcher/chain.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "launcher/block_file.h"
#include "launcher/shared_block.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "platform/unique_fd.h"

namespace korvan::launcher {

int RunChain(const char* program, const char* parameter) {
  platform::UniqueFd fd;
  SharedBlock block;
  if (BlockError error = CreateBlockFile(&fd, &block); error != BlockError::kNone) {
    std::fprintf(stderr, "kv: cannot make the shared block: %s\n", BlockErrorText(error));
    return 1;
  }
  uint8_t* bytes = block.data();
  const std::string fd_text = std::to_string(unsigned(fd.get()));
  const std::string offset_text = "0";

  std::optional<std::string> name;
  if (program != nullptr) name = program;
  if (parameter != nullptr) WriteParameter(bytes, parameter);

  int status = 0;
  while (name) {
    std::memset(bytes + kNextProgramOffset, 0, kNextProgramSize);
    platform::PathResult found = platform::FindProgram(*name);
    // How a program ended does not change the chain: only the name it left
    // in the block does. One that cannot start leaves none, and says why.
    if (!found.ok()) {
      std::fprintf(stderr, "\nkv: %s: %s\n", name->c_str(), platform::PathErrorText(found.error));
      status = platform::LookupFailureStatus(found.error);
    } else {
      platform::Result<pid_t> child =
          platform::StartProgram(found.path, {found.path, fd_text, offset_text});
      if (!child.ok()) {
        std::fprintf(stderr, "\nkv: %s: cannot start: %s\n", name->c_str(),
                     std::strerror(child.error()));
        status = platform::StartFailureStatus(child.error());
      } else if (platform::Result<int> ended = platform::WaitForProgram(*child); ended.ok()) {
        status = platform::ExitStatus(*ended);
      } else {
        status = 1;
      }
    }
    name.reset();
    if (bytes[kNextProgramOffset] != 0) name = ReadNextProgram(bytes);
  }
  return status;
}

}  // namespace korvan::launcher
