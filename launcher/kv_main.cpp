// kv PROGRAM [PARAMETER]: runs a chain of programs through a shared block.
// Further arguments are ignored; kv prints nothing and always exits 0.

#include <cstdio>
#include <cstring>

#include "launcher/chain.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "usage: kv PROGRAM [PARAMETER]\n"
        "Runs PROGRAM, then each program it names as successor, one at a time.\n"
        "Every program gets two arguments: the descriptor of the memory file\n"
        "holding the shared block and the block's offset in it. PARAMETER\n"
        "starts the block's parameter area.\n",
        stdout);
    return 0;
  }
  korvan::launcher::RunChain(argc >= 2 ? argv[1] : nullptr,
                             argc >= 3 ? argv[2] : nullptr);
  return 0;
}
