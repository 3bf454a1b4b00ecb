// Where the keyboard's bytes come from. The program's terminal is one such
// source; tests use a pipe.
#pragma once

namespace korvan::platform {

class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;

  // Descriptor to read key bytes from; -1 when there is no keyboard.
  virtual int input_fd() = 0;
  // Descriptor that turns readable when the screen needs attention while a
  // key is awaited (the terminal changed size); -1 when there is none.
  virtual int wake_fd() = 0;
  // Brings the screen up to date. Called before each wait for a key and
  // whenever wake_fd turned readable; it must leave wake_fd unreadable.
  virtual void Refresh() = 0;
};

}  // namespace korvan::platform
