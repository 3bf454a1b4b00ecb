// A KeysPlatform for tests: keys arrive at given moments of a simulated
// clock, waits and pauses move that clock instead of sleeping, and the end
// of the program is an exception the test catches.
//
//   FakeKeys keys;                       // in use until destroyed
//   keys.KeyAt(2500, PcKey::Char('a'));  // typed 2.5 s into the test
//   keys.on_wait = [&] { ... the page as the user sees it ... };
//   GETKEY(key, 2, 72, "", "");
//
// When the script has no key left, a wait reports that the keyboard has
// gone.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "applib/keyboard/keys_platform.h"
#include "platform/text_page.h"

namespace korvan::applib::testing {

// Thrown by FakeKeys::EndProgram.
struct ProgramEnded {
  int exit_code;
};

class FakeKeys final : public KeysPlatform {
 public:
  FakeKeys() { SetKeysPlatform(this); }
  ~FakeKeys() override { SetKeysPlatform(nullptr); }

  // A key typed `at_ms` into the simulated time; keys come in this order.
  void KeyAt(int64_t at_ms, platform::PcKey key) { script_.push_back({at_ms, key}); }
  // A key typed at once (already waiting at the next look).
  void Key(platform::PcKey key) { KeyAt(now_ms, key); }
  void Press(std::initializer_list<platform::PcKey> keys) {
    for (const platform::PcKey& k : keys) Key(k);
  }
  size_t keys_left() const { return script_.size(); }

  // Simulated time and the time of day at its start.
  int64_t now_ms = 0;
  platform::TimeOfDay start{12, 34, 56, 0};

  // Called at the start of every wait for a key, before a key is taken.
  std::function<void()> on_wait;
  // Called at the start of every pause, before the clock moves on (the
  // page as it stands while a message is kept up).
  std::function<void()> on_pause;
  // Called while the command processor "runs".
  std::function<void()> on_command_processor;

  int waits = 0;
  int beeps = 0;
  int command_processors = 0;
  std::vector<int> pauses;  // every Pause, in milliseconds

  platform::KeyWait WaitKey(int timeout_ms, platform::PcKey* key) override {
    ++waits;
    if (on_wait) on_wait();
    if (script_.empty()) return platform::KeyWait::kEnd;
    const Arrival next = script_.front();
    if (next.at_ms > now_ms) {
      if (timeout_ms >= 0 && next.at_ms > now_ms + timeout_ms) {
        now_ms += timeout_ms;
        return platform::KeyWait::kTimeout;
      }
      now_ms = next.at_ms;
    }
    script_.pop_front();
    *key = next.key;
    return platform::KeyWait::kKey;
  }
  bool TakeKey(platform::PcKey* key) override {
    if (!KeyReady()) return false;
    *key = script_.front().key;
    script_.pop_front();
    return true;
  }
  bool KeyReady() override { return !script_.empty() && script_.front().at_ms <= now_ms; }

  int64_t MonotonicMs() override { return now_ms; }
  platform::TimeOfDay TimeOfDay() override {
    const int64_t ms = ((start.hours * 60 + start.minutes) * 60 + start.seconds) * 1000LL +
                       start.hundredths * 10 + now_ms;
    platform::TimeOfDay t;
    t.hours = int(ms / 3600000 % 24);
    t.minutes = int(ms / 60000 % 60);
    t.seconds = int(ms / 1000 % 60);
    t.hundredths = int(ms % 1000 / 10);
    return t;
  }
  void Pause(int milliseconds) override {
    if (on_pause) on_pause();
    pauses.push_back(milliseconds);
    now_ms += milliseconds;
  }

  void Beep() override { ++beeps; }
  void RunCommandProcessor() override {
    ++command_processors;
    if (on_command_processor) on_command_processor();
  }
  [[noreturn]] void EndProgram(int exit_code) override { throw ProgramEnded{exit_code}; }

 private:
  struct Arrival {
    int64_t at_ms;
    platform::PcKey key;
  };
  std::deque<Arrival> script_;
};

}  // namespace korvan::applib::testing
