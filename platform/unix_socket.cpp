#include "platform/unix_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace korvan::platform {

Result<sockaddr_un> UnixSocketAddress(const std::string& path) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path)
    return SystemFailure("socket path too long: " + path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

Result<UniqueFd> ConnectSeqPacket(const std::string& path) {
  Result<sockaddr_un> addr = UnixSocketAddress(path);
  if (!addr.ok()) return addr.failure();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return SystemFailure("socket");
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    if (errno != EINTR) return SystemFailure("cannot connect to " + path);
  }
  return fd;
}

Result<UniqueFd> BindSeqPacket(const std::string& path, int backlog, bool nonblocking) {
  Result<sockaddr_un> addr = UnixSocketAddress(path);
  if (!addr.ok()) return addr.failure();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0),
                       0));
  if (!fd.valid()) return SystemFailure("socket");
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return SystemFailure("cannot bind " + path);
  if (backlog >= 0 && ::listen(fd.get(), backlog) != 0)
    return SystemFailure("cannot listen on " + path);
  return fd;
}

}  // namespace korvan::platform
