#include "tools/sydict/cp437_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

namespace korvan::sydict {
namespace {

void AppendUtf8(char32_t u, std::string& out) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

void AppendEscape(uint8_t c, std::string& out) {
  char escape[7];
  std::snprintf(escape, sizeof escape, "\\u%04X", c == 0xFF ? 0xA0u : unsigned(c));
  out += escape;
}

// Decodes one character of valid UTF-8 at `i` and moves past it.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const uint8_t lead = uint8_t(s[i++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t u = more == 0 ? lead : lead & (0x3F >> more);
  for (; more > 0 && i < s.size(); --more) u = (u << 6) | (uint8_t(s[i++]) & 0x3F);
  return u;
}

}  // namespace

std::string TomlString(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    const uint8_t c = uint8_t(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else if (c < 0x20 || c == 0x7F || c == 0xFF) {
      AppendEscape(c, out);
    } else {
      AppendUtf8(platform::Cp437ToUnicode(c), out);
    }
  }
  return out + "\"";
}

platform::Result<std::string> Cp437FromUtf8(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t u = NextCodePoint(utf8, i);
    if (u < 0x20 || u == 0x7F) {
      out += char(u);
      continue;
    }
    std::optional<uint8_t> byte = platform::UnicodeToCp437(u);
    if (!byte) {
      char text[64];
      std::snprintf(text, sizeof text, "the character U+%04X is not in code page 437", unsigned(u));
      return platform::Failure{text};
    }
    out += char(*byte);
  }
  return out;
}

}  // namespace korvan::sydict
