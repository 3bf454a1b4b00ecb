// The index service on a Unix-domain SOCK_SEQPACKET socket. One thread
// serves one request at a time, from whichever connection sent it: a message
// of exactly one request frame is decoded, dispatched to the engine, and
// answered with one reply frame on the same connection. Any other message
// closes that connection and nothing else.
//
// The socket lives in a directory of its own, private to the user (0700),
// under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp; both are removed by
// Stop() and by the destructor.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/engine.h"
#include "index/wire.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace korvan::host {

class RequestTrace;  // host/request_trace.h

struct ServiceOptions {
  // Only peers running under this user id are served; others are refused
  // when they connect.
  uid_t peer_uid = geteuid();
  // Connections beyond this many are closed at once.
  size_t max_connections = 128;
  // A tap for tests: sees each request frame before it is served; false
  // closes that connection instead of answering.
  std::function<bool(const uint8_t (&frame)[index::wire::kRequestSize])> tap = nullptr;
  // Where every request answered is recorded (KELM_TRACE); none when null.
  RequestTrace* trace = nullptr;
};

class Service {
 public:
  // Creates the directory and the listening socket.
  static platform::Result<std::unique_ptr<Service>> Open(index::Engine& engine,
                                                          const ServiceOptions& options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& socket_path() const { return socket_path_; }
  const std::string& directory() const { return directory_; }

  // Serves requests until `event_fd` becomes readable (true) or waiting
  // fails (false); requests reported in the same wake-up are answered
  // first. A request allocates nothing.
  bool ServeUntil(int event_fd);

  // Closes every connection and the listening socket, and removes the
  // socket and its directory. Later calls do nothing.
  void Stop();

  size_t connection_count() const { return connections_.size(); }

 private:
  Service(index::Engine& engine, const ServiceOptions& options);
  platform::Status Bind();
  void Accept();
  void Drop(int fd);
  uint64_t ConnectionNumber(int fd) const;
  // Answers the one message waiting on `fd`; false when the connection is
  // to be closed (end of file, failure, or a message of the wrong size).
  bool Answer(int fd);

  index::Engine& engine_;
  ServiceOptions options_;
  std::string directory_;
  std::string socket_path_;
  platform::UniqueFd listen_fd_;
  platform::UniqueFd epoll_fd_;
  // The open connections, numbered from 1 in the order they came; room for
  // the most allowed is made once.
  struct Connection {
    platform::UniqueFd fd;
    uint64_t number;
  };
  std::vector<Connection> connections_;
  uint64_t connections_accepted_ = 0;
  // The buffers of the request being served, reused by every request.
  uint8_t request_[index::wire::kRequestSize];
  uint8_t reply_[index::wire::kReplySize];
  index::RequestBlock block_;
};

// Removes the service directories that hosts of this user left behind when
// they ended without their own cleanup (SIGKILL, a crash): a directory
// kelm-XXXXXX under any of the bases the service uses, owned by the user,
// whose socket no longer takes connections (its host is gone), or which is
// empty and over a minute old (its host died before it made the socket).
// Directories of running hosts and anything else are left alone.
void RemoveStaleDirectories(uid_t uid = geteuid());

}  // namespace korvan::host
