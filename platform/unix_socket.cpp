#include "platform/unix_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/system_call.h"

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
  if (RetryOnInterrupt([&] {
        return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
      }) != 0)
    return SystemFailure("cannot connect to " + path);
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

// Room for a few descriptors more than the one a message is to carry, so
// that every descriptor a message brings is seen and closed.
constexpr size_t kDescriptorRoom = 8;

Status SendWithDescriptors(int socket, const void* data, size_t size, std::span<const int> fds) {
  if (fds.empty() || fds.size() > kDescriptorRoom) return Failure{"sendmsg: descriptor count"};
  iovec io = {const_cast<void*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(kDescriptorRoom * sizeof(int))] = {};
  msghdr msg = {};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = CMSG_SPACE(fds.size_bytes());
  cmsghdr* header = CMSG_FIRSTHDR(&msg);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(fds.size_bytes());
  std::memcpy(CMSG_DATA(header), fds.data(), fds.size_bytes());
  const ssize_t sent =
      RetryOnInterrupt([&] { return ::sendmsg(socket, &msg, MSG_DONTWAIT | MSG_NOSIGNAL); });
  if (sent < 0) return SystemFailure("sendmsg");
  if (size_t(sent) != size) return Failure{"sendmsg: message cut short"};
  return {};
}

Result<ReceivedMessage> ReceiveWithDescriptor(int socket, void* data, size_t size) {
  iovec io = {data, size};
  alignas(cmsghdr) char control[CMSG_SPACE(kDescriptorRoom * sizeof(int))];
  msghdr msg = {};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t got =
      RetryOnInterrupt([&] { return ::recvmsg(socket, &msg, MSG_TRUNC | MSG_CMSG_CLOEXEC); });
  if (got < 0) return SystemFailure("recvmsg");

  ReceivedMessage received;
  received.size = size_t(got);
  size_t descriptors = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&msg); header != nullptr;
       header = CMSG_NXTHDR(&msg, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (++descriptors == 1)
        received.fd.reset(fd);
      else
        ::close(fd);
    }
  }
  if (descriptors > 1 || (msg.msg_flags & MSG_CTRUNC) != 0)
    return Failure{"a message with more descriptors than one"};
  return received;
}

}  // namespace korvan::platform
