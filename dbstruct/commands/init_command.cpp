/*
 * Lays out a working directory with copies of the default key table and settings files. RunInit
 * reads both defaults into memory, makes the directory if needed, checks both target names and
 * only then writes. This order lets the foreseeable failures come before the first file is placed.
 * DefaultsDirectory prefers the files installed beside the program and falls back to a directory
 * fixed at build time.
 */
#include "dbstruct/commands/init_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "applib/suite/settings.h"
#include "dbstruct/startup/key_table_file.h"
#include "platform/dos_path.h"
#include "platform/replacement_file.h"

#ifndef KORVAN_DEFAULTS_DIR
#error "KORVAN_DEFAULTS_DIR names the shipped defaults"
#endif

namespace korvan::dbstruct {
namespace {

// The order matters within RunInit: bytes and targets are filled in this order and matched by
// index.
const char* const kFiles[] = {kKeyTableFileName, applib::kSettingsFileName};

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // A read error also ends the loop over the bytes, so without this check a partial file would
  // pass as complete.
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool HoldsBoth(const std::string& dir) {
  for (const char* name : kFiles)
    if (access((dir + "/" + name).c_str(), R_OK) != 0) return false;
  return true;
}

// The directory of the running program.
std::optional<std::string> ProgramDirectory() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a full buffer may hold only part of it and
  // counts as failure.
  if (n <= 0 || size_t(n) >= path.size()) return std::nullopt;
  path.resize(size_t(n));
  // "/usr/bin/xstruc" gives "/usr/bin", from which the caller makes "/usr/bin/../share/korvan".
  return path.substr(0, path.find_last_of('/'));
}

}  // namespace

std::string DefaultsDirectory() {
  if (std::optional<std::string> bin = ProgramDirectory()) {
    const std::string installed = *bin + "/../share/korvan";
    if (HoldsBoth(installed)) return installed;
  }
  return KORVAN_DEFAULTS_DIR;
}

int RunInit(const std::string& directory, const std::string& defaults, std::FILE* out,
            std::FILE* err) {
  platform::FileSystem& fs = platform::DefaultFileSystem();
  std::vector<std::string> bytes;
  for (const char* name : kFiles) {
    std::optional<std::string> file = ReadFile(defaults + "/" + name);
    if (!file) {
      std::fprintf(err, "xstruc: %s/%s: cannot read the default file: %s\n", defaults.c_str(),
                   name, std::strerror(errno));
      return 1;
    }
    bytes.push_back(std::move(*file));
  }

  bool made = false;
  // Only the last part of the path is made; a missing parent is an error. A directory that exists
  // already is accepted.
  if (mkdir(directory.c_str(), 0777) == 0) {
    made = true;
  } else if (errno != EEXIST) {
    std::fprintf(err, "xstruc: %s: cannot make the directory: %s\n", directory.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // Both names checked before either is written: a file that is there
  // stays as it is, and so does the directory.
  std::vector<std::string> targets;
  for (const char* name : kFiles) {
    const std::string target = directory + "/" + name;
    platform::PathResult found = platform::ResolveDosPath(target, fs);
    if (found.ok() && fs.Exists(found.path)) {
      std::fprintf(err, "xstruc: %s exists already; nothing written\n", found.path.c_str());
      return 1;
    }
    targets.push_back(target);
  }
  if (made) std::fprintf(out, "made %s\n", directory.c_str());
  for (size_t i = 0; i < targets.size(); ++i) {
    platform::ReplacementFile file(fs, targets[i], platform::NumberedNames("xstruc"));
    platform::Status placed = file.Write(bytes[i]);
    if (placed.ok()) placed = file.Place();
    if (!placed.ok()) {
      // A file can still appear between the check above and this step, hence the separate text for
      // EEXIST.
      std::fprintf(err, "xstruc: %s: %s\n", targets[i].c_str(),
                   placed.error() == EEXIST ? "exists already; left as it is"
                                            : std::strerror(placed.error()));
      return 1;
    }
    std::fprintf(out, "wrote %s\n", targets[i].c_str());
  }
  (void)platform::SyncDirectoryOf(fs, targets.front());
  // A failed directory sync does not change the status, as both files are placed and reported by
  // now.
  return 0;
}

}  // namespace korvan::dbstruct
