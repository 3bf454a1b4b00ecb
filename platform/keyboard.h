// The keyboard: PC keys from a KeyboardInput, in the order they were typed.
//
// Bytes are read only when they have arrived, so nothing here blocks except
// WaitKey, which waits in poll() on the input and the wake descriptor with
// the caller's timeout; a caller ticks a clock from that timeout, without a
// thread. A lone Esc becomes the key 27 once kEscapeTimeoutMs have passed
// without the rest of a sequence.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/key_decoder.h"
#include "platform/keyboard_input.h"
#include "platform/pc_key.h"

namespace korvan::platform {

inline constexpr int kEscapeTimeoutMs = 100;

enum class KeyWait {
  kKey,      // a key was taken
  kTimeout,  // none came in time
  kEnd,      // the input ended (terminal hung up) or there is no keyboard
};

class Keyboard {
 public:
  explicit Keyboard(KeyboardInput* input, int escape_timeout_ms = kEscapeTimeoutMs)
      : input_(input), escape_timeout_ms_(escape_timeout_ms) {}

  // True when a key is waiting; nothing is taken. Brings the screen up to
  // date first, as a program that polls is waiting for a key.
  bool KeyReady();
  // Takes the next key without waiting; false when none is waiting.
  bool TakeKey(PcKey* key);
  // Takes the next key, waiting at most `timeout_ms` (negative: no limit).
  // The screen is brought up to date before the wait.
  KeyWait WaitKey(int timeout_ms, PcKey* key);
  // Discards every key that has arrived.
  void Flush();

  KeyDecoder& decoder() { return decoder_; }

 private:
  // Reads and decodes what has arrived; a kept Esc older than the escape
  // timeout is decoded as it stands.
  void ReadAvailable();
  // Milliseconds until a kept Esc must be given up, -1 when none is kept.
  int EscapeWaitMs() const;

  KeyboardInput* input_;
  int escape_timeout_ms_;
  KeyDecoder decoder_;
  std::deque<PcKey> keys_;
  int64_t pending_since_ms_ = 0;  // when the decoder began to keep bytes
  bool ended_ = false;
};

}  // namespace korvan::platform
