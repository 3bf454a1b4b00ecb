// The client side of the index service socket: one request frame out, one
// reply frame back, over the SOCK_SEQPACKET socket named by KELM_SOCKET.
#pragma once

#include <string>

#include "index/request.h"

namespace korvan::applib {

// What a request answers when no service can be reached: the request did
// not happen. (The service itself never answers with this code.)
inline constexpr int16_t kNoService = -1;

class ServiceLink {
 public:
  // Connects lazily to `socket_path` (empty: the KELM_SOCKET environment
  // variable) on the first request.
  explicit ServiceLink(std::string socket_path = "");
  ~ServiceLink();
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  // Sends `block` and writes the six returned fields back into it. When the
  // service cannot be reached, or the connection fails mid-request, the
  // block's error code becomes kNoService and nothing else changes; the next
  // request tries to connect again. Returns false in that case.
  bool Call(index::RequestBlock& block);

  bool connected() const { return fd_ >= 0; }
  // A description of the last failure, for messages.
  const std::string& last_failure() const { return failure_; }

 private:
  bool Connect();
  void Disconnect();

  std::string path_;
  int fd_ = -1;
  std::string failure_;
};

}  // namespace korvan::applib
