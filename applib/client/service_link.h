// The client side of the index service socket: one request frame out, one
// reply frame back, over the SOCK_SEQPACKET socket named by KELM_SOCKET.
#pragma once

#include <string>

#include "index/request.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace korvan::applib {

// What a request answers when no service can be reached: the request did
// not happen. (The service itself never answers with this code.)
inline constexpr int16_t kNoService = -1;

class ServiceLink {
 public:
  // Connects lazily to `socket_path` (empty: the KELM_SOCKET environment
  // variable) on the first request.
  explicit ServiceLink(std::string socket_path = "");
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  // Sends `block` and writes the six returned fields back into it. When the
  // service cannot be reached, or the connection fails mid-request (also by
  // a reply of the wrong size), the block's error code becomes kNoService,
  // nothing else changes, the connection is dropped and the failure says
  // why; the next request tries to connect again.
  platform::Status Call(index::RequestBlock& block);

  bool connected() const { return fd_.valid(); }

 private:
  platform::Status Connect();
  // Sends the request and takes the reply on the open connection; the
  // block changes only when a whole reply came.
  platform::Status Exchange(index::RequestBlock& block);

  std::string path_;
  platform::UniqueFd fd_;
};

}  // namespace korvan::applib
