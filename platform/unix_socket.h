// Unix-domain SOCK_SEQPACKET sockets, the index service's transport: the one
// place where a path becomes a socket address. Descriptors are close-on-exec.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <span>
#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace korvan::platform {

// The address of socket path `path`; fails (ENAMETOOLONG) when the path and
// its terminating zero do not fit.
Result<sockaddr_un> UnixSocketAddress(const std::string& path);

// A socket connected to the one listening at `path`.
Result<UniqueFd> ConnectSeqPacket(const std::string& path);

// A socket bound to `path` (which must not exist yet), listening with
// `backlog` unless `backlog` is negative; non-blocking when asked.
Result<UniqueFd> BindSeqPacket(const std::string& path, int backlog, bool nonblocking = false);

// Sends `size` bytes as one message on `socket` with the descriptors `fds`
// attached (SCM_RIGHTS, at most 8), without waiting.
Status SendWithDescriptors(int socket, const void* data, size_t size, std::span<const int> fds);

// One message received on `socket`: its whole length (which may exceed the
// room given) and the one descriptor it carried, if any.
struct ReceivedMessage {
  size_t size = 0;
  UniqueFd fd;
};

// Receives one message into `data` (at most `size` bytes are kept), waiting
// for it. A message that carried more than one descriptor fails, with every
// descriptor it brought closed. End of file is a message of size 0.
Result<ReceivedMessage> ReceiveWithDescriptor(int socket, void* data, size_t size);

}  // namespace korvan::platform
