// The client side of the index service socket: one request frame out, one
// reply frame back, over the SOCK_SEQPACKET socket named by KELM_SOCKET, or
// through the connection's fast path when the service grants one.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "index/request.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace korvan::applib {

class ClientSlot;  // applib/client/client_slot.h

// What a request answers when no service can be reached (index/request.h).
using index::kNoService;

struct LinkOptions {
  // Ask for a fast path after connecting, unless the environment sets
  // KORVAN_NO_FASTPATH (to anything but "" or "0").
  bool fast_path = true;
  // How long a request through the fast path spins for its reply before
  // it sleeps.
  std::chrono::nanoseconds spin = std::chrono::microseconds(50);
};

class ServiceLink {
 public:
  // Connects lazily to `socket_path` (empty: the KELM_SOCKET environment
  // variable) on the first request. After connecting it asks for a fast
  // path; when the service declines, or does not know the ask (it closes
  // the connection: the link connects again and asks no more), requests go
  // over the socket.
  explicit ServiceLink(std::string socket_path = "", LinkOptions options = {});
  ~ServiceLink();
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  // Sends `block` and writes the six returned fields back into it. When the
  // service cannot be reached, or the connection fails mid-request (also by
  // a reply of the wrong size), the block's error code becomes kNoService,
  // nothing else changes, the connection is dropped and the failure says
  // why; the next request tries to connect again.
  platform::Status Call(index::RequestBlock& block);

  bool connected() const { return fd_.valid(); }
  // Whether requests go through a fast path.
  bool fast_path() const { return slot_ != nullptr; }

 private:
  platform::Status Connect();
  platform::Status ConnectSocket();
  // Sends the request and takes the reply on the open connection; the
  // block changes only when a whole reply came.
  platform::Status Exchange(index::RequestBlock& block);

  std::string path_;
  LinkOptions options_;
  platform::UniqueFd fd_;
  std::unique_ptr<ClientSlot> slot_;  // the fast path of the open connection
  bool ask_refused_ = false;          // the service did not take the ask: asked no more
};

}  // namespace korvan::applib
