// The fixture of the pick lists' tests: the keyboard fixture (page, scripted
// keys, a real index service), the service's own directory as the current
// directory (so that a relative name means the same file to the program
// and to the service), the key table of a PC keyboard as the lists compare
// it, and index files made through the client.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/client/ix_client.h"
#include "applib/suite/key_table.h"
#include "applib/testing/keys_fixture.h"

namespace korvan::applib::testing {

inline constexpr PcKey kEsc = PcKey::Char(27);
inline constexpr PcKey kUp = PcKey::Extended(platform::scan::kUp);
inline constexpr PcKey kDown = PcKey::Extended(platform::scan::kDown);
inline constexpr PcKey kHome = PcKey::Extended(platform::scan::kHome);
inline constexpr PcKey kEnd = PcKey::Extended(platform::scan::kEnd);
inline constexpr PcKey kPgUp = PcKey::Extended(platform::scan::kPageUp);
inline constexpr PcKey kPgDn = PcKey::Extended(platform::scan::kPageDown);

// The entries the lists use, as the default "TABLE.KYS" holds them: whole
// keys for 12, 15, 5/23, 6/24, 30 and 35; scan codes for 18 and 19 and the
// hot keys 48 (Ctrl-F10) and 49 (Ctrl-F9).
inline KeyTable PcKeyTable() {
  namespace k = key_entry;
  KeyTable t;
  t.entries[k::kEscape] = "\x1b";
  t.entries[k::kAccept] = "\r";
  t.entries[k::kUp] = "H";
  t.entries[k::kDown] = "P";
  t.entries[k::kHome] = "G";
  t.entries[k::kHomeAlt] = std::string("\0G", 2);
  t.entries[k::kEnd] = "O";
  t.entries[k::kEndAlt] = std::string("\0O", 2);
  t.entries[k::kPageUp] = std::string("\0I", 2);
  t.entries[k::kPageDown] = std::string("\0Q", 2);
  t.entries[k::kInterruptKey] = "g";
  t.entries[k::kCommandKey] = "f";
  return t;
}

class PickListTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();  // entered a scratch directory, which it leaves at the end
    ASSERT_EQ(chdir(server_.PathOf("").c_str()), 0);
    keys_table_ = PcKeyTable();
  }

  // Index file `name` with key length `keylen` holding `keys` (record 1
  // each); closed again.
  void MakeIndexFile(const std::string& name, int16_t keylen,
                     const std::vector<std::string>& keys) {
    int16_t err = -1, channel = 0, dups = 0, len = 0;
    IXCREATE(name, 0, keylen, err);
    ASSERT_EQ(err, 0) << name;
    IXOPEN(name, channel, dups, len, err);
    ASSERT_EQ(err, 0) << name;
    for (const std::string& key : keys) {
      IXWRITE(channel, key, 1, err);
      ASSERT_EQ(err, 0) << name;
    }
    IXCLOSE(channel);
  }

  KeyTable keys_table_;
};

}  // namespace korvan::applib::testing
