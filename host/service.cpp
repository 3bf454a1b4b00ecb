#include "host/service.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/request_trace.h"
#include "platform/unix_socket.h"

namespace korvan::host {
namespace {

constexpr const char* kSocketName = "socket";
constexpr const char kDirectoryPrefix[] = "kelm-";  // then mkdtemp's six characters
constexpr int kBacklog = 64;
constexpr int kEventBatch = 16;
// epoll tags of the two descriptors that are not connections.
constexpr uint64_t kEventTag = ~uint64_t(0);
constexpr uint64_t kListenerTag = ~uint64_t(0) - 1;

bool Watch(int epoll_fd, int fd, uint64_t tag) {
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.u64 = tag;
  return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Where the private directory may go, in order of preference: only set,
// absolute names count.
std::vector<std::string> DirectoryBases() {
  std::vector<std::string> bases;
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] == '/') bases.emplace_back(value);
  }
  bases.emplace_back("/tmp");
  return bases;
}

}  // namespace

Service::Service(index::Engine& engine, const ServiceOptions& options)
    : engine_(engine), options_(options) {
  connections_.reserve(options_.max_connections);
}

platform::Result<std::unique_ptr<Service>> Service::Open(index::Engine& engine,
                                                          const ServiceOptions& options) {
  std::unique_ptr<Service> service(new Service(engine, options));
  // On failure the destructor removes what was made.
  if (platform::Status bound = service->Bind(); !bound.ok()) return bound.failure();
  return service;
}

// mkdtemp makes the directory with mode 0700, so no other user can reach
// the socket inside whatever the umask; the peer check at accept covers
// users who can pass any permission (root).
platform::Status Service::Bind() {
  platform::Failure reason{"no directory for the service socket"};
  for (const std::string& base : DirectoryBases()) {
    std::string dir = base + (base.back() == '/' ? "" : "/") + kDirectoryPrefix + "XXXXXX";
    if (dir.size() + 1 + std::strlen(kSocketName) >= sizeof(sockaddr_un::sun_path)) {
      reason = {"socket path under " + base + " is too long", ENAMETOOLONG};
      continue;
    }
    if (mkdtemp(dir.data()) == nullptr) {
      reason = platform::SystemFailure("cannot create a directory under " + base);
      continue;
    }
    directory_ = dir;
    break;
  }
  if (directory_.empty()) return reason;
  socket_path_ = directory_ + "/" + kSocketName;

  platform::Result<platform::UniqueFd> listener =
      platform::BindSeqPacket(socket_path_, kBacklog, /*nonblocking=*/true);
  if (!listener.ok()) return listener.failure();
  listen_fd_ = std::move(*listener);
  epoll_fd_.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_fd_.valid() || !Watch(epoll_fd_.get(), listen_fd_.get(), kListenerTag))
    return platform::SystemFailure("epoll");
  return {};
}

Service::~Service() { Stop(); }

void Service::Stop() {
  connections_.clear();
  listen_fd_.reset();
  epoll_fd_.reset();
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  socket_path_.clear();
  directory_.clear();
}

// Each round answers the requests that are waiting, one per connection in
// the order the kernel reports them, then takes new connections, and ends
// when the caller's event is among what woke it.
bool Service::ServeUntil(int event_fd) {
  if (!epoll_fd_.valid() || !Watch(epoll_fd_.get(), event_fd, kEventTag)) return false;
  epoll_event events[kEventBatch];
  bool event = false, failed = false;
  while (!event && !failed) {
    const int n = ::epoll_wait(epoll_fd_.get(), events, kEventBatch, -1);
    if (n < 0) {
      failed = errno != EINTR;
      continue;
    }
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kEventTag)
        event = true;
      else if (tag == kListenerTag)
        Accept();
      else if (!Answer(int(tag)))
        Drop(int(tag));
    }
  }
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, event_fd, nullptr);
  return event;
}

void Service::Accept() {
  platform::UniqueFd fd(
      ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.valid()) return;
  ucred peer = {};
  socklen_t size = sizeof peer;
  const bool same_user = ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                         size == sizeof peer && peer.uid == options_.peer_uid;
  if (!same_user || connections_.size() >= options_.max_connections ||
      !Watch(epoll_fd_.get(), fd.get(), uint64_t(fd.get())))
    return;
  connections_.push_back({std::move(fd), ++connections_accepted_});
}

uint64_t Service::ConnectionNumber(int fd) const {
  for (const Connection& c : connections_)
    if (c.fd.get() == fd) return c.number;
  return 0;
}

void Service::Drop(int fd) {
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, fd, nullptr);
  for (Connection& c : connections_) {
    if (c.fd.get() == fd) {
      std::swap(c, connections_.back());
      connections_.pop_back();
      break;
    }
  }
}

// MSG_TRUNC makes recv report a longer message's full length, so a message
// of any size other than one request frame is told apart. The reply is sent
// without waiting: a client reads each reply before it sends its next
// request, so a reply that does not fit at once means the peer is not
// reading, and its connection is closed rather than the host held up.
bool Service::Answer(int fd) {
  ssize_t got;
  do got = ::recv(fd, request_, sizeof request_, MSG_DONTWAIT | MSG_TRUNC);
  while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (got != ssize_t(sizeof request_)) return false;
  if (options_.tap && !options_.tap(request_)) return false;

  index::wire::DecodeRequest(request_, block_);
  engine_.Dispatch(block_);
  if (options_.trace != nullptr) options_.trace->Record(ConnectionNumber(fd), request_, block_);
  index::wire::EncodeReply(block_, reply_);
  ssize_t sent;
  do sent = ::send(fd, reply_, sizeof reply_, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == ssize_t(sizeof reply_);
}

namespace {

// Whether a socket at `path` has no listener any more: only a refused
// connection says so (a socket of a running host takes it, and is closed at
// once; one whose backlog is full answers EAGAIN, without a wait).
bool Unanswered(const std::string& path) {
  platform::Result<sockaddr_un> addr = platform::UnixSocketAddress(path);
  if (!addr.ok()) return false;
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return false;
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 &&
         errno == ECONNREFUSED;
}

constexpr time_t kEmptyDirectoryAge = 60;  // seconds

}  // namespace

void RemoveStaleDirectories(uid_t uid) {
  const size_t name_length = std::strlen(kDirectoryPrefix) + 6;
  for (const std::string& base : DirectoryBases()) {
    DIR* dir = ::opendir(base.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() != name_length ||
          name.compare(0, std::strlen(kDirectoryPrefix), kDirectoryPrefix) != 0)
        continue;
      const std::string path = base + (base.back() == '/' ? "" : "/") + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
      const std::string socket = path + "/" + kSocketName;
      struct stat sock;
      if (::lstat(socket.c_str(), &sock) == 0) {
        if (S_ISSOCK(sock.st_mode) && sock.st_uid == uid && Unanswered(socket))
          ::unlink(socket.c_str());
        else
          continue;
      } else if (errno != ENOENT || ::time(nullptr) - st.st_mtime < kEmptyDirectoryAge) {
        continue;
      }
      ::rmdir(path.c_str());  // fails, and leaves it, when anything else is inside
    }
    ::closedir(dir);
  }
}

}  // namespace korvan::host
