// kv PROGRAM [PARAMETER]: runs a chain of programs through a shared block.
// Further arguments are ignored; kv prints nothing on standard output. A
// program of the chain that cannot be found or started ends the chain with a
// line on standard error. kv ends with the exit status of the last program
// it ran (127 or 126 for one it could not run), 2 when no program is named.

#include <cstdio>
#include <cstring>

#include "launcher/chain.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  // As the first argument these ask kv itself, not a program of that name.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(
        "Usage: kv PROGRAM [PARAMETER]\n"
        "  or:  kv -h | --help | --version\n"
        "Runs PROGRAM, then each program it names as successor, one at a time.\n"
        "Every program gets two arguments: the descriptor of the memory file\n"
        "holding the shared block and the block's offset in it. PARAMETER\n"
        "starts the block's parameter area. Further arguments are ignored.\n"
        "\n"
        "Options:\n"
        "  -h, --help   show this text (only as the first word)\n"
        "  --version    show the version (only as the first word)\n"
        "\n"
        "Exit status: that of the last program run, 128+N when signal N ended it;\n"
        "127 a program of the chain not found, 126 one that cannot run, 2 no\n"
        "PROGRAM named, 1 kv's own failure.\n"
        "\n"
        "Manual: man kv; the whole description: docs/launcher.md in share/doc/korvan.\n",
        stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    korvan::platform::PrintVersion("kv");
    return 0;
  }
  if (argc < 2) {
    std::fputs("kv: no program named; kv --help tells how to name one\n", stderr);
    return 2;
  }
  return korvan::launcher::RunChain(argv[1], argc >= 3 ? argv[2] : nullptr);
}
