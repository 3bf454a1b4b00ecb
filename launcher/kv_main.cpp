// kv PROGRAM [PARAMETER]: runs a chain of programs through a shared block.
// Further arguments are ignored; kv prints nothing on standard output and
// always exits 0. A program of the chain that cannot be found or started
// ends the chain with a line on standard error.

#include <cstdio>
#include <cstring>

#include "launcher/chain.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  // As the first argument these ask kv itself, not a program of that name.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(
        "usage: kv PROGRAM [PARAMETER]\n"
        "       kv -h | --help | --version\n"
        "Runs PROGRAM, then each program it names as successor, one at a time.\n"
        "Every program gets two arguments: the descriptor of the memory file\n"
        "holding the shared block and the block's offset in it. PARAMETER\n"
        "starts the block's parameter area. The exit code is always 0.\n"
        "More: docs/launcher.md.\n",
        stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    korvan::platform::PrintVersion("kv");
    return 0;
  }
  korvan::launcher::RunChain(argc >= 2 ? argv[1] : nullptr,
                             argc >= 3 ? argv[2] : nullptr);
  return 0;
}
