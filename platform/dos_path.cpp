#include "platform/dos_path.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"

namespace korvan::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpperCase(a[i]) != AsciiUpperCase(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// The entry of `dir` ("" is the current directory) that `name` stands for:
// the exact spelling if present, else the lowest case variant.
std::optional<std::string> MatchEntry(FileSystem& fs, const std::string& dir,
                                      std::string_view name) {
  if (fs.Exists(Join(dir, name))) return std::string(name);
  std::vector<std::string> names;
  if (!fs.ListDirectory(dir.empty() ? "." : dir, &names)) return std::nullopt;
  std::optional<std::string> best;
  for (std::string& n : names)
    if (EqualIgnoringAsciiCase(n, name) && (!best || n < *best)) best = std::move(n);
  return best;
}

}  // namespace

bool HasDrivePrefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  char c = AsciiUpperCase(name[0]);
  return c >= 'A' && c <= 'Z';
}

PathResult ResolveDosPath(std::string_view dos_name, FileSystem& fs) {
  PathResult result;
  result.error = CheckDosName(dos_name);
  if (result.error != PathError::kNone) return result;

  std::string_view rest = dos_name;
  if (HasDrivePrefix(rest)) rest.remove_prefix(2);
  std::string& out = result.path;
  if (!rest.empty() && IsSeparator(rest.front())) out = "/";

  // Once a component is missing nothing below it can exist: stop matching.
  bool matching = true;
  size_t pos = 0;
  while (pos < rest.size()) {
    if (IsSeparator(rest[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view component = rest.substr(pos, end - pos);
    pos = end;

    std::string chosen(component);
    if (matching && component != "." && component != "..") {
      std::optional<std::string> match = MatchEntry(fs, out, component);
      if (match) {
        chosen = std::move(*match);
      } else {
        matching = false;
      }
    }
    out = Join(out, chosen);
  }

  if (out.empty()) {
    out = ".";
  } else if (IsSeparator(rest.back()) && out.back() != '/') {
    out += '/';
  }
  return result;
}

}  // namespace korvan::platform
