#include "applib/keyboard/keys_platform.h"

#include <unistd.h>

#include <cstdlib>

#include "applib/client/ix_client.h"
#include "applib/files/file_table.h"
#include "applib/shared_variables.h"
#include "platform/monotonic_clock.h"
#include "platform/program_control.h"
#include "platform/system_call.h"
#include "platform/terminal.h"
#include "platform/text_page.h"

namespace korvan::applib {
namespace {

class ProgramKeys final : public KeysPlatform {
 public:
  platform::KeyWait WaitKey(int timeout_ms, platform::PcKey* key) override {
    return platform::ProgramKeyboard().WaitKey(timeout_ms, key);
  }
  bool TakeKey(platform::PcKey* key) override {
    return platform::ProgramKeyboard().TakeKey(key);
  }
  bool KeyReady() override { return platform::ProgramKeyboard().KeyReady(); }

  int64_t MonotonicMs() override { return platform::MonotonicMs(); }
  platform::TimeOfDay TimeOfDay() override { return platform::CurrentTimeOfDay(); }
  void Pause(int milliseconds) override { platform::Terminal::Program().Pause(milliseconds); }

  // BEL straight to the terminal, after the page, so that the bell goes
  // with what it is about. Curses keeps no state that a BEL disturbs.
  void Beep() override {
    platform::Terminal& terminal = platform::Terminal::Program();
    terminal.Present();
    const int fd = terminal.input_fd();
    if (fd < 0) return;
    (void)platform::RetryOnInterrupt([fd] { return write(fd, "\a", 1); });
  }

  void RunCommandProcessor() override { platform::RunCommandProcessor(); }

  [[noreturn]] void EndProgram(int exit_code) override {
    // The last picture goes out before the terminal is given back; a program
    // that never showed one does not start the terminal just to end.
    platform::Terminal& terminal = platform::Terminal::Program();
    if (terminal.started()) terminal.Present();
    platform::EndProgram(exit_code);
  }
};

}  // namespace

KeysPlatform& ProgramKeysPlatform() {
  static ProgramKeys keys;
  return keys;
}

KeysPlatform& Keys() {
  KeysPlatform* keys = shared_variables.keys_platform;
  return keys != nullptr ? *keys : ProgramKeysPlatform();
}

void SetKeysPlatform(KeysPlatform* keys) { shared_variables.keys_platform = keys; }

bool WaitOneKey(platform::PcKey* key) {
  for (;;) {
    switch (Keys().WaitKey(-1, key)) {
      case platform::KeyWait::kKey: return true;
      case platform::KeyWait::kEnd: return false;
      case platform::KeyWait::kTimeout: break;  // no limit was given; wait on
    }
  }
}

void CloseAllAndEnd(int exit_code) {
  CloseAllFiles();
  IXCLOSEALL();
  Keys().EndProgram(exit_code);
  std::abort();  // not reached: EndProgram does not return
}

void EndWithoutKeyboard() { CloseAllAndEnd(kExitError); }

void HideCursor() { platform::Page().cursor_shape.start |= 0x20; }

void ShowCursor() { platform::Page().cursor_shape.start &= uint8_t(~0x20); }

}  // namespace korvan::applib
