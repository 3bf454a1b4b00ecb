#include "applib/keyboard/hot_keys.h"

#include <vector>

#include "applib/keyboard/getkey.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/console.h"
#include "applib/screen/message_blocks.h"
#include "applib/screen/saved_screens.h"

namespace korvan::applib {
namespace {

constexpr int16_t kDialogueSlot = 2;

// Dialogue step 1: the screen beneath goes to slot 2 and the page is
// cleared in the console colour. Returns the cursor as it was.
bios::CursorPosition OpenDialogue() {
  const bios::CursorPosition at = bios::GetCursor();
  SAVESCR(kDialogueSlot);
  ConsoleClear();
  return at;
}

void CloseDialogue(const bios::CursorPosition& at) {
  RESTSCR(kDialogueSlot);
  bios::SetCursor(at.row, at.col);
}

// Discards what was typed ahead, then waits for the one key that answers.
std::string Answer() {
  FLUSHKB();
  platform::PcKey key;
  if (!WaitOneKey(&key)) EndWithoutKeyboard();
  return key.bytes();
}

}  // namespace

bool IsHotKey(const std::string& key, const std::string& name) {
  return key.size() == 2 && !name.empty() && key.compare(1, std::string::npos, name) == 0;
}

void InterruptDialogue(const std::string& interrupt_key) {
  const bios::CursorPosition at = OpenDialogue();
  for (const std::string& line : MessageLines(kInterruptDialogueBlock)) ConsolePrintLine(line);
  if (IsHotKey(Answer(), interrupt_key)) {
    RESTSCR(kDialogueSlot);
    bios::SetCursor(23, 0);
    CloseAllAndEnd(kExitNormal);
  }
  CloseDialogue(at);
}

void CommandProcessorDialogue(const std::string& command_key) {
  const bios::CursorPosition at = OpenDialogue();
  const std::vector<std::string> lines = MessageLines(kCommandDialogueBlock);
  for (size_t i = 0; i < 8 && i < lines.size(); ++i) ConsolePrintLine(lines[i]);
  if (IsHotKey(Answer(), command_key)) {
    ConsoleClear();
    if (lines.size() >= 9) ConsolePrintLine(lines[8]);
    ShowCursor();
    Keys().RunCommandProcessor();
    HideCursor();
  }
  CloseDialogue(at);
}

}  // namespace korvan::applib
