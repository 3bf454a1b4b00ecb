// A real index engine served on a SOCK_SEQPACKET socket from a thread of the
// test process, for tests of the client. Relative file names in requests are
// files in a scratch directory of its own, removed with the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/engine.h"
#include "index/file_api.h"

namespace korvan::applib::testing {

class EngineServer {
 public:
  explicit EngineServer(index::EngineOptions options = {});
  ~EngineServer();
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // False when the directory, the socket or the thread could not be made.
  bool ok() const { return ok_; }
  const std::string& socket_path() const { return socket_path_; }
  // The file that a request naming `name` works on.
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // The last request frame received, byte for byte (empty before the first).
  std::vector<uint8_t> last_request() const;
  int requests_received() const;
  // The next request is not answered: its connection is closed instead.
  void DropNextRequest() { drop_next_ = true; }

 private:
  class DirFileApi;
  void Serve();
  // Reads one request from `fd` and answers it; false when the connection
  // is to be closed.
  bool Answer(int fd);

  bool ok_ = false;
  std::string dir_;
  std::string socket_path_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::unique_ptr<DirFileApi> files_;
  std::unique_ptr<index::Engine> engine_;
  std::atomic<bool> drop_next_{false};
  mutable std::mutex mutex_;
  std::vector<uint8_t> last_request_;
  int requests_ = 0;
  std::thread thread_;
};

}  // namespace korvan::applib::testing
