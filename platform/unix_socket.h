// Unix-domain SOCK_SEQPACKET sockets, the index service's transport: the one
// place where a path becomes a socket address. Descriptors are close-on-exec.
#pragma once

#include <sys/un.h>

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

}  // namespace korvan::platform
