#include "platform/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

PcKey X(uint8_t scan) { return PcKey::Extended(scan); }
PcKey C(uint8_t c) { return PcKey::Char(c); }

std::string Show(const std::vector<PcKey>& keys) {
  std::string s;
  char buf[16];
  for (const PcKey& k : keys) {
    if (k.extended()) {
      snprintf(buf, sizeof buf, "[00 %02X]", k.scan);
    } else {
      snprintf(buf, sizeof buf, "[%02X]", k.character);
    }
    s += buf;
  }
  return s;
}

std::string Escaped(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1B) s += "\\e";
    else if (c < 0x20 || c >= 0x7F) s += "\\x" + std::to_string(c);
    else s += static_cast<char>(c);
  }
  return s;
}

struct Case {
  const char* terminal;
  std::string bytes;
  std::vector<PcKey> keys;
};

// Feeds each case's bytes in one piece, then gives up waiting for more.
void ExpectDecoded(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<PcKey> keys;
    d.Feed(c.bytes, &keys);
    d.Flush(&keys);
    EXPECT_EQ(Show(keys), Show(c.keys)) << c.terminal << ": " << Escaped(c.bytes);
  }
}

TEST(KeyDecoderTest, KeysOfTerminalTypes) {
  ExpectDecoded({
      {"xterm", "\x1bOP", {X(0x3B)}},        {"xterm", "\x1bOQ", {X(0x3C)}},
      {"xterm", "\x1bOR", {X(0x3D)}},        {"xterm", "\x1bOS", {X(0x3E)}},
      {"xterm", "\x1b[15~", {X(0x3F)}},      {"xterm", "\x1b[17~", {X(0x40)}},
      {"xterm", "\x1b[18~", {X(0x41)}},      {"xterm", "\x1b[19~", {X(0x42)}},
      {"xterm", "\x1b[20~", {X(0x43)}},      {"xterm", "\x1b[21~", {X(0x44)}},
      {"xterm", "\x1b[23~", {X(0x85)}},      {"xterm", "\x1b[24~", {X(0x86)}},
      {"xterm", "\x1b[A", {X(0x48)}},        {"xterm", "\x1b[B", {X(0x50)}},
      {"xterm", "\x1b[C", {X(0x4D)}},        {"xterm", "\x1b[D", {X(0x4B)}},
      {"xterm", "\x1b[H", {X(0x47)}},        {"xterm", "\x1b[F", {X(0x4F)}},
      {"xterm", "\x1b[5~", {X(0x49)}},       {"xterm", "\x1b[6~", {X(0x51)}},
      {"xterm", "\x1b[2~", {X(0x52)}},       {"xterm", "\x1b[3~", {X(0x53)}},
      {"xterm keypad mode", "\x1bOA", {X(0x48)}}, {"xterm keypad mode", "\x1bOB", {X(0x50)}},
      {"xterm keypad mode", "\x1bOC", {X(0x4D)}}, {"xterm keypad mode", "\x1bOD", {X(0x4B)}},
      {"xterm keypad mode", "\x1bOH", {X(0x47)}}, {"xterm keypad mode", "\x1bOF", {X(0x4F)}},
      {"linux", "\x1b[[A", {X(0x3B)}},       {"linux", "\x1b[[B", {X(0x3C)}},
      {"linux", "\x1b[[C", {X(0x3D)}},       {"linux", "\x1b[[D", {X(0x3E)}},
      {"linux", "\x1b[[E", {X(0x3F)}},       {"linux", "\x1b[1~", {X(0x47)}},
      {"linux", "\x1b[4~", {X(0x4F)}},       {"linux", "\x1b[25~", {X(0x56)}},
      {"vt220", "\x1bOP", {X(0x3B)}},        {"vt220", "\x1b[1~", {X(0x47)}},
      {"vt220", "\x1b[4~", {X(0x4F)}},       {"vt220", "\x08", {C(8)}},
      {"vt100", "\x1bOA", {X(0x48)}},        {"vt100", "\x1bOS", {X(0x3E)}},
      {"vt100 keypad", "\x1bOp", {C('0')}},  {"vt100 keypad", "\x1bOy", {C('9')}},
      {"vt100 keypad", "\x1bOM", {C(13)}},   {"vt100 keypad", "\x1bOm", {C('-')}},
      {"rxvt", "\x1b[11~", {X(0x3B)}},       {"rxvt", "\x1b[14~", {X(0x3E)}},
      {"rxvt", "\x1b[7~", {X(0x47)}},        {"rxvt", "\x1b[8~", {X(0x4F)}},
      {"rxvt", "\x1b[28~", {X(0x58)}},       {"rxvt", "\x1b[a", {X(0x48)}},
      {"screen", "\x1b[1~", {X(0x47)}},      {"screen", "\x1b[4~", {X(0x4F)}},
  });
}

TEST(KeyDecoderTest, ModifiersSelectTheShiftCtrlAndAltScanCodes) {
  ExpectDecoded({
      {"xterm Shift-F1", "\x1b[1;2P", {X(0x54)}},   {"xterm Shift-F10", "\x1b[21;2~", {X(0x5D)}},
      {"xterm Ctrl-F5", "\x1b[15;5~", {X(0x62)}},   {"xterm Alt-F10", "\x1b[21;3~", {X(0x71)}},
      {"xterm Alt-F1", "\x1b[1;3P", {X(0x68)}},     {"xterm Ctrl-F12", "\x1b[24;5~", {X(0x8A)}},
      {"xterm Ctrl-Left", "\x1b[1;5D", {X(0x73)}},  {"xterm Ctrl-Right", "\x1b[1;5C", {X(0x74)}},
      {"xterm Ctrl-Home", "\x1b[1;5H", {X(0x77)}},  {"xterm Ctrl-End", "\x1b[1;5F", {X(0x75)}},
      {"xterm Ctrl-PgUp", "\x1b[5;5~", {X(0x84)}},  {"xterm Ctrl-PgDn", "\x1b[6;5~", {X(0x76)}},
      {"xterm Ctrl-Up", "\x1b[1;5A", {X(0x8D)}},    {"xterm Ctrl-Down", "\x1b[1;5B", {X(0x91)}},
      {"xterm Ctrl-Ins", "\x1b[2;5~", {X(0x92)}},   {"xterm Ctrl-Del", "\x1b[3;5~", {X(0x93)}},
      {"xterm Alt-Up", "\x1b[1;3A", {X(0x98)}},     {"xterm Alt-PgDn", "\x1b[6;3~", {X(0xA1)}},
      {"xterm Shift-Up", "\x1b[1;2A", {X(0x48)}},
      {"xterm Ctrl-Shift-Left", "\x1b[1;6D", {X(0x73)}},
      {"xterm Shift-Tab", "\x1b[Z", {X(0x0F)}},     {"old xterm Shift-F1", "\x1bO2P", {X(0x54)}},
      {"rxvt Ctrl-F1", "\x1b[11^", {X(0x5E)}},      {"rxvt Shift-Home", "\x1b[7$", {X(0x47)}},
      {"rxvt Ctrl-Home", "\x1b[7^", {X(0x77)}},     {"rxvt Ctrl-Up", "\x1bOa", {X(0x8D)}},
  });
}

TEST(KeyDecoderTest, OrdinaryBytes) {
  ExpectDecoded({
      {"text", "aZ9 ~", {C('a'), C('Z'), C('9'), C(' '), C('~')}},
      {"Enter", "\r", {C(13)}},
      {"Ctrl-Enter", "\n", {C(10)}},
      {"Tab", "\t", {C(9)}},
      {"Backspace as DEL", "\x7f", {C(8)}},
      {"Ctrl-A", "\x01", {C(1)}},
      {"Ctrl-@", std::string(1, '\0'), {X(0x03)}},
      {"two keys in one read", "\x1b[A\x1b[B", {X(0x48), X(0x50)}},
  });
}

TEST(KeyDecoderTest, Utf8CharactersBecomeTheirCodePageByte) {
  ExpectDecoded({
      {"e acute", "\xc3\xa9", {C(0x82)}},
      {"pound sign", "\xc2\xa3", {C(0x9C)}},
      {"full block", "\xe2\x96\x88", {C(0xDB)}},
      {"mixed", "a\xc3\xb1z", {C('a'), C(0xA4), C('z')}},
      {"euro sign has no byte", "\xe2\x82\xac", {}},
      {"emoji has no byte", "\xf0\x9f\x98\x80x", {C('x')}},
      {"stray continuation byte", "\x80q", {C('q')}},
      {"broken sequence", "\xc3q", {C('q')}},
  });
}

TEST(KeyDecoderTest, EscapeThatStartsNoSequenceIsTheEscKey) {
  ExpectDecoded({
      {"lone Esc", "\x1b", {C(27)}},
      {"Esc then a letter", "\x1bx", {C(27), C('x')}},
      {"Esc twice", "\x1b\x1b", {C(27), C(27)}},
      {"Esc then an arrow", "\x1b\x1b[A", {C(27), X(0x48)}},
      {"Esc [ then Enter", "\x1b[\r", {C(27), C('['), C(13)}},
      {"unfinished CSI", "\x1b[1;", {C(27), C('['), C('1'), C(';')}},
  });
}

TEST(KeyDecoderTest, SequencesOfNoPcKeyAreDropped) {
  ExpectDecoded({
      {"bracketed paste mark", "\x1b[200~a", {C('a')}},
      {"mouse report", "\x1b[<0;10;5Mb", {C('b')}},
      {"focus in", "\x1b[Ic", {C('c')}},
      {"unknown SS3", "\x1bOzd", {C('d')}},
      {"unknown linux key", "\x1b[[Ze", {C('e')}},
      {"intermediate byte", "\x1b[1 Af", {C('f')}},
  });
}

TEST(KeyDecoderTest, KeepsAPrefixUntilTheRestArrives) {
  KeyDecoder d;
  std::vector<PcKey> keys;
  for (const char* piece : {"\x1b", "[", "1", "5", "~"}) {
    EXPECT_TRUE(keys.empty()) << "before " << Escaped(piece);
    d.Feed(piece, &keys);
  }
  EXPECT_EQ(Show(keys), Show({X(0x3F)}));
  EXPECT_FALSE(d.pending());

  keys.clear();
  d.Feed("\xe2\x94", &keys);
  EXPECT_TRUE(d.pending());
  d.Feed("\x8c", &keys);
  EXPECT_EQ(Show(keys), Show({C(0xDA)}));

  keys.clear();
  d.Feed("\x1b", &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.pending());
  d.Flush(&keys);
  EXPECT_EQ(Show(keys), Show({C(27)}));
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoderTest, AddedSequencesComeFirst) {
  KeyDecoder d;
  d.AddSequence("\x7f", X(0x53));        // a terminal whose Delete sends DEL
  d.AddSequence("\x1b" "x", X(0x2D));    // Alt-X as Esc + x
  d.AddSequence("\x1b[11~", X(0x85));    // renumbered function key
  std::vector<PcKey> keys;
  d.Feed("\x7f" "\x1bx" "\x1b[11~" "\x08", &keys);
  EXPECT_EQ(Show(keys), Show({X(0x53), X(0x2D), X(0x85), C(8)}));

  keys.clear();
  d.Feed("\x1b", &keys);
  d.Flush(&keys);
  EXPECT_EQ(Show(keys), Show({C(27)}));
}

}  // namespace
}  // namespace korvan::platform
