#include "platform/key_decoder.h"

#include <optional>

#include "platform/cp437.h"

namespace korvan::platform {
namespace {

// Scan codes of one key with no modifier, Shift, Ctrl and Alt.
struct Codes {
  uint8_t plain, shift, ctrl, alt;
};

constexpr Codes kFunction[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};
constexpr Codes kHome = {0x47, 0x47, 0x77, 0x97};
constexpr Codes kUp = {0x48, 0x48, 0x8D, 0x98};
constexpr Codes kPageUp = {0x49, 0x49, 0x84, 0x99};
constexpr Codes kLeft = {0x4B, 0x4B, 0x73, 0x9B};
constexpr Codes kRight = {0x4D, 0x4D, 0x74, 0x9D};
constexpr Codes kEnd = {0x4F, 0x4F, 0x75, 0x9F};
constexpr Codes kDown = {0x50, 0x50, 0x91, 0xA0};
constexpr Codes kPageDown = {0x51, 0x51, 0x76, 0xA1};
constexpr Codes kInsert = {0x52, 0x52, 0x92, 0xA2};
constexpr Codes kDelete = {0x53, 0x53, 0x93, 0xA3};

// Modifier bits of xterm's parameter minus one.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

PcKey With(const Codes& c, int mods) {
  if (mods & (kAlt | kMeta)) return PcKey::Extended(c.alt);
  if (mods & kCtrl) return PcKey::Extended(c.ctrl);
  if (mods & kShift) return PcKey::Extended(c.shift);
  return PcKey::Extended(c.plain);
}

// The key of a final byte shared by CSI and SS3 ("\e[A", "\eOA", "\e[1;2P").
const Codes* LetterKey(char f) {
  switch (f) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'H': return &kHome;
    case 'F': return &kEnd;
    case 'P': return &kFunction[0];
    case 'Q': return &kFunction[1];
    case 'R': return &kFunction[2];
    case 'S': return &kFunction[3];
    default: return nullptr;
  }
}

// The key of "\e[N~" by its number N, with the Shift that numbers 25-34
// carry on the linux console and rxvt (Shift-F3 to Shift-F10).
const Codes* TildeKey(int n, int* mods) {
  switch (n) {
    case 1: case 7: return &kHome;
    case 2: return &kInsert;
    case 3: return &kDelete;
    case 4: case 8: return &kEnd;
    case 5: return &kPageUp;
    case 6: return &kPageDown;
    case 11: case 12: case 13: case 14: case 15: return &kFunction[n - 11];
    case 17: case 18: case 19: case 20: case 21: return &kFunction[n - 12];
    case 23: case 24: return &kFunction[n - 13];
    case 25: case 26: *mods |= kShift; return &kFunction[n - 23];
    case 28: case 29: *mods |= kShift; return &kFunction[n - 24];
    case 31: case 32: case 33: case 34: *mods |= kShift; return &kFunction[n - 25];
    default: return nullptr;
  }
}

// Numbers of a parameter string "1;5"; absent ones are 1. Empty when it
// holds a private marker ("<", "=", ">", "?") or more than two numbers.
std::optional<std::pair<int, int>> Parameters(std::string_view p) {
  int values[2] = {1, 1};
  int index = 0;
  int value = -1;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 9999) return std::nullopt;
    } else if (c == ';') {
      if (index == 1) return std::nullopt;
      if (value >= 0) values[index] = value;
      ++index;
      value = -1;
    } else {
      return std::nullopt;
    }
  }
  if (value >= 0) values[index] = value;
  return std::pair<int, int>(values[0], values[1]);
}

int Modifiers(int parameter) { return parameter >= 2 ? parameter - 1 : 0; }

// The key of a complete CSI sequence with parameters `p` and final `f`.
std::optional<PcKey> CsiKey(std::string_view p, char f) {
  auto params = Parameters(p);
  if (!params) return std::nullopt;
  int mods = Modifiers(params->second);
  if (f == 'Z') return PcKey::Extended(scan::kShiftTab);
  if (const Codes* c = LetterKey(f)) {
    // "\e[2P" is not a key; "\e[1;2P" and "\e[P" are.
    if (params->first != 1) return std::nullopt;
    return With(*c, mods);
  }
  if (f >= 'a' && f <= 'd') return With(*LetterKey('A' + (f - 'a')), kShift);  // rxvt
  switch (f) {
    case '~': break;
    case '^': mods |= kCtrl; break;
    case '$': mods |= kShift; break;
    case '@': mods |= kCtrl | kShift; break;
    default: return std::nullopt;
  }
  if (const Codes* c = TildeKey(params->first, &mods)) return With(*c, mods);
  return std::nullopt;
}

// The key of a complete SS3 sequence with modifier digits `d` and final `f`.
std::optional<PcKey> Ss3Key(std::string_view d, char f) {
  int mods = 0;
  if (!d.empty()) {
    auto params = Parameters(d);
    if (!params) return std::nullopt;
    mods = Modifiers(params->first);
  }
  if (const Codes* c = LetterKey(f)) return With(*c, mods);
  if (f >= 'a' && f <= 'd') return With(*LetterKey('A' + (f - 'a')), kCtrl);  // rxvt
  if (f == 'M') return PcKey::Char(13);                    // keypad Enter
  if (f == 'X') return PcKey::Char('=');
  if (f >= 'j' && f <= 'y') return PcKey::Char("*+,-./0123456789"[f - 'j']);
  return std::nullopt;
}

bool IsParameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F && c != '$'; }
bool IsFinal(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// What the bytes at the start of the input are: a key, or bytes that make no
// key, both `length` long; or too few to tell yet (never when the input is
// final).
struct Decoded {
  enum Kind { kKey, kSkip, kMore };
  Kind kind = kMore;
  PcKey key;
  size_t length = 0;
};

Decoded Key(PcKey key, size_t length) { return {Decoded::kKey, key, length}; }
Decoded Skip(size_t length) { return {Decoded::kSkip, PcKey(), length}; }
Decoded More() { return {}; }
Decoded KeyOrSkip(std::optional<PcKey> key, size_t length) {
  return key ? Key(*key, length) : Skip(length);
}
// An Esc that begins no sequence: the Esc key, and the bytes after it on
// their own.
Decoded EscKey() { return Key(PcKey::Char(27), 1); }
// Too few bytes for the sequence an Esc began: wait, or at the end take the
// Esc as the Esc key.
Decoded MoreOrEsc(bool final) { return final ? EscKey() : More(); }

// The added sequence `in` starts with: the longest complete one, unless a
// longer one may still come. Nothing when none can match.
std::optional<Decoded> DecodeAdded(const std::vector<std::pair<std::string, PcKey>>& added,
                                   std::string_view in, bool final) {
  Decoded best = Skip(0);
  bool longer_possible = false;
  for (const auto& [bytes, key] : added) {
    if (in.substr(0, bytes.size()) == bytes) {
      if (bytes.size() > best.length) best = Key(key, bytes.size());
    } else if (bytes.size() > in.size() && bytes.substr(0, in.size()) == in) {
      longer_possible = true;
    }
  }
  if (longer_possible && !final) return More();
  if (best.length > 0) return best;
  return std::nullopt;
}

// The linux console's F1 to F5, "\e[[A" to "\e[[E"; `in` starts with "\e[[".
Decoded DecodeLinuxFunctionKey(std::string_view in, bool final) {
  if (in.size() < 4) return MoreOrEsc(final);
  std::optional<PcKey> key;
  if (in[3] >= 'A' && in[3] <= 'E') key = PcKey::Extended(uint8_t(scan::kF1 + (in[3] - 'A')));
  return KeyOrSkip(key, 4);
}

// A CSI sequence: parameters, intermediates, a final byte; `in` starts with
// "\e[". A sequence with intermediates is no key.
Decoded DecodeCsi(std::string_view in, bool final) {
  if (in.size() < 3) return MoreOrEsc(final);
  if (in[2] == '[') return DecodeLinuxFunctionKey(in, final);
  size_t j = 2;
  while (j < in.size() && IsParameter(in[j])) ++j;
  const size_t params_end = j;
  while (j < in.size() && IsIntermediate(in[j])) ++j;
  if (j == in.size()) return MoreOrEsc(final);
  if (!IsFinal(in[j])) return EscKey();
  std::optional<PcKey> key;
  if (params_end == j) key = CsiKey(in.substr(2, params_end - 2), in[j]);
  return KeyOrSkip(key, j + 1);
}

// An SS3 sequence: modifier digits and a final byte; `in` starts with "\eO".
Decoded DecodeSs3(std::string_view in, bool final) {
  size_t j = 2;
  while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
  if (j == in.size()) return MoreOrEsc(final);
  if (!IsFinal(in[j]) || in[j] == '$') return EscKey();
  return KeyOrSkip(Ss3Key(in.substr(2, j - 2), in[j]), j + 1);
}

// `in` starts with Esc.
Decoded DecodeEscape(std::string_view in, bool final) {
  if (in.size() < 2) return MoreOrEsc(final);
  if (in[1] == '[') return DecodeCsi(in, final);
  if (in[1] == 'O') return DecodeSs3(in, final);
  return EscKey();
}

// A UTF-8 character, as its code page 437 byte; `in` starts with a byte of
// 80h or above. A broken or foreign character is skipped.
Decoded DecodeUtf8(std::string_view in, bool final) {
  const unsigned char b = in[0];
  size_t n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (n == 0) return Skip(1);
  char32_t u = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if (i >= in.size()) return final ? Skip(in.size()) : More();
    unsigned char c = in[i];
    if ((c & 0xC0) != 0x80) return Skip(i);
    u = (u << 6) | (c & 0x3F);
  }
  std::optional<uint8_t> byte = UnicodeToCp437(u);
  return byte ? Key(PcKey::Char(*byte), n) : Skip(n);
}

// The rules that need no configuration, for the bytes at the start of `in`.
Decoded DecodeBuiltIn(std::string_view in, bool final) {
  const unsigned char b = in[0];
  if (b == 0x1B) return DecodeEscape(in, final);
  if (b == 0x7F || b == 0x08) return Key(PcKey::Char(8), 1);
  if (b == 0x00) return Key(PcKey::Extended(scan::kCtrl2), 1);
  if (b < 0x80) return Key(PcKey::Char(b), 1);
  return DecodeUtf8(in, final);
}

}  // namespace

void KeyDecoder::AddSequence(std::string bytes, PcKey key) {
  if (bytes.empty()) return;
  for (auto& entry : added_) {
    if (entry.first == bytes) {
      entry.second = key;
      return;
    }
  }
  added_.emplace_back(std::move(bytes), key);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<PcKey>* out) {
  buffer_.append(bytes);
  Drain(false, out);
}

void KeyDecoder::Flush(std::vector<PcKey>* out) { Drain(true, out); }

void KeyDecoder::Drain(bool final, std::vector<PcKey>* out) {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const std::optional<Decoded> added = DecodeAdded(added_, rest, final);
    const Decoded decoded = added ? *added : DecodeBuiltIn(rest, final);
    if (decoded.kind == Decoded::kMore) break;
    if (decoded.kind == Decoded::kKey) out->push_back(decoded.key);
    rest.remove_prefix(decoded.length);
  }
  buffer_.erase(0, buffer_.size() - rest.size());
}

}  // namespace korvan::platform
