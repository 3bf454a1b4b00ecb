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

void RunChain(const char* program, const char* parameter) {
  platform::UniqueFd fd;
  SharedBlock block;
  if (CreateBlockFile(&fd, &block) != BlockError::kNone) return;
  uint8_t* bytes = block.data();
  const std::string fd_text = std::to_string(unsigned(fd.get()));
  const std::string offset_text = "0";

  std::optional<std::string> name;
  if (program != nullptr) name = program;
  if (parameter != nullptr) WriteParameter(bytes, parameter);

  while (name) {
    std::memset(bytes + kNextProgramOffset, 0, kNextProgramSize);
    platform::PathResult found = platform::FindProgram(*name);
    // How a program ended does not matter: only the name it left in the
    // block does. One that cannot start leaves none, and says why.
    if (!found.ok()) {
      std::fprintf(stderr, "\nkv: %s: %s\n", name->c_str(), platform::PathErrorText(found.error));
    } else {
      platform::Result<pid_t> child =
          platform::StartProgram(found.path, {found.path, fd_text, offset_text});
      if (child.ok())
        (void)platform::WaitForProgram(*child);
      else
        std::fprintf(stderr, "\nkv: %s: cannot start: %s\n", name->c_str(),
                     std::strerror(child.error()));
    }
    name.reset();
    if (bytes[kNextProgramOffset] != 0) name = ReadNextProgram(bytes);
  }
}

}  // namespace korvan::launcher
