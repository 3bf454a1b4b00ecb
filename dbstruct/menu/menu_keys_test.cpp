// The suite menu's keys with the shipped key table.
#include "dbstruct/menu/menu_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbstruct/startup/key_table_file.h"
#include "dbstruct/testing/program_fixture.h"

namespace korvan::dbstruct {
namespace {

std::string Ext(char scan) { return std::string{'\0', scan}; }

TEST(MenuKeys, WhatEachKeyDoesFromTheThirdItem) {
  const applib::KeyTable keys = ReadKeyTable(testing::DefaultFile("TABLE.KYS")).table;
  struct Case {
    const char* what;
    std::string key;
    int selection;
    bool carry_out;
  };
  for (const Case& c : std::vector<Case>{
           {"a letter", "a", 1, true},
           {"its upper case", "A", 1, true},
           {"i restarts this program", "i", 9, true},
           {"x ends the session", "x", 11, true},
           {"k is no item", "k", 3, false},
           {"Enter", "\r", 3, true},
           {"Esc", "\x1B", 11, true},
           {"Down", Ext('P'), 4, false},
           {"Up", Ext('H'), 2, false},
           {"Home", Ext('G'), 1, false},
           {"End", Ext('O'), 11, false},
           {"PgUp", Ext('I'), 3, false},
           {"F1", Ext(';'), 3, false},
           {"a typed P is Down (its last character)", "P", 4, false},
           {"a typed O is End", "O", 11, false},
       }) {
    const MenuMove move = MenuKey(3, c.key, keys);
    EXPECT_EQ(move.selection, c.selection) << c.what;
    EXPECT_EQ(move.carry_out, c.carry_out) << c.what;
  }
}

TEST(MenuKeys, TheSelectionWraps) {
  EXPECT_EQ(WrapSelection(0), 11);
  EXPECT_EQ(WrapSelection(12), 1);
  EXPECT_EQ(WrapSelection(1), 1);
  EXPECT_EQ(WrapSelection(11), 11);
}

}  // namespace
}  // namespace korvan::dbstruct
