// ixcheck: checks one index file and reports every problem it finds.
// Exit 0 when sound, 1 when problems were found, 2 when the file cannot be
// read as an index file or the command line is wrong.

#include <cstdio>
#include <cstring>
#include <string>

#include "index/check.h"

namespace {

namespace check = korvan::index::check;

constexpr int kSound = 0;
constexpr int kProblems = 1;
constexpr int kUnusable = 2;

const char kUsage[] =
    "usage: ixcheck [--dump] FILE\n"
    "Checks the index file FILE: its header, tree and free chain.\n"
    "  --dump   also list the keys in order: record, key in hex, key as text\n"
    "  --help   show this text\n"
    "Exit status: 0 sound, 1 problems found, 2 not readable as an index "
    "file.\n";

struct Options {
  bool dump = false;
  bool help = false;
  std::string path;
};

// Parses the command line; returns "" or what is wrong with it.
std::string ParseArgs(int argc, char** argv, Options& options) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!only_files && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        only_files = true;
      } else if (std::strcmp(arg, "--dump") == 0) {
        options.dump = true;
      } else if (std::strcmp(arg, "--help") == 0 ||
                 std::strcmp(arg, "-h") == 0) {
        options.help = true;
      } else {
        return std::string("unknown option ") + arg;
      }
      continue;
    }
    if (!options.path.empty()) return "more than one file given";
    options.path = arg;
  }
  if (!options.help && options.path.empty()) return "no file given";
  return "";
}

void PrintKey(const check::KeyEntry& entry) {
  std::string hex, text;
  for (uint8_t b : entry.key) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
    text += (b >= 0x20 && b < 0x7f) ? char(b) : '.';
  }
  std::printf("%u %s %s\n", unsigned(entry.record), hex.c_str(), text.c_str());
}

int Run(const Options& options) {
  check::CheckResult result =
      check::CheckIndexFile(options.path, {.collect_keys = options.dump});
  if (!result.readable) {
    std::fprintf(stderr, "ixcheck: %s: %s\n", options.path.c_str(),
                 result.reason.c_str());
    return kUnusable;
  }
  if (options.dump)
    for (const check::KeyEntry& entry : result.keys) PrintKey(entry);
  for (const check::Problem& p : result.problems)
    std::printf("%s\n", p.text.c_str());
  const size_t n = result.problems.size();
  const std::string verdict =
      n == 0 ? "sound"
             : std::to_string(n) + (n == 1 ? " problem" : " problems");
  const check::Counts& c = result.counts;
  std::printf("%s: %s; %u keys, %u nodes, %u free blocks, height %u\n",
              options.path.c_str(), verdict.c_str(), c.keys, c.nodes,
              c.free_blocks, c.height);
  return result.problems.empty() ? kSound : kProblems;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error = ParseArgs(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "ixcheck: %s\n%s", error.c_str(), kUsage);
    return kUnusable;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kSound;
  }
  return Run(options);
}
