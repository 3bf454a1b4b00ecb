// sydict: the dictionary compiler. `build` turns a TOML definition of a
// system into its system file, `show` prints a system file back as such a
// definition. Exit 0 done, 1 failed (bad definition, unreadable or damaged
// file, write error), 2 wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sydict/definition_checks.h"
#include "tools/sydict/definition_reader.h"
#include "tools/sydict/definition_writer.h"
#include "tools/sydict/key_layout.h"
#include "platform/version.h"
#include "tools/sydict/system_file.h"

namespace {

using namespace korvan::sydict;
namespace platform = korvan::platform;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kMisuse = 2;

const char kUsage[] =
    "Usage: sydict build DEF.toml OUT.SY\n"
    "  or:  sydict show FILE.SY\n"
    "build  reads the system definition DEF.toml and writes the system file\n"
    "       OUT.SY (an index file of dictionary keys); a definition with errors\n"
    "       writes nothing, and OUT.SY is replaced only once complete\n"
    "show   prints the system file FILE.SY as a definition; build makes the\n"
    "       same keys from it\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong command line.\n"
    "\n"
    "Manual: man sydict; the definition format: docs/sydict.md in share/doc/korvan.\n";

int Misuse(const std::string& text) {
  std::fprintf(stderr, "sydict: %s\n%s", text.c_str(), kUsage);
  return kMisuse;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

int Build(const std::string& definition_path, const std::string& out_path) {
  std::string text;
  if (!ReadWholeFile(definition_path, text)) {
    std::fprintf(stderr, "sydict: %s: %s\n", definition_path.c_str(), std::strerror(errno));
    return kFailed;
  }
  ReadOutcome outcome = ReadDefinition(text, definition_path);
  for (const std::string& error : outcome.errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!outcome.system) {
    std::fprintf(stderr, "sydict: %s: %zu error(s); nothing written\n", definition_path.c_str(),
                 outcome.errors.size());
    return kFailed;
  }
  const SystemDefinition& system = *outcome.system;
  for (const std::string& warning : CheckDefinition(system, definition_path))
    std::fprintf(stderr, "%s\n", warning.c_str());

  SystemFileKeys keys{system.key_length, system.duplicate_flag, EncodeKeys(system)};
  platform::Status built = BuildSystemFile(out_path, keys);
  if (!built.ok()) {
    std::fprintf(stderr, "sydict: %s; nothing written\n", built.message().c_str());
    return kFailed;
  }
  std::printf("%s: %zu keys, key length %u\n", out_path.c_str(), keys.entries.size(),
              unsigned(keys.key_length));
  return kDone;
}

// Prints what could be read, also of a damaged file, and says on standard
// error why not to trust it; exit 1 then.
int Show(const std::string& path) {
  const SystemFileReading reading = InspectSystemFile(path);
  for (const std::string& problem : reading.problems)
    std::fprintf(stderr, "sydict: %s\n", problem.c_str());
  if (!reading.opened) return kFailed;
  for (const std::string& warning : reading.warnings)
    std::fprintf(stderr, "sydict: warning: %s\n", warning.c_str());
  const SystemFileKeys& keys = reading.keys;
  SystemDefinition system = DecodeKeys(keys.entries, keys.key_length, keys.duplicate_flag);
  const std::string text =
      WriteDefinition(system, "System file " + path + ", as sydict show prints it");
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "sydict: writing the definition: %s\n", std::strerror(errno));
    return kFailed;
  }
  if (reading.problems.empty()) return kDone;
  std::fprintf(stderr,
               "sydict: %s is damaged; the definition printed holds the %zu key(s) that could "
               "be read (ixcheck %s lists the damage)\n",
               path.c_str(), keys.entries.size(), path.c_str());
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  bool only_words = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!only_words && arg == "--") {
      only_words = true;
    } else if (!only_words && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return kDone;
    } else if (!only_words && arg == "--version") {
      korvan::platform::PrintVersion("sydict");
      return kDone;
    } else if (!only_words && arg.size() > 1 && arg[0] == '-') {
      return Misuse("unknown option " + arg);
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) return Misuse("no command given");
  const std::string& command = words[0];
  if (command == "build") {
    if (words.size() != 3) return Misuse("build takes a definition and a system file");
    return Build(words[1], words[2]);
  }
  if (command == "show") {
    if (words.size() != 2) return Misuse("show takes one system file");
    return Show(words[1]);
  }
  return Misuse("unknown command " + command);
}
