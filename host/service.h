// The index service on a Unix-domain SOCK_SEQPACKET socket. One thread
// serves one request at a time, from whichever connection sent it: a message
// of exactly one request frame is decoded, dispatched to the engine, and
// answered with one reply frame on the same connection. Any other message
// closes that connection and nothing else.
//
// A connection may ask for a fast path (index/fast_slot.h): it is handed a
// request slot in shared memory, which the service then serves beside the
// sockets. After a request through a slot the service polls the slots for
// a short while before it sleeps, so that a client's next request finds it
// awake; asleep it uses no processor time. Rounds are fair: each serves
// every ready socket and every waiting slot once.
//
// The socket lives in a directory of its own, private to the user (0700),
// under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp; both are removed by
// Stop() and by the destructor.
#pragma once

#include <sys/epoll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/served_slot.h"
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
  // How long the service goes on polling the slots after its last request
  // through a slot before it sleeps.
  std::chrono::nanoseconds spin = std::chrono::microseconds(50);
  // While it polls the slots, the service looks at its sockets at least
  // this often, and after every round that served a socket.
  std::chrono::nanoseconds socket_look_interval = std::chrono::microseconds(20);
  // A tap for tests: sees each request frame before it is served, through
  // the socket or a slot; false closes that connection instead of answering.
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
  // fails (false); the requests of the round in which it shows are served
  // first. A request allocates nothing.
  bool ServeUntil(int event_fd);

  // Closes every connection and the listening socket, and removes the
  // socket and its directory. Later calls do nothing.
  void Stop();

  size_t connection_count() const { return connections_.size(); }

 private:
  struct Connection {
    platform::UniqueFd socket;
    uint64_t number;                   // from 1, in the order connections came
    std::unique_ptr<ServedSlot> slot;  // null until the fast path is granted
  };
  using Clock = std::chrono::steady_clock;

  Service(index::Engine& engine, const ServiceOptions& options);
  platform::Status Bind();
  void Accept();
  void Drop(size_t index);
  // Looks at the sockets once, waiting up to `timeout_ms` (-1: until
  // something happens), and handles one message of each ready connection
  // and one new connection. Sets `event` when the caller's event is ready.
  // Returns how many of these there were; -1 when waiting failed.
  int Look(int timeout_ms, bool& event);
  // Handles the one message waiting on `c`; false when the connection is
  // to be closed (end of file, failure, or a message of no known kind).
  bool Answer(Connection& c);
  // Hands `c` a slot over its socket (or declines); false when the answer
  // could not be sent.
  bool GrantFastPath(Connection& c);
  // Serves each waiting slot once; true when any was.
  bool ServeSlots();
  // Tells every slot that the service goes to sleep; false when a request
  // came meanwhile (the service then stays awake).
  bool AnnounceSleep();
  void EndSleep();
  // The one place that hands a request to the engine: request_ in, reply_
  // out, for connection `c`; false when the connection is to be closed
  // instead.
  bool Serve(const Connection& c);

  index::Engine& engine_;
  ServiceOptions options_;
  std::string directory_;
  std::string socket_path_;
  platform::UniqueFd listen_fd_;
  platform::UniqueFd epoll_fd_;
  // The open connections; room for the most allowed is made once.
  std::vector<Connection> connections_;
  uint64_t connections_accepted_ = 0;
  size_t slot_count_ = 0;  // connections that have a slot
  std::vector<epoll_event> events_;
  // The buffers of the request being served, reused by every request.
  uint8_t request_[index::wire::kRequestSize];
  uint8_t reply_[index::wire::kReplySize];
  index::RequestBlock block_;
};

// Removes the service directories that hosts of this user left behind when
// they ended without their own cleanup (SIGKILL, a crash): a directory
// kelm-XXXXXX under any of the bases the service uses, owned by the user,
// whose socket no longer takes connections (its host is gone), or which is
// empty (but for a socket still being bound) and over a minute old (its
// host died before it made the socket).
// Directories of running hosts and anything else are left alone.
void RemoveStaleDirectories(uid_t uid = geteuid());

}  // namespace korvan::host
