// A real engine behind the host's own service, on a thread of the test
// process, for tests of the index-service client. Relative file names in
// requests name files in a scratch directory of its own, removed with it.
// Every request frame is seen as it arrives, so a test can read what the
// client sent and make the service drop a connection instead of answering.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/service.h"
#include "index/engine.h"
#include "index/file_api.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::host::testing {

class ServiceThread;

class TestService {
 public:
  // `service` without its tap, which the test service sets.
  explicit TestService(index::EngineOptions options = {}, ServiceOptions service = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // False when the directory, the socket or the thread could not be made.
  bool ok() const;
  std::string socket_path() const;
  // The file that a request naming `name` works on.
  std::string PathOf(const std::string& name) const { return dir_ / name; }

  // The last request frame received, byte for byte (empty before the first).
  std::vector<uint8_t> last_request() const;
  int requests_received() const;
  // Every request frame received from the `first`-th on (counted from 0),
  // in the order they arrived.
  std::vector<std::vector<uint8_t>> requests_from(int first) const;
  // The next request is not answered: its connection is closed instead.
  void DropNextRequest() { drop_next_ = true; }
  // The same for the request numbered `number`, counted from 0 as
  // requests_received() counts them.
  void DropRequest(int number) { drop_at_ = number; }

 private:
  class DirFileApi;

  platform::testing::ScratchDir dir_;
  std::unique_ptr<DirFileApi> files_;
  std::unique_ptr<index::Engine> engine_;
  std::atomic<bool> drop_next_{false};
  std::atomic<int> drop_at_{-1};
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> requests_;
  std::unique_ptr<ServiceThread> served_;
};

}  // namespace korvan::host::testing
