// The program's shared variables: everything the library keeps between
// calls, in one place. The suite's programs know the colour scheme by its
// upper-case names (FORE, BACK, FORE2, BACK2, CURATTR, DBLBOX); those names
// stand below as references into the one set.
//
// A member is added here, of a type declared in its area's *_state.h, and
// ResetSharedVariables() resets it with the rest; nothing else in the
// library keeps state of its own, but for the index-service client, whose
// variables are its own (applib/client/client_variables.h) so that the
// installed client carries nothing of the rest. Single-threaded, like the
// suite's programs.
#pragma once

#include <cstdint>

#include "applib/client/record_locks_state.h"
#include "applib/files/files_state.h"
#include "applib/keyboard/keyboard_state.h"
#include "applib/screen/screen_state.h"
#include "applib/suite/key_table.h"
#include "applib/suite/settings.h"
#include "platform/file_system.h"

namespace korvan::applib {

class KeysPlatform;

struct SharedVariables {
  // The colour scheme (screen/colours.h). The program fills FORE, BACK,
  // FORE2 and BACK2 from its settings before it draws anything; CURATTR and
  // the console colour are set only by the colour operations; DBLBOX is the
  // one-shot request for a double DRAWBOX (screen/box.h).
  int16_t FORE = 0;
  int16_t BACK = 0;
  int16_t FORE2 = 0;
  int16_t BACK2 = 0;
  int16_t CURATTR = 0;
  int16_t DBLBOX = 0;
  ConsoleColour console_colour;
  // Saved-screen slots 1 and 2 (screen/saved_screens.h).
  SavedScreens saved_screens{};

  // The record lock table (client/record_locks.h).
  RecordLockTable record_locks;

  // The open data files and the directory search (files/).
  FileTable files;
  DirectorySearch directory_search;

  // The keyboard reader (keyboard/).
  ClockPosition clock;

  // Where the library meets the machine: nullptr is the program's own
  // terminal and file system; tests put fakes here.
  KeysPlatform* keys_platform = nullptr;
  platform::FileSystem* file_system = nullptr;

  // The suite's configuration (suite/): the key table ("TABLE.KYS") that
  // the pick lists and the field editor compare keys with, and the
  // installation settings ("KORVAN.CFG"); loaded by the program at start-up.
  KeyTable key_table;
  Settings settings;
};

// The program's one set; starts as SharedVariables{} before any code runs.
extern constinit SharedVariables shared_variables;

// Back to the state the program started in: files still open are closed
// first (their record locks go with them), then the client's variables are
// reset too (ResetClientVariables: the service connection is dropped). For
// test fixtures, between tests.
void ResetSharedVariables();

// The colour scheme by the names the suite's programs use.
inline int16_t& FORE = shared_variables.FORE;
inline int16_t& BACK = shared_variables.BACK;
inline int16_t& FORE2 = shared_variables.FORE2;
inline int16_t& BACK2 = shared_variables.BACK2;
inline int16_t& CURATTR = shared_variables.CURATTR;
inline int16_t& DBLBOX = shared_variables.DBLBOX;

}  // namespace korvan::applib
