#include "platform/program_lookup.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/child_process.h"
#include "platform/dos_path.h"

namespace korvan::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsComOrExe(std::string_view ext) {
  if (ext.size() != 3) return false;
  const std::string up = AsciiUpperCase(ext);
  return up == "COM" || up == "EXE";
}

// The names tried for `name`, in order.
std::vector<std::string> Candidates(std::string_view name) {
  size_t start = HasDrivePrefix(name) ? 2 : 0;
  size_t last_sep = name.find_last_of("\\/");
  if (last_sep != std::string_view::npos && last_sep >= start) start = last_sep + 1;
  std::string_view last = name.substr(start);

  std::string given(name);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return {given, given + ".COM", given + ".EXE"};
  std::string_view ext = last.substr(dot + 1);
  if (IsComOrExe(ext)) return {given, given.substr(0, given.size() - ext.size() - 1)};
  return {given};
}

// Splits a search list on ":" and ";", keeping the colon of an entry that
// opens with a drive prefix followed by a separator ("C:\BIN").
std::vector<std::string_view> SplitSearchList(std::string_view list) {
  std::vector<std::string_view> entries;
  size_t pos = 0;
  while (pos <= list.size()) {
    std::string_view rest = list.substr(pos);
    size_t scan = 0;
    if (HasDrivePrefix(rest) && rest.size() > 2 && IsSeparator(rest[2])) scan = 2;
    size_t end = rest.find_first_of(":;", scan);
    std::string_view entry = rest.substr(0, end);
    if (!entry.empty()) entries.push_back(entry);
    if (end == std::string_view::npos) break;
    pos += end + 1;
  }
  return entries;
}

// The first candidate below `dir` ("" for as given) that is an executable;
// `*unusable` is set when a candidate exists but is not one.
bool TryCandidates(const std::vector<std::string>& candidates, std::string_view dir,
                   FileSystem& fs, std::string* found, bool* unusable) {
  for (const std::string& candidate : candidates) {
    std::string dos_name(dir);
    if (!dos_name.empty() && !IsSeparator(dos_name.back())) dos_name += '/';
    dos_name += candidate;
    PathResult resolved = ResolveDosPath(dos_name, fs);
    if (!resolved.ok()) continue;
    if (fs.IsExecutableFile(resolved.path)) {
      *found = std::move(resolved.path);
      return true;
    }
    if (fs.Exists(resolved.path)) *unusable = true;
  }
  return false;
}

}  // namespace

PathResult FindProgram(std::string_view dos_name, std::string_view search_list,
                       FileSystem& fs) {
  PathResult result;
  result.error = CheckDosName(dos_name);
  if (result.error != PathError::kNone) return result;

  std::vector<std::string> candidates = Candidates(dos_name);
  bool unusable = false;
  bool found = TryCandidates(candidates, "", fs, &result.path, &unusable);
  bool searchable = !IsSeparator(dos_name.front()) && !HasDrivePrefix(dos_name);
  if (!found && searchable) {
    for (std::string_view dir : SplitSearchList(search_list)) {
      if (TryCandidates(candidates, dir, fs, &result.path, &unusable)) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    result.path.clear();
    result.error = unusable ? PathError::kNotExecutable : PathError::kNotFound;
    return result;
  }
  // exec-family calls search PATH for a name without "/"; keep it local.
  if (result.path.find('/') == std::string::npos) result.path.insert(0, "./");
  return result;
}

PathResult FindProgram(std::string_view dos_name) {
  const char* path = std::getenv("PATH");
  return FindProgram(dos_name, path != nullptr ? path : "");
}

int LookupFailureStatus(PathError error) {
  return error == PathError::kNotExecutable ? kExitCannotRun : kExitNotFound;
}

}  // namespace korvan::platform
