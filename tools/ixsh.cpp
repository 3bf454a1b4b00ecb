// ixsh: reads index requests from standard input, one per line, and prints
// one result line per request. One request block is kept for the whole run.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "index/engine.h"
#include "tools/request_line.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: ixsh [--channels N]\n"
               "Reads requests (name=value words: fn file dup ch len key rec) from standard\n"
               "input and prints \"err=E ch=C dup=D len=L rec=R key=K\" for each.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvan;
  index::EngineOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 1 || n > index::kMaxChannels) {
        std::fprintf(stderr, "ixsh: --channels takes a number from 1 to %d\n", index::kMaxChannels);
        return 2;
      }
      options.channels = uint16_t(n);
      continue;
    }
    std::fprintf(stderr, "ixsh: unknown argument: %s\n", argv[i]);
    Usage(stderr);
    return 2;
  }

  index::PosixFileApi files;
  index::Engine engine(files, options);
  index::RequestBlock block;
  std::string line;
  while (std::getline(std::cin, line)) {
    tools::ParsedLine parsed = tools::ParseRequestLine(line, block);
    if (parsed.kind == tools::LineKind::kEmpty) continue;
    if (parsed.kind == tools::LineKind::kError)
      std::printf("error: %s\n", parsed.error.c_str());
    else {
      engine.Dispatch(block);
      std::printf("%s\n", tools::FormatResult(block).c_str());
    }
    std::fflush(stdout);
  }
  engine.CloseEveryChannel();
  return 0;
}
