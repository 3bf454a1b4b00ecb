/*
 * Turns request lines into request blocks and blocks back into text. Parsing splits a line at
 * blanks, tabs and carriage returns; ApplyWord picks the field by the word's name and passes the
 * value to the integer, function or text parser. Formatting goes the other way, and its choice
 * between plain and hex text mirrors what ParseText decodes, so a formatted request can be read
 * back.
 */
#include "index/request_line.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace korvan::index {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes digits of either case, so 'c' and 'C' both give 12. The result -1 marks any other
// character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the text value of `name` into `out` (zero-padded to `size`).
bool ParseText(std::string_view name, std::string_view value, uint8_t* out, size_t size,
               std::string& error) {
  std::string bytes;
  // Without this prefix the value is taken byte for byte. A bare "hex:" is a valid empty text and
  // clears the field.
  if (value.substr(0, 4) == "hex:") {
    std::string_view digits = value.substr(4);
    if (digits.size() % 2 != 0) {
      error = std::string(name) + ": odd number of hex digits";
      return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
      int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
      if (hi < 0 || lo < 0) {
        error = std::string(name) + ": bad hex digit";
        return false;
      }
      // The high digit comes first: "41" gives 4 * 16 + 1 = 65, the letter A.
      bytes.push_back(char(hi * 16 + lo));
    }
  } else {
    bytes = value;
  }
  // The size is checked after decoding and before the field is touched. A text that fills the
  // field exactly is accepted and leaves no terminating zero.
  if (bytes.size() > size) {
    error = std::string(name) + ": text of " + std::to_string(bytes.size()) +
            " bytes, longer than the field's " + std::to_string(size) +
            (size == 1 ? " byte" : " bytes");
    return false;
  }
  // Clearing first removes the tail of a longer old text: "abc" over "MORGAN" must not leave
  // "abcGAN".
  std::memset(out, 0, size);
  std::memcpy(out, bytes.data(), bytes.size());
  return true;
}

bool ParseInteger(std::string_view name, std::string_view value, int16_t& out,
                  std::string& error) {
  long v = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, v);
  // from_chars stops at the first character it can't use, so the end test is what rejects "12x".
  // It accepts a minus sign but no plus sign.
  if (value.empty() || ec != std::errc() || ptr != end) {
    error = std::string(name) + ": not a decimal integer: " + std::string(value);
    return false;
  }
  // Signed and unsigned 16-bit spellings are both accepted. 65535 is stored as -1, the same 16
  // bits.
  if (v < -32768 || v > 65535) {
    error = std::string(name) + ": integer out of range (-32768 to 65535): " +
            std::string(value);
    return false;
  }
  out = int16_t(uint16_t(v));
  return true;
}

// The function code of `name`, a function's name in lower case with hyphens
// for blanks ("read-key-or-next"); 0 when it names none.
int16_t FunctionCode(std::string_view name) {
  // The loop relies on the function codes running without gaps from kCreate to kScanNext, because
  // FunctionName returns nullptr for other values and a std::string can't be built from that.
  for (uint16_t code = kCreate; code <= kScanNext; ++code) {
    std::string spelled = FunctionName(Function(code));
    std::replace(spelled.begin(), spelled.end(), ' ', '-');
    if (spelled == name) return int16_t(code);
  }
  return 0;
}

// fn's value: a decimal code, or a function's name.
bool ParseFunction(std::string_view value, int16_t& out, std::string& error) {
  // An empty value goes to the integer parser too, which reports it. A number is not compared with
  // the known codes, so fn=99 parses.
  if (value.empty() || value[0] == '-' || (value[0] >= '0' && value[0] <= '9'))
    return ParseInteger("fn", value, out, error);
  const int16_t code = FunctionCode(value);
  if (code == 0) {
    error = "fn: neither a decimal integer nor a function name (open, read-key, ...): " +
            std::string(value);
    return false;
  }
  out = code;
  return true;
}

bool ApplyWord(std::string_view word, RequestBlock& b, unsigned& given,
               std::string& error) {
  // Only the first '=' separates, so key=a=b sets the key to "a=b".
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) {
    error = "expected name=value: " + std::string(word);
    return false;
  }
  const std::string_view name = word.substr(0, eq), value = word.substr(eq + 1);
  struct Integer {
    const char* name;
    int16_t RequestBlock::*field;
    FieldBit bit;
  };
  if (name == "fn") {
    // The bit is set before the value is parsed; ParseRequestLine resets the bits if parsing
    // fails.
    given |= kGivenFunction;
    return ParseFunction(value, b.function, error);
  }
  static constexpr Integer kIntegers[] = {
      {"ch", &RequestBlock::channel, kGivenChannel},
      {"len", &RequestBlock::key_length, kGivenLength},
      {"rec", &RequestBlock::record_in, kGivenRecord},
  };
  for (const Integer& i : kIntegers) {
    if (name != i.name) continue;
    given |= i.bit;
    return ParseInteger(name, value, b.*i.field, error);
  }
  if (name == "file") {
    given |= kGivenFile;
    return ParseText(name, value, b.file_name, sizeof b.file_name, error);
  }
  if (name == "dup") {
    given |= kGivenDuplicate;
    return ParseText(name, value, &b.duplicate_flag, 1, error);
  }
  if (name == "key") {
    given |= kGivenKey;
    return ParseText(name, value, b.key_in, sizeof b.key_in, error);
  }
  error = "unknown name: " + std::string(name);
  return false;
}

void AppendHex(std::string& out, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 15];
  }
}

// A text value that parses back into the same `n` bytes.
void AppendText(std::string& out, const uint8_t* bytes, size_t n) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), n);
  // An empty text is written as "hex:". A text that itself starts with "hex:" must be encoded, or
  // reading it back would decode it.
  bool plain = n > 0 && text.substr(0, 4) != "hex:";
  // The range leaves out the blank, which would split the word in two. Going through uint8_t keeps
  // bytes from 0x80 up from comparing as negative.
  for (uint8_t b : std::string_view(text)) plain = plain && b >= 0x21 && b <= 0x7E;
  if (plain) {
    out += text;
  } else {
    out += "hex:";
    AppendHex(out, bytes, n);
  }
}

}  // namespace

ParsedLine ParseRequestLine(std::string_view line, RequestBlock& block) {
  ParsedLine result;
  size_t start = line.find_first_not_of(" \t\r");
  // A '#' starts a comment only as the first character after leading blanks; further on it is part
  // of a word.
  if (start == std::string_view::npos || line[start] == '#') return result;

  // Words are applied to a copy, so in "fn=1 bogus" the failing second word also discards the
  // first.
  RequestBlock updated = block;
  while (start != std::string_view::npos) {
    size_t end = line.find_first_of(" \t\r", start);
    std::string_view word = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (!ApplyWord(word, updated, result.given, result.error)) {
      result.kind = LineKind::kError;
      result.given = 0;
      return result;
    }
    start = end == std::string_view::npos ? end : line.find_first_not_of(" \t\r", end);
  }
  block = updated;
  result.kind = LineKind::kRequest;
  return result;
}

std::string FormatResult(const RequestBlock& b) {
  std::string out = "err=" + std::to_string(b.error) + " ch=" + std::to_string(b.channel) + " dup=";
  AppendText(out, &b.duplicate_flag, 1);
  out += " len=" + std::to_string(b.key_length) + " rec=" + std::to_string(b.record_out) +
         " key=hex:";
  // The length field is printed as it stands, but the bytes shown are held to the buffer: 200
  // shows 110 bytes, and zero or a negative length shows none.
  const int n = b.key_length <= 0 ? 0 : std::min<int>(b.key_length, kKeySize);
  AppendHex(out, b.key_out, size_t(n));
  return out;
}

std::string FormatRequest(const RequestBlock& b) {
  size_t name_length = 0;
  while (name_length < sizeof b.file_name && b.file_name[name_length] != 0) ++name_length;
  // The key is measured from its end because it may hold zero bytes inside: 61 00 62 keeps all
  // three. The trailing zeros cut here come back through ParseText's padding.
  size_t key_length = sizeof b.key_in;
  while (key_length > 0 && b.key_in[key_length - 1] == 0) --key_length;
  std::string out = "fn=" + std::to_string(b.function) + " file=";
  AppendText(out, b.file_name, name_length);
  out += " dup=";
  AppendText(out, &b.duplicate_flag, 1);
  out += " ch=" + std::to_string(b.channel) + " len=" + std::to_string(b.key_length) + " key=";
  AppendText(out, b.key_in, key_length);
  out += " rec=" + std::to_string(b.record_in);
  return out;
}

}  // namespace korvan::index
