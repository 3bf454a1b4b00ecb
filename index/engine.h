// The keyed index-file engine: one request at a time, each answered through
// one exit with one error code.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "index/file_api.h"
#include "index/request.h"

namespace korvan::index {

struct EngineState;

// How long a request of multi-user mode waits for its file's header lock
// while other programs hold it, before it answers 27 ("File Locked").
inline constexpr std::chrono::milliseconds kDefaultLockWait{5000};

struct EngineOptions {
  uint16_t channels = kDefaultChannels;  // 1 .. kMaxChannels
  bool multi_user = false;
  // Close and close all wait without a bound; a key found with record 0
  // (another program's reservation) answers 27 at once.
  std::chrono::milliseconds lock_wait = kDefaultLockWait;
  // Single-user mode: a channel keeps the node its last reading request
  // stopped at, and next and previous answer from it without a descent
  // wherever the descent would give that answer; it also notes the blocks
  // whose children it has checked (docs/engine.md). False: every request
  // descends from the root and checks every block it reads (for comparison).
  bool keep_positions = true;
};

class Engine {
 public:
  // `files` must outlive the engine. All tables are sized here, once.
  Engine(FileApi& files, EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Carries out one request and writes the result fields back into `block`
  // (channel, duplicate flag, key length, key out, data record out, error).
  void Dispatch(RequestBlock& block);

  // Closes every channel as the host does when its child ends (a plain close
  // of each open channel; pending reservations stay in their files).
  void CloseEveryChannel();

  uint16_t channel_count() const;
  bool multi_user() const;
  // True once any request has reached the dispatcher.
  bool service_used() const;

 private:
  std::unique_ptr<EngineState> state_;
};

}  // namespace korvan::index
