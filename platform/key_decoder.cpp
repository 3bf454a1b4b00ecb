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
    PcKey key;
    size_t length = 0;
    Step step = Decode(rest, final, &key, &length);
    if (step == Step::kMore) break;
    if (step == Step::kKey) out->push_back(key);
    rest.remove_prefix(length);
  }
  buffer_.erase(0, buffer_.size() - rest.size());
}

KeyDecoder::Step KeyDecoder::Decode(std::string_view in, bool final, PcKey* key,
                                    size_t* length) const {
  // Added sequences: the longest complete one wins unless a longer one may
  // still come.
  size_t best = 0;
  bool longer_possible = false;
  for (const auto& [bytes, k] : added_) {
    if (in.substr(0, bytes.size()) == bytes) {
      if (bytes.size() > best) {
        best = bytes.size();
        *key = k;
      }
    } else if (bytes.size() > in.size() && bytes.substr(0, in.size()) == in) {
      longer_possible = true;
    }
  }
  if (longer_possible && !final) return Step::kMore;
  if (best > 0) {
    *length = best;
    return Step::kKey;
  }

  const unsigned char b = in[0];
  *length = 1;
  // Too few bytes: wait, or at the end take the Esc as the Esc key.
  auto more_or_esc = [&] {
    if (!final) return Step::kMore;
    *key = PcKey::Char(27);
    *length = 1;
    return Step::kKey;
  };
  auto esc_alone = [&] {
    *key = PcKey::Char(27);
    *length = 1;
    return Step::kKey;
  };
  auto result = [&](std::optional<PcKey> k, size_t n) {
    *length = n;
    if (!k) return Step::kSkip;
    *key = *k;
    return Step::kKey;
  };

  if (b == 0x1B) {
    if (in.size() < 2) return more_or_esc();
    if (in[1] == '[') {
      if (in.size() < 3) return more_or_esc();
      if (in[2] == '[') {  // linux console F1-F5
        if (in.size() < 4) return more_or_esc();
        std::optional<PcKey> k;
        if (in[3] >= 'A' && in[3] <= 'E') k = PcKey::Extended(uint8_t(scan::kF1 + (in[3] - 'A')));
        return result(k, 4);
      }
      size_t j = 2;
      while (j < in.size() && IsParameter(in[j])) ++j;
      size_t params_end = j;
      while (j < in.size() && IsIntermediate(in[j])) ++j;
      if (j == in.size()) return more_or_esc();
      if (!IsFinal(in[j])) return esc_alone();
      std::optional<PcKey> k;
      if (params_end == j) k = CsiKey(in.substr(2, params_end - 2), in[j]);
      return result(k, j + 1);
    }
    if (in[1] == 'O') {
      size_t j = 2;
      while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
      if (j == in.size()) return more_or_esc();
      if (!IsFinal(in[j]) || in[j] == '$') return esc_alone();
      return result(Ss3Key(in.substr(2, j - 2), in[j]), j + 1);
    }
    return esc_alone();
  }
  if (b == 0x7F || b == 0x08) return result(PcKey::Char(8), 1);
  if (b == 0x00) return result(PcKey::Extended(scan::kCtrl2), 1);
  if (b < 0x80) return result(PcKey::Char(b), 1);

  // UTF-8: a lead byte and its continuation bytes.
  size_t n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (n == 0) return result(std::nullopt, 1);
  char32_t u = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if (i >= in.size()) return final ? result(std::nullopt, in.size()) : Step::kMore;
    unsigned char c = in[i];
    if ((c & 0xC0) != 0x80) return result(std::nullopt, i);
    u = (u << 6) | (c & 0x3F);
  }
  std::optional<uint8_t> byte = UnicodeToCp437(u);
  return result(byte ? std::optional<PcKey>(PcKey::Char(*byte)) : std::nullopt, n);
}

}  // namespace korvan::platform
