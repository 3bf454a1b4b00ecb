#include "applib/files/file_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "applib/client/record_locks.h"
#include "applib/shared_variables.h"
#include "platform/dos_directory.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"

namespace korvan::applib {
namespace {

DirectorySearch& Search() { return shared_variables.directory_search; }

std::string_view TextBeforeNul(const std::string& s) {
  return std::string_view(s).substr(0, s.find('\0'));
}

// Puts `text` NUL-ended at the start of `buffer`, grown to at least `size`.
void PutNulEnded(std::string& buffer, std::string_view text, size_t size) {
  buffer.resize(std::max({buffer.size(), size, text.size() + 1}), '\0');
  buffer.replace(0, text.size(), text);
  buffer[text.size()] = '\0';
}

void HandOutNext(std::string& buffer) {
  DirectorySearch& s = Search();
  if (s.next < s.names.size()) {
    PutNulEnded(buffer, s.names[s.next++], kSearchBufferSize);
  } else {
    PutNulEnded(buffer, "", kSearchBufferSize);
  }
}

void TakeFound(const std::string& buffer, std::string& name, int16_t& found) {
  if (buffer.empty() || buffer[0] == '\0') {
    found = 0;
    return;
  }
  found = 1;
  name = std::string(TextBeforeNul(buffer));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The existing entry `dos_name` stands for, or nothing (wildcards refused).
std::optional<std::string> ExistingEntry(const std::string& dos_name,
                                         platform::EntryInfo& info) {
  if (platform::HasDosWildcard(dos_name)) return std::nullopt;
  platform::PathResult resolved = platform::ResolveDosPath(dos_name, Files());
  if (!resolved.ok()) return std::nullopt;
  platform::Result<platform::EntryInfo> st = Files().Stat(resolved.path, /*follow_links=*/false);
  if (!st.ok()) return std::nullopt;
  info = *st;
  return resolved.path;
}

ShareMode ShareModeForLock(int16_t lock) {
  switch (lock) {
    case 0: return ShareMode::kCompatibility;
    case 1: return ShareMode::kDenyNone;
    case 2: return ShareMode::kDenyReadWrite;
    case 3: return ShareMode::kDenyWrite;
    default: return ShareMode::kDenyRead;
  }
}

// The current directory in DOS form, or nothing when it has none.
std::optional<std::string> CurrentDirectoryText() {
  platform::PathResult r = platform::CurrentDosDirectory(Files());
  if (!r.ok()) return std::nullopt;
  return r.path;
}

}  // namespace

void DIRFIRST(std::string& buffer) {
  DirectorySearch& s = Search();
  s = DirectorySearch{};
  std::string_view pattern = TextBeforeNul(buffer);
  if (!pattern.empty()) {
    platform::DosMatches matches = platform::FindDosFiles(pattern, Files());
    if (matches.ok()) s.names = std::move(matches.names);
  }
  HandOutNext(buffer);
}

void DIRNEXT(std::string& buffer) { HandOutNext(buffer); }

void SEARCH(std::string& name, int16_t& found) {
  std::string buffer;
  PutNulEnded(buffer, name, kSearchBufferSize);
  DIRFIRST(buffer);
  TakeFound(buffer, name, found);
}

void SEARCHNEXT(std::string& name, int16_t& found) {
  std::string buffer(kSearchBufferSize, '\0');
  DIRNEXT(buffer);
  TakeFound(buffer, name, found);
}

// DOS keeps a file with the read-only attribute from being deleted.
void DELFILE(const std::string& name, int16_t& ok) {
  ok = 0;
  platform::EntryInfo info;
  std::optional<std::string> path = ExistingEntry(name, info);
  if (!path || info.kind == platform::EntryKind::kDirectory || info.read_only) return;
  if (Files().Delete(*path).ok()) ok = 1;
}

void RENFILE(const std::string& old_name, const std::string& new_name, int16_t& ok) {
  ok = 0;
  platform::EntryInfo info;
  std::optional<std::string> from = ExistingEntry(old_name, info);
  if (!from || platform::HasDosWildcard(new_name)) return;
  platform::PathResult to = platform::ResolveDosPath(new_name, Files());
  if (!to.ok()) return;
  if (Files().Rename(*from, to.path).ok()) ok = 1;
}

void OPENFILE(const std::string& name, const int16_t& file, const std::string& mode,
              const int16_t& length, const std::string& share, const int16_t& lock,
              int16_t& failed) {
  const int16_t n = file, len = length, lk = lock;
  failed = 0;
  if (len == 0 && FindProgramFile(n) != nullptr) return;

  OpenRequest request;
  if (len != 0) {
    request.kind = FileKind::kRandom;
    request.record_length = len;
    request.access = FileAccess::kReadWrite;
  } else if (mode == "I") {
    request.kind = FileKind::kInput;
    request.access = FileAccess::kRead;
  } else if (mode == "O") {
    request.kind = FileKind::kOutput;
    request.access = FileAccess::kWrite;
  } else {
    request.kind = FileKind::kAppend;
    request.access = FileAccess::kReadWrite;
  }
  if (share == "Y") {
    request.with_sharing = true;
    request.mode = ShareModeForLock(lk);
  }
  failed = OpenProgramFile(n, name, request) == 0 ? 0 : 1;
}

void CLOSEFILE(const int16_t& file, const std::string& share) {
  const int16_t n = file;
  if (share == "Y") RECUNLOCKALL();
  (void)CloseProgramFile(n);
}

void CURDIR(int16_t& drive, std::string& buffer) {
  drive = int16_t(platform::kDosDrive - 'A' + 1);
  PutNulEnded(buffer, CurrentDirectoryText().value_or(""), kDirectoryBufferSize);
}

void FINDPATH(std::string& name) {
  // Without a DOS form of the current directory it is still searched, as
  // ".\", rather than mistaken for the root.
  std::optional<std::string> cwd = CurrentDirectoryText();
  std::string dir = cwd ? std::string(1, platform::kDosDrive) + ":\\" + *cwd : ".\\";
  const char* kvrun = std::getenv("KVRUN");
  std::string list = kvrun != nullptr ? kvrun : "";

  for (;;) {
    if (dir.empty() || !IsSeparator(dir.back())) dir += '\\';
    std::string probe = dir + name;
    int16_t found = 0;
    SEARCH(probe, found);
    if (found != 0) {
      name = dir;
      return;
    }
    if (list.empty()) {
      name.clear();
      return;
    }
    size_t semicolon = list.find(';');
    dir = list.substr(0, semicolon);
    list = semicolon == std::string::npos ? std::string() : list.substr(semicolon + 1);
  }
}

}  // namespace korvan::applib
