#include "platform/dos_pattern.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/dos_path.h"

namespace korvan::platform {
namespace {

constexpr size_t kNameWidth = 8;
constexpr size_t kExtensionWidth = 3;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDosNameCharacter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u <= ' ' || u == 0x7F) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool IsDosPart(std::string_view part, size_t min, size_t max) {
  return part.size() >= min && part.size() <= max &&
         std::all_of(part.begin(), part.end(), IsDosNameCharacter);
}

// Splits at the first "." into name and extension parts.
void SplitParts(std::string_view s, std::string_view& name, std::string_view& ext) {
  size_t dot = s.find('.');
  name = s.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
}

// True when entry name `entry` could live on a DOS disk.
bool IsDosName(std::string_view entry) {
  std::string_view name, ext;
  SplitParts(entry, name, ext);
  if (!IsDosPart(name, 1, kNameWidth)) return false;
  if (entry.find('.') == std::string_view::npos) return true;
  return IsDosPart(ext, 1, kExtensionWidth);
}

// Matches one part `width` positions wide, both sides filled with blanks.
// Pattern characters beyond the width can only be wildcards, which match
// the nothing that lies there.
bool MatchPart(std::string_view pattern, std::string_view part, size_t width) {
  std::string expanded(width, ' ');
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      if (i < width) std::fill(expanded.begin() + i, expanded.end(), '?');
      break;
    }
    if (i >= width) {
      if (pattern[i] != '?') return false;
      continue;
    }
    expanded[i] = pattern[i];
  }
  std::string padded(part);
  padded.resize(width, ' ');
  for (size_t i = 0; i < width; ++i)
    if (expanded[i] != '?' && AsciiUpperCase(expanded[i]) != AsciiUpperCase(padded[i]))
      return false;
  return true;
}

bool IsOrdinaryFile(FileSystem& fs, const std::string& path) {
  Result<EntryInfo> info = fs.Stat(path, /*follow_links=*/true);
  return info.ok() && info->kind == EntryKind::kRegular;
}

}  // namespace

bool HasDosWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (!HasDosWildcard(pattern)) return AsciiUpperCase(pattern) == AsciiUpperCase(name);
  if (!IsDosName(name)) return false;
  std::string_view pattern_name, pattern_ext, entry_name, entry_ext;
  SplitParts(pattern, pattern_name, pattern_ext);
  SplitParts(name, entry_name, entry_ext);
  return MatchPart(pattern_name, entry_name, kNameWidth) &&
         MatchPart(pattern_ext, entry_ext, kExtensionWidth);
}

DosMatches FindDosFiles(std::string_view dos_pattern, FileSystem& fs) {
  DosMatches result;
  result.error = CheckDosName(dos_pattern);
  if (result.error != PathError::kNone) return result;

  size_t start = HasDrivePrefix(dos_pattern) ? 2 : 0;
  size_t cut = start;
  for (size_t i = start; i < dos_pattern.size(); ++i)
    if (IsSeparator(dos_pattern[i])) cut = i + 1;
  std::string_view dir_part = dos_pattern.substr(0, cut);
  std::string_view last = dos_pattern.substr(cut);
  if (HasDosWildcard(dir_part)) {
    result.error = PathError::kNotFound;
    return result;
  }
  if (last.empty() || last == "." || last == "..") return result;

  std::string dir = ".";
  if (!dir_part.empty()) {
    PathResult resolved = ResolveDosPath(dir_part, fs);
    if (!resolved.ok()) {
      result.error = resolved.error;
      return result;
    }
    dir = std::move(resolved.path);
  }

  std::vector<std::string> entries;
  if (!fs.ListDirectory(dir, &entries)) {
    result.error = PathError::kNotFound;
    return result;
  }
  if (dir.back() != '/') dir += '/';
  for (std::string& entry : entries)
    if (MatchesDosPattern(last, entry) && IsOrdinaryFile(fs, dir + entry))
      result.names.push_back(std::move(entry));

  std::sort(result.names.begin(), result.names.end(),
            [](const std::string& a, const std::string& b) {
              std::string fa = AsciiUpperCase(a), fb = AsciiUpperCase(b);
              return fa != fb ? fa < fb : a < b;
            });
  return result;
}

}  // namespace korvan::platform
