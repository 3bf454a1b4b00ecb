// ixsh: reads index requests from standard input, one per line, and prints
// one result line per request. One request block is kept for the whole run.
//
// With KELM_SOCKET set, every request goes to that index service; the host
// owns the channel table and closes every channel when its child ends.
// Otherwise an embedded engine serves the requests and closes every channel
// at the end of input, as the host does when its child ends.
//
// Readable mode (standard input a terminal, or --explain) adds a "# "
// comment line after each result line (tools/explain.h); the result lines
// themselves are the same in both modes. With standard input and output a
// terminal, ixsh also says what it is at the start and edits each line after
// a prompt (tools/line_reader.h); a pipe sees no prompt.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "applib/client/service_link.h"
#include "index/dos_file_api.h"
#include "index/engine.h"
#include "index/lock_wait.h"
#include "platform/version.h"
#include "tools/explain.h"
#include "tools/line_reader.h"
#include "index/request_line.h"

namespace {

constexpr int kMisuse = 2;

void Usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: ixsh [--channels N] [--mu] [--explain]\n"
               "Reads requests (name=value words: fn file dup ch len key rec) from standard\n"
               "input and prints \"err=E ch=C dup=D len=L rec=R key=K\" for each. fn is a\n"
               "function code or its name: create, open, close, read-key, read-key-or-next,\n"
               "next, previous, first, last, write-key, delete-key, next-from-key,\n"
               "close-all, previous-from-key, rewrite-record, scan-first, scan-next.\n"
               "With KELM_SOCKET set the requests go to that index service; otherwise an\n"
               "embedded engine with N channels (default 15) serves them, in multi-user\n"
               "mode with --mu. On a terminal lines are edited after a prompt, with the\n"
               "history of the run.\n"
               "\n"
               "Options:\n"
               "  --channels N  channels of the embedded engine, 1 to 99\n"
               "  --mu          multi-user mode for the embedded engine (a request waits\n"
               "                up to KELM_LOCK_WAIT seconds, default 5, for a file's lock)\n"
               "  --explain     after each result line a \"# \" line with the names of the\n"
               "                function and the error code, the key as text, and notes\n"
               "                (the default when standard input is a terminal)\n"
               "  -h, --help    show this text\n"
               "  --version     show the version\n"
               "\n"
               "Exit status: 0 at the end of input, 2 wrong command line.\n"
               "\n"
               "Manual: man ixsh; the whole description: docs/ixsh.md in share/doc/korvan.\n");
}

int Misuse(const std::string& text) {
  std::fprintf(stderr, "ixsh: %s\n", text.c_str());
  Usage(stderr);
  return kMisuse;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvan;
  const char* socket = std::getenv("KELM_SOCKET");
  const bool service_mode = socket != nullptr && *socket != 0;
  index::EngineOptions options;
  bool explain = ::isatty(STDIN_FILENO) == 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      platform::PrintVersion("ixsh");
      return 0;
    }
    if (arg == "--explain") {
      explain = true;
      continue;
    }
    const bool channels = arg == "--channels";
    const bool mu = arg == "--mu";
    if (service_mode && (channels || mu)) {
      std::fprintf(stderr,
                   "ixsh: %s does not apply with KELM_SOCKET set: the index service at %s "
                   "has its own channel table and mode\n",
                   argv[i], socket);
      return kMisuse;
    }
    if (channels) {
      char* end = nullptr;
      const long n = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : 0;
      if (end == nullptr || *end != 0 || n < 1 || n > index::kMaxChannels)
        return Misuse("--channels takes a number from 1 to " +
                      std::to_string(index::kMaxChannels));
      options.channels = uint16_t(n);
      continue;
    }
    if (mu) {
      options.multi_user = true;
      const char* wait = std::getenv(index::kLockWaitVariable);
      if (wait != nullptr && *wait != 0) {
        const std::optional<std::chrono::milliseconds> bound = index::ParseLockWait(wait);
        if (!bound)
          return Misuse(std::string(index::kLockWaitVariable) + "=" + wait +
                        ": not a number of seconds from 0 to 3600");
        options.lock_wait = *bound;
      }
      continue;
    }
    return Misuse("unknown argument: " + arg);
  }

  index::PosixFileApi posix;
  index::DosFileApi files(posix);
  std::unique_ptr<index::Engine> engine;
  std::unique_ptr<applib::ServiceLink> link;
  if (service_mode)
    link = std::make_unique<applib::ServiceLink>(socket);
  else
    engine = std::make_unique<index::Engine>(files, options);

  const bool interactive = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  if (interactive) {
    std::printf("ixsh: index requests as name=value words (fn file dup ch len key rec), one\n"
                "per line, e.g. fn=open file=NAMES.KYS ch=0. Ctrl-D ends; man ixsh says more.\n");
    if (service_mode)
      std::printf("Requests go to the index service at %s.\n", socket);
    else
      std::printf("Requests go to an engine of ixsh's own: %u channels, %s mode.\n",
                  unsigned(options.channels), options.multi_user ? "multi-user" : "single-user");
    std::fflush(stdout);
  }
  tools::LineReader input(interactive, "ixsh> ");

  index::RequestBlock block;
  std::string line;
  while (input.Next(line)) {
    index::ParsedLine parsed = index::ParseRequestLine(line, block);
    if (parsed.kind == index::LineKind::kEmpty) continue;
    if (parsed.kind == index::LineKind::kError) {
      std::printf("error: %s\n", parsed.error.c_str());
    } else {
      const index::RequestBlock sent = block;
      if (engine) {
        engine->Dispatch(block);
      } else if (platform::Status reached = link->Call(block); !reached.ok()) {
        std::fprintf(stderr, "ixsh: %s\n", reached.message().c_str());
      }
      std::printf("%s\n", index::FormatResult(block).c_str());
      if (explain) std::printf("%s\n", tools::ExplainResult(sent, parsed.given, block).c_str());
    }
    std::fflush(stdout);
  }
  if (engine) engine->CloseEveryChannel();
  return 0;
}
