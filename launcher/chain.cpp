#include "launcher/chain.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "launcher/block_file.h"
#include "launcher/child_process.h"
#include "launcher/shared_block.h"
#include "platform/program_lookup.h"

namespace korvan::launcher {

void RunChain(const char* program, const char* parameter) {
  int fd;
  SharedBlock block;
  if (CreateBlockFile(&fd, &block) != BlockError::kNone) return;
  uint8_t* bytes = block.data();
  const std::string fd_text = std::to_string(unsigned(fd));
  const std::string offset_text = "0";

  std::optional<std::string> name;
  if (program != nullptr) name = program;
  if (parameter != nullptr) WriteParameter(bytes, parameter);

  while (name) {
    std::memset(bytes + kNextProgramOffset, 0, kNextProgramSize);
    platform::PathResult found = platform::FindProgram(*name);
    if (found.ok()) RunAndWait(found.path, {found.path, fd_text, offset_text});
    name.reset();
    if (bytes[kNextProgramOffset] != 0) name = ReadNextProgram(bytes);
  }
  close(fd);
}

}  // namespace korvan::launcher
