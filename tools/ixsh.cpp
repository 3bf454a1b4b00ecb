// ixsh: reads index requests from standard input, one per line, and prints
// one result line per request. One request block is kept for the whole run.
//
// With KELM_SOCKET set, every request goes to that index service; the host
// owns the channel table and closes every channel when its child ends.
// Otherwise an embedded engine serves the requests and closes every channel
// at the end of input, as the host does when its child ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "applib/client/service_link.h"
#include "host/dos_file_api.h"
#include "index/engine.h"
#include "tools/request_line.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: ixsh [--channels N] [--mu]\n"
               "Reads requests (name=value words: fn file dup ch len key rec) from standard\n"
               "input and prints \"err=E ch=C dup=D len=L rec=R key=K\" for each.\n"
               "With KELM_SOCKET set the requests go to that index service; otherwise an\n"
               "embedded engine with N channels (default 15) serves them, in multi-user\n"
               "mode with --mu.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvan;
  const char* socket = std::getenv("KELM_SOCKET");
  const bool service_mode = socket != nullptr && *socket != 0;
  index::EngineOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    }
    const bool channels = std::strcmp(argv[i], "--channels") == 0;
    const bool mu = std::strcmp(argv[i], "--mu") == 0;
    if (service_mode && (channels || mu)) {
      std::fprintf(stderr,
                   "ixsh: %s does not apply with KELM_SOCKET set: the index service at %s "
                   "has its own channel table and mode\n",
                   argv[i], socket);
      return 2;
    }
    if (channels && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 1 || n > index::kMaxChannels) {
        std::fprintf(stderr, "ixsh: --channels takes a number from 1 to %d\n", index::kMaxChannels);
        return 2;
      }
      options.channels = uint16_t(n);
      continue;
    }
    if (mu) {
      options.multi_user = true;
      continue;
    }
    std::fprintf(stderr, "ixsh: unknown argument: %s\n", argv[i]);
    Usage(stderr);
    return 2;
  }

  host::DosFileApi files;
  std::unique_ptr<index::Engine> engine;
  std::unique_ptr<applib::ServiceLink> link;
  if (service_mode)
    link = std::make_unique<applib::ServiceLink>(socket);
  else
    engine = std::make_unique<index::Engine>(files, options);

  index::RequestBlock block;
  std::string line;
  while (std::getline(std::cin, line)) {
    tools::ParsedLine parsed = tools::ParseRequestLine(line, block);
    if (parsed.kind == tools::LineKind::kEmpty) continue;
    if (parsed.kind == tools::LineKind::kError) {
      std::printf("error: %s\n", parsed.error.c_str());
    } else {
      if (engine) {
        engine->Dispatch(block);
      } else if (platform::Status sent = link->Call(block); !sent.ok()) {
        std::fprintf(stderr, "ixsh: %s\n", sent.message().c_str());
      }
      std::printf("%s\n", tools::FormatResult(block).c_str());
    }
    std::fflush(stdout);
  }
  if (engine) engine->CloseEveryChannel();
  return 0;
}
