// The shipped "TABLE.KYS" and "KORVAN.CFG" read back to the intended keys,
// and every key does what a user expects in each place that compares it:
// the field editor (an extended key reduced to its scan code), the suite
// menu (the whole key for select and escape, the last character for the
// rest), the pick lists (the whole key, or an extended key's scan code for
// up and down) and GETKEY's hot keys (an extended key's scan code).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbstruct/startup/key_table_file.h"
#include "dbstruct/startup/settings.h"
#include "platform/ascii_case.h"

namespace korvan::dbstruct {
namespace {

using namespace std::string_literals;
namespace k = key_entry;

std::string FileBytes(const char* name) {
  std::ifstream in(std::string(KORVAN_DEFAULTS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Ext(char scan) { return std::string{'\0', scan}; }

// Keys as the keyboard reader delivers them.
const std::string kEnter = "\r", kEsc = "\x1B", kBackspace = "\x08";
const std::string kUp = Ext('H'), kDown = Ext('P'), kLeft = Ext('K'), kRight = Ext('M');
const std::string kHome = Ext('G'), kEnd = Ext('O'), kPgUp = Ext('I'), kPgDn = Ext('Q');
const std::string kIns = Ext('R'), kDel = Ext('S'), kF2 = Ext('<'), kF3 = Ext('=');
const std::string kCtrlEnd = Ext('u'), kCtrlRight = Ext('t');
const std::string kCtrlF9 = Ext('f'), kCtrlF10 = Ext('g');
const std::string kCtrlU = "\x15", kCtrlK = "\x0B", kCtrlD = "\x04", kCtrlF = "\x06",
                  kCtrlB = "\x02";

const std::string kPrintable = [] {
  std::string s;
  for (int c = 0x20; c < 0x7F; ++c) s += char(c);
  return s;
}();
const std::string kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~";

KeyTable Expected() {
  KeyTable t;
  t.header_texts = {"KORVAN KEY TABLE", "PC KEYBOARD", "LINUX TERMINAL", "E", "B"};
  t.pause_seconds = 3;
  const std::map<int, std::string> entries = {
      {k::kLeftDelimiter, "["}, {k::kRightDelimiter, "]"}, {k::kFillCharacter, "\xFA"},
      {k::kRestore, kCtrlU}, {k::kHome, "G"}, {k::kEnd, "O"}, {k::kInsertToggle, "R"},
      {k::kDeleteToEnd, "u"}, {k::kDeleteAtCursor, "S"}, {k::kDeleteBeforeCursor, kBackspace},
      {k::kEscape, kEsc}, {k::kRight, "M"}, {k::kLeft, "K"}, {k::kAccept, kEnter},
      {k::kPick, "<"}, {k::kUp, "H"}, {k::kDown, "P"},
      {k::kHomeAlt, kHome}, {k::kEndAlt, kEnd}, {k::kDeleteToEndAlt, kCtrlK},
      {k::kDeleteAtCursorAlt, kCtrlD}, {k::kPageUp, kPgUp}, {k::kRightAlt, kCtrlF},
      {k::kLeftAlt, kCtrlB}, {k::kPageDown, kPgDn}, {k::kKeepShownValue, "="},
      {k::kTenRight, "t"}, {k::kInterruptKey, "g"}, {k::kCommandKey, "f"},
      {k::kTextCharacters, kPrintable},
      {k::kDigitCharacters, "0123456789"},
      {k::kAlphanumericCharacters, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
      {k::kNumberCharacters, "0123456789.-"},
      {k::kNameCharacters, kNameCharacters},
      {k::kRefusedPastEnd, " !#$%&'()*+,-./0123456789:;=>?@ABCDEFHIJLMNPQRSTUVWXYZ[\\]^_`"
                           "abcdefghijklmnopqrstuvwxyz{|}~"},
      {k::kRemovePastEnd, kBackspace},
  };
  for (const auto& [e, key] : entries) t.entries[e] = key;
  return t;
}

KeyTable Defaults() {
  const KeyTableRead read = ReadKeyTable(FileBytes("TABLE.KYS"));
  EXPECT_TRUE(read.ok()) << read.error;
  return read.table;
}

TEST(DefaultKeyTable, ReadsBackToTheIntendedKeys) {
  const KeyTable got = Defaults();
  const KeyTable want = Expected();
  EXPECT_EQ(got.header_texts, want.header_texts);
  EXPECT_EQ(got.pause_seconds, want.pause_seconds);
  for (size_t e = 0; e < KeyTable::kEntryCount; ++e)
    EXPECT_EQ(got.entries[e], want.entries[e]) << "entry " << e;
}

// The roles of the field editor's command keys, in the order it tries them.
const std::vector<std::pair<std::string, std::vector<int>>> kEditorCommands = {
    {"accept", {k::kAccept, k::kDown}},
    {"end", {k::kEnd, k::kEndAlt}},
    {"delete", {k::kDeleteAtCursor, k::kDeleteAtCursorAlt}},
    {"backspace", {k::kDeleteBeforeCursor, k::kDeleteBeforeCursorAlt}},
    {"right", {k::kRight, k::kRightAlt}},
    {"left", {k::kLeft, k::kLeftAlt}},
    {"keep", {k::kKeepShownValue, k::kKeepShownValueAlt}},
    {"insert", {k::kInsertToggle, k::kInsertToggleAlt}},
    {"delete to end", {k::kDeleteToEnd, k::kDeleteToEndAlt}},
    {"home", {k::kHome, k::kHomeAlt}},
    {"ten right", {k::kTenRight, k::kTenRightAlt}},
    {"restore", {k::kRestore, k::kRestoreAlt}},
    {"escape", {k::kEscape, k::kUp}},
    {"pick", {k::kPick, k::kPickAlt}},
};

std::string EditorCommand(const KeyTable& t, const std::string& key) {
  const std::string seen = key.size() == 2 ? key.substr(1) : key;
  for (const auto& [name, entries] : kEditorCommands)
    for (int e : entries)
      if (t.entries[e] == seen) return name;
  return "beep";
}

// What the field editor does with a key when the cursor is past the
// maximum length.
std::string EditorCommandPastEnd(const KeyTable& t, const std::string& key) {
  const std::string seen = key.size() == 2 ? key.substr(1) : key;
  if (t.entries[k::kRefusedPastEnd].find(seen) != std::string::npos) return "beep";
  if (t.entries[k::kRemovePastEnd].find(seen) != std::string::npos) return "remove last";
  return EditorCommand(t, key);
}

std::string MenuAction(const KeyTable& t, const std::string& key) {
  if (key.size() == 1) {
    const std::string up = platform::AsciiUpperCase(key);
    for (char letter : "ABCDEFGHIJX"s)
      if (up[0] == letter) return "item "s + letter;
  }
  if (key == t.entries[k::kAccept]) return "carry out";
  if (key == t.entries[k::kEscape]) return "end session";
  const std::string last = key.substr(key.size() - 1);
  if (last == t.entries[k::kDown]) return "down";
  if (last == t.entries[k::kUp]) return "up";
  if (last == t.entries[k::kHome] || last == t.entries[k::kHomeAlt]) return "first";
  if (last == t.entries[k::kEnd] || last == t.entries[k::kEndAlt]) return "last";
  return "nothing";
}

std::string PickListAction(const KeyTable& t, const std::string& key) {
  const bool extended = key.size() == 2;
  if (key == t.entries[k::kEscape]) return "abandon";
  if (key == t.entries[k::kAccept]) return "choose";
  if (extended && key.substr(1) == t.entries[k::kUp]) return "up";
  if (extended && key.substr(1) == t.entries[k::kDown]) return "down";
  if (key == t.entries[k::kHome] || key == t.entries[k::kHomeAlt]) return "first in window";
  if (key == t.entries[k::kEnd] || key == t.entries[k::kEndAlt]) return "last in window";
  if (key == t.entries[k::kPageUp]) return "window up";
  if (key == t.entries[k::kPageDown]) return "window down";
  return "nothing";
}

std::string HotKey(const KeyTable& t, const std::string& key) {
  if (key.size() != 2) return "";
  if (key.substr(1) == t.entries[k::kInterruptKey]) return "interrupt";
  if (key.substr(1) == t.entries[k::kCommandKey]) return "command processor";
  return "";
}

struct KeyUse {
  const char* name;
  std::string key;
  const char* editor;
  const char* past_end;
  const char* menu;
  const char* list;
};

TEST(DefaultKeyTable, EveryKeyDoesWhatAUserExpects) {
  const KeyTable t = Defaults();
  for (const KeyUse& u : std::vector<KeyUse>{
           {"Enter", kEnter, "accept", "accept", "carry out", "choose"},
           {"Esc", kEsc, "escape", "escape", "end session", "abandon"},
           {"Up", kUp, "escape", "beep", "up", "up"},
           {"Down", kDown, "accept", "beep", "down", "down"},
           {"Left", kLeft, "left", "left", "nothing", "nothing"},
           {"Right", kRight, "right", "beep", "nothing", "nothing"},
           {"Home", kHome, "home", "home", "first", "first in window"},
           {"End", kEnd, "end", "end", "last", "last in window"},
           {"PgUp", kPgUp, "beep", "beep", "nothing", "window up"},
           {"PgDn", kPgDn, "beep", "beep", "nothing", "window down"},
           {"Ins", kIns, "insert", "beep", "nothing", "nothing"},
           {"Del", kDel, "delete", "beep", "nothing", "nothing"},
           {"Backspace", kBackspace, "backspace", "remove last", "nothing", "nothing"},
           {"F2", kF2, "pick", "pick", "nothing", "nothing"},
           {"F3", kF3, "keep", "beep", "nothing", "nothing"},
           {"Ctrl-End", kCtrlEnd, "delete to end", "beep", "nothing", "nothing"},
           {"Ctrl-Right", kCtrlRight, "ten right", "beep", "nothing", "nothing"},
           {"Ctrl-U", kCtrlU, "restore", "restore", "nothing", "nothing"},
           {"Ctrl-K", kCtrlK, "delete to end", "delete to end", "nothing", "nothing"},
           {"Ctrl-D", kCtrlD, "delete", "delete", "nothing", "nothing"},
           {"Ctrl-F", kCtrlF, "right", "right", "nothing", "nothing"},
           {"Ctrl-B", kCtrlB, "left", "left", "nothing", "nothing"},
           {"k", "k", "beep", "beep", "nothing", "nothing"},
           {"x", "x", "beep", "beep", "item X", "nothing"},
           {"i", "i", "beep", "beep", "item I", "nothing"},
       }) {
    SCOPED_TRACE(u.name);
    EXPECT_EQ(EditorCommand(t, u.key), u.editor);
    EXPECT_EQ(EditorCommandPastEnd(t, u.key), u.past_end);
    EXPECT_EQ(MenuAction(t, u.key), u.menu);
    EXPECT_EQ(PickListAction(t, u.key), u.list);
    EXPECT_EQ(HotKey(t, u.key), "");
  }
  EXPECT_EQ(HotKey(t, kCtrlF10), "interrupt");
  EXPECT_EQ(HotKey(t, kCtrlF9), "command processor");
  EXPECT_EQ(EditorCommand(t, kCtrlF10), "beep");  // GETKEY keeps them from the editor
}

TEST(DefaultKeyTable, NoKeyHasTwoRoles) {
  const KeyTable t = Defaults();
  std::map<std::string, int> seen;
  for (int e = 4; e <= 49; ++e) {
    if (t.entries[e].empty()) continue;
    const auto [it, fresh] = seen.emplace(t.entries[e], e);
    EXPECT_TRUE(fresh) << "entries " << it->second << " and " << e << " hold the same key";
  }
}

bool Allowed(const KeyTable& t, int entry, const std::string& typed, bool upper_case) {
  const std::string text = upper_case ? platform::AsciiUpperCase(typed) : typed;
  return text.find_first_not_of(t.entries[entry]) == std::string::npos;
}

TEST(DefaultKeyTable, FieldsTakeWhatUsersType) {
  const KeyTable t = Defaults();
  // Type 6 (names, made upper case): letters, digits, punctuation of DOS names.
  for (const char* name : {"PAYROLL", "payroll", "Pay_Roll-2", "A$B~1", "(X)&{Y}!#%'@^`"})
    EXPECT_TRUE(Allowed(t, k::kNameCharacters, name, true)) << name;
  for (const char* name : {"A.B", "A B", "A/B", "A\\B", "A:B", "A*B", "A?B"})
    EXPECT_FALSE(Allowed(t, k::kNameCharacters, name, true)) << name;
  // Type 7 (made upper case) and type 1: paths in DOS and Linux form, answers.
  for (const char* path : {"C:\\DATA\\", "c:\\korvan\\data\\", "/home/user/data/", "./x-y_z.dbf",
                           "..\\OLD\\", "Y", "n", " "})
    EXPECT_TRUE(Allowed(t, k::kTextCharacters, path, true)) << path;
  EXPECT_TRUE(Allowed(t, k::kTextCharacters, "Orders, 1990 \"old\" (A-Z)", false));
  // Types 4, 5 and 2.
  for (const char* number : {"-12.50", "12-", "1024"})
    EXPECT_TRUE(Allowed(t, k::kNumberCharacters, number, false)) << number;
  EXPECT_FALSE(Allowed(t, k::kNumberCharacters, "1e5", false));
  EXPECT_TRUE(Allowed(t, k::kDigitCharacters, "25092737", false));
  EXPECT_FALSE(Allowed(t, k::kDigitCharacters, "25/09/37", false));
  EXPECT_TRUE(Allowed(t, k::kAlphanumericCharacters, "Ab12", false));
}

TEST(DefaultSettings, ReadBack) {
  const SettingsRead read = ReadSettings(FileBytes("KORVAN.CFG"));
  ASSERT_TRUE(read.ok()) << read.error;
  const Settings& s = read.settings;
  EXPECT_EQ(s.system_directory, "");  // the current directory
  EXPECT_EQ(s.default_system, "DEMO");
  EXPECT_EQ(s.header_text, "KORVAN for Linux");
  EXPECT_EQ(s.title_tail, "Main Menu");
  EXPECT_EQ(s.fore, 7);   // light grey
  EXPECT_EQ(s.back, 1);   // on blue
  EXPECT_EQ(s.others.item4, 0);
  EXPECT_EQ(s.others.item10.text, "");
  EXPECT_EQ(s.others.item11.number, 0);
  EXPECT_EQ(s.others.item14, "");
}

}  // namespace
}  // namespace korvan::dbstruct
