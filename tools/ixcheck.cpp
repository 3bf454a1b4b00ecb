// ixcheck: checks one index file and reports every problem it finds, crash
// leftovers apart from damage; with --repair it removes the leftovers of a
// file and puts back the keys that damage cut off from its tree (any other
// damage refused), with --compact it rebuilds a file without damage densely
// through the engine. Exit 0 when sound (or repaired, or compacted), 1 when
// problems were found (or damage stopped a repair or compaction), 2 when the
// file cannot be read as an index file or the command line is wrong, 3 when
// a repair or compaction could not write its result (the file is as it was),
// 4 when the file is in use (a program has it open, so it is not repaired or
// compacted; or a request held its header lock past the wait), 5 when a
// repair put lost keys back.
// FILE is a DOS-style name, resolved as the engine resolves it.
//
// The file is read under its header lock, as a request of the engine reads
// it, so a check beside running programs sees no request halfway done.
// Repair and compaction hold the file for their whole read, check, write
// and rename, so that no program has it open or opens it meanwhile.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "index/check.h"
#include "index/compact.h"
#include "index/recover.h"
#include "platform/dos_path.h"
#include "platform/result.h"
#include "platform/version.h"
#include "tools/share_test.h"

namespace {

namespace check = korvan::index::check;
namespace platform = korvan::platform;

constexpr int kSound = 0;
constexpr int kProblems = 1;
constexpr int kUnusable = 2;
constexpr int kNotWritten = 3;
constexpr int kInUse = 4;
constexpr int kRecovered = 5;

const char kUsage[] =
    "Usage: ixcheck [--dump] [--repair | --compact] FILE\n"
    "       ixcheck --share-test DIR [--timeout S]\n"
    "Checks the index file FILE: its header, tree and free chain. Problems\n"
    "are listed as crash leftovers (\"leftover: ...\") or damage\n"
    "(\"damage: ...\").\n"
    "  --dump     also list the keys in order: record, key in hex, key as "
    "text\n"
    "  --repair   remove the leftovers, put back keys that damage cut off\n"
    "             from the tree, and write FILE back; refused (FILE left as\n"
    "             it is) when there is other damage\n"
    "  --compact  rebuild FILE with the same keys and records in ascending\n"
    "             order (least height, fewer nodes) and replace it; refused\n"
    "             when there is damage\n"
    "  --share-test DIR  run at the same time on two or more machines on one\n"
    "             shared directory DIR: tells whether index files can be\n"
    "             shared there in multi-user mode (the runs meet through files\n"
    "             in DIR, removed at the end; then header locks must exclude\n"
    "             between them, what one writes under the lock the others must\n"
    "             read after taking it, and sizes must agree)\n"
    "  --timeout S  how long --share-test waits for a partner (default 60)\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n"
    "--repair and --compact refuse while a program (kelm, ixsh) has FILE open,\n"
    "and no program opens it until they are done.\n"
    "FILE may be a DOS-style name (CUSTOMER.KYS, C:\\DATA\\ORDER.KYS), found as\n"
    "kelm and ixsh find it.\n"
    "Exit status: 0 sound (or repaired, or compacted), 1 problems found\n"
    "(with --repair or --compact: damage, FILE not changed), 2 not readable\n"
    "as an index file or wrong command line, 3 the repaired or compacted file\n"
    "could not be written (FILE not changed), 4 FILE is in use: open in a\n"
    "program (--repair, --compact), or its header lock held by a request for\n"
    "2 s (FILE not checked, not changed), 5 repaired with lost keys put back\n"
    "(listed as \"recovered\").\n"
    "With --share-test: 0 sharing is safe, 1 not safe (the lines \"not safe: \"\n"
    "say what failed), 2 no partner came within S seconds.\n";

struct Options {
  bool dump = false;
  bool repair = false;
  bool compact = false;
  bool help = false;
  bool version = false;
  std::string share_dir;  // --share-test
  int timeout_seconds = 60;
  std::string name;  // as given
  std::string path;  // what it resolves to
};

// Parses the command line; the failure says what is wrong with it.
korvan::platform::Status ParseArgs(int argc, char** argv, Options& options) {
  using korvan::platform::Failure;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!only_files && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        only_files = true;
      } else if (std::strcmp(arg, "--dump") == 0) {
        options.dump = true;
      } else if (std::strcmp(arg, "--repair") == 0) {
        options.repair = true;
      } else if (std::strcmp(arg, "--compact") == 0) {
        options.compact = true;
      } else if (std::strcmp(arg, "--share-test") == 0 || std::strcmp(arg, "--timeout") == 0) {
        if (i + 1 >= argc) return Failure{std::string(arg) + " needs a value"};
        const char* value = argv[++i];
        if (arg[2] == 's') {
          options.share_dir = value;
        } else {
          char* end = nullptr;
          const long seconds = std::strtol(value, &end, 10);
          if (*value == '\0' || *end != '\0' || seconds < 1 || seconds > 86400)
            return Failure{std::string("--timeout ") + value + ": not a number of seconds from 1 to 86400"};
          options.timeout_seconds = int(seconds);
        }
      } else if (std::strcmp(arg, "--help") == 0 ||
                 std::strcmp(arg, "-h") == 0) {
        options.help = true;
      } else if (std::strcmp(arg, "--version") == 0) {
        options.version = true;
      } else {
        return Failure{std::string("unknown option ") + arg};
      }
      continue;
    }
    if (!options.name.empty()) return Failure{"more than one file given"};
    options.name = arg;
  }
  if (options.repair && options.compact) return Failure{"--repair and --compact do not go together"};
  if (!options.share_dir.empty()) {
    if (!options.name.empty() || options.dump || options.repair || options.compact)
      return Failure{"--share-test takes a directory and no file or other option"};
    return {};
  }
  if (!options.help && !options.version && options.name.empty()) return Failure{"no file given"};
  return {};
}

void PrintKey(const check::KeyEntry& entry) {
  std::printf("%u %s %s\n", unsigned(entry.record), check::KeyHex(entry.key).c_str(),
              check::KeyPrintable(entry.key).c_str());
}

using check::Plural;

// The file is written back whole, so none of it may have been left unread.
bool WholeFileRead(const Options& options, const std::vector<uint8_t>& bytes,
                   const char* not_done) {
  struct stat st;
  if (::stat(options.path.c_str(), &st) == 0 && uintmax_t(st.st_size) > bytes.size()) {
    std::fprintf(stderr,
                 "ixcheck: %s: longer than an index file can be; not %s\n",
                 options.name.c_str(), not_done);
    return false;
  }
  return true;
}

// Removes the leftovers of a checked file, puts back the keys that damage
// cut off from its tree, and writes it back; refuses any other damage.
int Repair(const Options& options, check::LockedIndexFile& file, std::vector<uint8_t>& bytes,
           const check::CheckResult& result) {
  const char* path = options.name.c_str();
  if (!result.repairable()) {
    const std::string salvage = check::LostKeysSummary(result);
    std::printf(
        "%s: not repaired: %s found; --repair removes only crash leftovers "
        "and puts back lost keys, and refuses to change a file with other "
        "damage%s\n",
        path,
        Plural(result.other_damage_count(), "damage problem", "damage problems")
            .c_str(),
        salvage.empty() ? ""
                        : ("; a salvage would recover " + salvage).c_str());
    return kProblems;
  }
  if (result.sound()) {
    std::printf("%s: nothing to repair\n", path);
    return kSound;
  }
  if (!WholeFileRead(options, bytes, "repaired")) return kUnusable;
  check::RepairResult repair = korvan::index::RepairAndRecover(bytes);
  if (!repair.ok) {
    std::printf("%s: not repaired: %s\n", path, repair.reason.c_str());
    return kProblems;
  }
  platform::Status written = file.Replace(bytes);
  if (!written.ok()) {
    std::fprintf(stderr, "ixcheck: %s: not repaired: %s\n", path,
                 written.message().c_str());
    return kNotWritten;
  }
  for (const std::string& action : repair.actions)
    std::printf("repaired: %s\n", action.c_str());
  for (const std::string& line : repair.recovered)
    std::printf("%s\n", line.c_str());
  std::printf(
      "%s: repaired; %s removed%s\n", path,
      Plural(result.leftover_count(), "leftover", "leftovers").c_str(),
      repair.recovered_keys == 0
          ? ""
          : (", " + Plural(repair.recovered_keys, "key", "keys") + " recovered")
                .c_str());
  return repair.recovered_keys == 0 ? kSound : kRecovered;
}

// Rebuilds a file without damage through the engine and writes it back.
// Leftovers do not come along: the new file holds what the engine reads.
int Compact(const Options& options, check::LockedIndexFile& file,
            const std::vector<uint8_t>& bytes, const check::CheckResult& result) {
  const char* path = options.name.c_str();
  if (result.damaged()) {
    std::printf(
        "%s: not compacted: %s found; --compact rebuilds only a file without "
        "damage\n",
        path,
        Plural(result.damage_count(), "damage problem", "damage problems")
            .c_str());
    return kProblems;
  }
  if (!WholeFileRead(options, bytes, "compacted")) return kUnusable;
  korvan::index::CompactResult c = korvan::index::CompactIndex(bytes);
  if (!c.ok) {
    std::printf("%s: not compacted: %s\n", path, c.reason.c_str());
    return kProblems;
  }
  platform::Status written = file.Replace(c.bytes, "compact");
  if (!written.ok()) {
    std::fprintf(stderr, "ixcheck: %s: not compacted: %s\n", path,
                 written.message().c_str());
    return kNotWritten;
  }
  std::printf("%s: compacted; %u keys, height %u -> %u, %u -> %u nodes\n",
              path, c.keys, c.height_before, c.height_after, c.nodes_before,
              c.nodes_after);
  return kSound;
}

// Failures of LockedIndexFile's Open or Read that say the file is in use
// (or cannot be known not to be), rather than unreadable.
bool InUse(const platform::Status& status) {
  return status.error() == EBUSY || status.error() == ETIMEDOUT || status.error() == ENOLCK;
}

int Run(const Options& options) {
  const bool replaces = options.repair || options.compact;
  platform::Result<check::LockedIndexFile> file = check::LockedIndexFile::Open(
      options.path, replaces ? check::FileUse::kReplace : check::FileUse::kCopy);
  std::vector<uint8_t> bytes;
  platform::Status read = file.ok() ? file->Read(bytes) : file.status();
  if (!read.ok() && InUse(read)) {
    std::fprintf(stderr, "ixcheck: %s: %s: %s\n", options.name.c_str(),
                 options.repair ? "not repaired" : options.compact ? "not compacted" : "not checked",
                 read.message().c_str());
    return kInUse;
  }
  check::CheckResult result;
  if (read.ok())
    result = check::CheckIndex(bytes, {.collect_keys = options.dump});
  else
    result.reason = read.message();
  if (!result.readable) {
    std::fprintf(stderr, "ixcheck: %s: %s\n", options.name.c_str(),
                 result.reason.c_str());
    return kUnusable;
  }
  if (options.dump)
    for (const check::KeyEntry& entry : result.keys) PrintKey(entry);
  for (const check::Problem& p : result.problems)
    std::printf("%s: %s\n", check::CategoryName(p.category), p.text.c_str());
  const std::string verdict =
      result.sound()
          ? "sound"
          : std::to_string(result.damage_count()) + " damage, " +
                Plural(result.leftover_count(), "leftover", "leftovers");
  const check::Counts& c = result.counts;
  std::printf("%s: %s; %u keys, %u nodes, %u free blocks, height %u\n",
              options.name.c_str(), verdict.c_str(), c.keys, c.nodes,
              c.free_blocks, c.height);
  if (options.repair) return Repair(options, *file, bytes, result);
  if (options.compact) return Compact(options, *file, bytes, result);
  return result.sound() ? kSound : kProblems;
}

}  // namespace

// The share test's exit status: 0 safe, 1 not safe, 2 no partner.
int ShareTest(const Options& options) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "unknown");
  korvan::index::PosixFileApi files;
  const korvan::tools::ShareTestResult result = korvan::tools::RunShareTest(
      {.dir = options.share_dir, .timeout_seconds = options.timeout_seconds, .host = host}, files,
      korvan::platform::DefaultFileSystem());
  for (const std::string& line : result.lines) std::printf("%s\n", line.c_str());
  switch (result.verdict) {
    case korvan::tools::ShareVerdict::kSafe: return kSound;
    case korvan::tools::ShareVerdict::kNotSafe: return kProblems;
    case korvan::tools::ShareVerdict::kNoPartner: break;
  }
  return kUnusable;
}

int main(int argc, char** argv) {
  Options options;
  if (korvan::platform::Status parsed = ParseArgs(argc, argv, options); !parsed.ok()) {
    std::fprintf(stderr, "ixcheck: %s\n%s", parsed.message().c_str(), kUsage);
    return kUnusable;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kSound;
  }
  if (options.version) {
    korvan::platform::PrintVersion("ixcheck");
    return kSound;
  }
  if (!options.share_dir.empty()) return ShareTest(options);
  korvan::platform::PathResult resolved = korvan::platform::ResolveDosPath(options.name);
  if (!resolved.ok()) {
    std::fprintf(stderr, "ixcheck: %s: %s\n", options.name.c_str(),
                 korvan::platform::PathErrorText(resolved.error));
    return kUnusable;
  }
  options.path = resolved.path;
  return Run(options);
}
