#include "applib/client/service_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "index/wire.h"

namespace korvan::applib {

ServiceLink::ServiceLink(std::string socket_path) : path_(std::move(socket_path)) {}

ServiceLink::~ServiceLink() { Disconnect(); }

void ServiceLink::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ServiceLink::Connect() {
  std::string path = path_;
  if (path.empty()) {
    const char* env = std::getenv("KELM_SOCKET");
    if (env == nullptr || *env == 0) {
      failure_ = "KELM_SOCKET is not set: no index service is running";
      return false;
    }
    path = env;
  }
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    failure_ = "index service socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    failure_ = "cannot reach the index service at " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool ServiceLink::Call(index::RequestBlock& block) {
  if (fd_ < 0 && !Connect()) {
    block.error = kNoService;
    return false;
  }
  uint8_t request[index::wire::kRequestSize];
  index::wire::EncodeRequest(block, request);
  ssize_t sent;
  do sent = ::send(fd_, request, sizeof request, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  uint8_t reply[index::wire::kReplySize];
  ssize_t got = -1;
  if (sent == ssize_t(sizeof request)) {
    do got = ::recv(fd_, reply, sizeof reply, 0);
    while (got < 0 && errno == EINTR);
  }
  if (got != ssize_t(sizeof reply)) {
    failure_ = got == 0 ? "the index service closed the connection"
                        : std::string("index service: ") + std::strerror(errno);
    Disconnect();
    block.error = kNoService;
    return false;
  }
  index::wire::DecodeReply(reply, block);
  return true;
}

}  // namespace korvan::applib
