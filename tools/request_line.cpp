#include "tools/request_line.h"

#include <charconv>
#include <cstring>

namespace korvan::tools {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a text value into `out` (zero-padded to `size`).
bool ParseText(std::string_view value, uint8_t* out, size_t size, std::string& error) {
  std::string bytes;
  if (value.substr(0, 4) == "hex:") {
    std::string_view digits = value.substr(4);
    if (digits.size() % 2 != 0) {
      error = "odd number of hex digits";
      return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
      int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
      if (hi < 0 || lo < 0) {
        error = "bad hex digit";
        return false;
      }
      bytes.push_back(char(hi * 16 + lo));
    }
  } else {
    bytes = value;
  }
  if (bytes.size() > size) {
    error = "text longer than " + std::to_string(size) + " bytes";
    return false;
  }
  std::memset(out, 0, size);
  std::memcpy(out, bytes.data(), bytes.size());
  return true;
}

bool ParseInteger(std::string_view value, int16_t& out, std::string& error) {
  long v = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, v);
  if (value.empty() || ec != std::errc() || ptr != end) {
    error = "not a decimal integer: " + std::string(value);
    return false;
  }
  if (v < -32768 || v > 65535) {
    error = "integer out of range: " + std::string(value);
    return false;
  }
  out = int16_t(uint16_t(v));
  return true;
}

bool ApplyWord(std::string_view word, index::RequestBlock& b, std::string& error) {
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) {
    error = "expected name=value: " + std::string(word);
    return false;
  }
  const std::string_view name = word.substr(0, eq), value = word.substr(eq + 1);
  if (name == "fn") return ParseInteger(value, b.function, error);
  if (name == "ch") return ParseInteger(value, b.channel, error);
  if (name == "len") return ParseInteger(value, b.key_length, error);
  if (name == "rec") return ParseInteger(value, b.record_in, error);
  if (name == "file") return ParseText(value, b.file_name, sizeof b.file_name, error);
  if (name == "dup") return ParseText(value, &b.duplicate_flag, 1, error);
  if (name == "key") return ParseText(value, b.key_in, sizeof b.key_in, error);
  error = "unknown name: " + std::string(name);
  return false;
}

}  // namespace

ParsedLine ParseRequestLine(std::string_view line, index::RequestBlock& block) {
  ParsedLine result;
  size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos || line[start] == '#') return result;

  index::RequestBlock updated = block;
  while (start != std::string_view::npos) {
    size_t end = line.find_first_of(" \t\r", start);
    std::string_view word = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (!ApplyWord(word, updated, result.error)) {
      result.kind = LineKind::kError;
      return result;
    }
    start = end == std::string_view::npos ? end : line.find_first_not_of(" \t\r", end);
  }
  block = updated;
  result.kind = LineKind::kRequest;
  return result;
}

std::string FormatResult(const index::RequestBlock& b) {
  std::string out = "err=" + std::to_string(b.error) + " ch=" + std::to_string(b.channel) + " dup=";
  const uint8_t d = b.duplicate_flag;
  if (d >= 0x21 && d <= 0x7E) {
    out += char(d);
  } else {
    out += "hex:";
    out += kHexDigits[d >> 4];
    out += kHexDigits[d & 15];
  }
  out += " len=" + std::to_string(b.key_length) + " rec=" + std::to_string(b.record_out) +
         " key=hex:";
  const int n = b.key_length <= 0 ? 0 : std::min<int>(b.key_length, index::kKeySize);
  for (int i = 0; i < n; ++i) {
    out += kHexDigits[b.key_out[i] >> 4];
    out += kHexDigits[b.key_out[i] & 15];
  }
  return out;
}

}  // namespace korvan::tools
