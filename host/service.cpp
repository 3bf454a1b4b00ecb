#include "host/service.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/request_trace.h"
#include "platform/spin_wait.h"
#include "platform/system_call.h"
#include "platform/unix_socket.h"

namespace korvan::host {
namespace {

constexpr const char* kSocketName = "socket";
constexpr const char* kBindingName = "socket.binding";  // until it listens
constexpr const char kDirectoryPrefix[] = "kelm-";  // then mkdtemp's six characters
constexpr int kBacklog = 64;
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

// Where nothing else can run while the service spins, it does not.
Service::Service(index::Engine& engine, const ServiceOptions& options)
    : engine_(engine), options_(options) {
  if (!platform::SeveralProcessors()) options_.spin = std::chrono::nanoseconds(0);
  connections_.reserve(options_.max_connections);
  events_.resize(options_.max_connections + 2);  // every connection, the listener, the event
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
    if (dir.size() + 1 + std::strlen(kBindingName) >= sizeof(sockaddr_un::sun_path)) {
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

  // Bound under a name of its own and renamed into place once it listens:
  // between bind and listen a socket refuses connections, as the socket of
  // a gone host does, and another host starting meanwhile would take it for
  // one and remove it (RemoveStaleDirectories).
  const std::string binding = directory_ + "/" + kBindingName;
  platform::Result<platform::UniqueFd> listener =
      platform::BindSeqPacket(binding, kBacklog, /*nonblocking=*/true);
  if (!listener.ok()) {
    ::unlink(binding.c_str());
    return listener.failure();
  }
  if (::rename(binding.c_str(), socket_path_.c_str()) != 0) {
    platform::Failure failure = platform::SystemFailure("cannot name " + socket_path_);
    ::unlink(binding.c_str());
    return failure;
  }
  listen_fd_ = std::move(*listener);
  epoll_fd_.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_fd_.valid() || !Watch(epoll_fd_.get(), listen_fd_.get(), kListenerTag))
    return platform::SystemFailure("epoll");
  return {};
}

Service::~Service() { Stop(); }

// Each connection's socket is closed before its client is woken, so that a
// client sleeping on its slot finds the hang-up when it looks.
void Service::Stop() {
  for (Connection& c : connections_) {
    c.socket.reset();
    if (c.slot != nullptr) c.slot->WakeClient();
  }
  connections_.clear();
  slot_count_ = 0;
  listen_fd_.reset();
  epoll_fd_.reset();
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  socket_path_.clear();
  directory_.clear();
}

// Each round serves one message of every socket that the kernel reports
// ready and one request of every slot that holds one. For `spin` after a
// request through a slot the service spins: it polls the slots in every
// round, and looks at the sockets without waiting after a round that had
// socket work and otherwise at least every socket_look_interval. Else it
// tells the slots that it sleeps (their clients then ring the doorbell on
// the socket) and waits for the sockets, as a plain socket service does.
// The round in which the caller's event shows is finished first.
bool Service::ServeUntil(int event_fd) {
  if (!epoll_fd_.valid() || !Watch(epoll_fd_.get(), event_fd, kEventTag)) return false;
  bool event = false, failed = false, look_next = true;
  Clock::time_point last_slot_work = Clock::now() - options_.spin, last_look = Clock::now();
  while (!event && !failed) {
    const Clock::time_point now = Clock::now();
    const bool spinning = slot_count_ > 0 && now - last_slot_work < options_.spin;
    int socket_work = 0;
    if (!spinning || look_next || now - last_look >= options_.socket_look_interval) {
      const bool sleep = !spinning && AnnounceSleep();
      socket_work = Look(sleep ? -1 : 0, event);
      if (sleep) EndSleep();
      failed = socket_work < 0;
      last_look = Clock::now();
    }
    look_next = socket_work > 0;
    if (ServeSlots())
      last_slot_work = now;
    else if (spinning)
      platform::SpinPause(now - last_slot_work);
  }
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, event_fd, nullptr);
  return event;
}

int Service::Look(int timeout_ms, bool& event) {
  const int n = ::epoll_wait(epoll_fd_.get(), events_.data(), int(events_.size()), timeout_ms);
  if (n < 0) return errno == EINTR ? 0 : -1;
  int work = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = events_[size_t(i)].data.u64;
    if (tag == kEventTag) {
      event = true;
      continue;
    }
    ++work;
    if (tag == kListenerTag) {
      Accept();
      continue;
    }
    for (size_t c = 0; c < connections_.size(); ++c) {
      if (connections_[c].socket.get() != int(tag)) continue;
      if (!Answer(connections_[c])) Drop(c);
      break;
    }
  }
  return work;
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
  connections_.push_back({std::move(fd), ++connections_accepted_, nullptr});
}

// The socket is closed before the client is woken (see Stop); the slot is
// unmapped with it, and the connection's place goes to the last one.
void Service::Drop(size_t index) {
  Connection& c = connections_[index];
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, c.socket.get(), nullptr);
  c.socket.reset();
  if (c.slot != nullptr) {
    c.slot->WakeClient();
    c.slot.reset();
    --slot_count_;
  }
  std::swap(c, connections_.back());
  connections_.pop_back();
}

// MSG_TRUNC makes recv report a longer message's full length, so a message
// of any size other than one request frame is told apart. The reply is sent
// without waiting: a client reads each reply before it sends its next
// request, so a reply that does not fit at once means the peer is not
// reading, and its connection is closed rather than the host held up.
bool Service::Answer(Connection& c) {
  const ssize_t got = platform::RetryOnInterrupt([&] {
    return ::recv(c.socket.get(), request_, sizeof request_, MSG_DONTWAIT | MSG_TRUNC);
  });
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (got == ssize_t(index::wire::kDoorbellSize) && c.slot != nullptr) return true;
  if (got == ssize_t(index::wire::kFastPathAskSize) &&
      std::memcmp(request_, index::wire::kFastPathAsk, sizeof index::wire::kFastPathAsk) == 0)
    return GrantFastPath(c);
  if (got != ssize_t(sizeof request_) || !Serve(c)) return false;
  const ssize_t sent = platform::RetryOnInterrupt(
      [&] { return ::send(c.socket.get(), reply_, sizeof reply_, MSG_DONTWAIT | MSG_NOSIGNAL); });
  return sent == ssize_t(sizeof reply_);
}

// The answer repeats the ask; the slot's memory file comes with it when it
// is granted. A connection that has a slot already is declined, and keeps
// it. kelm keeps only its mapping of the file.
bool Service::GrantFastPath(Connection& c) {
  if (c.slot == nullptr) {
    platform::Result<ServedSlot::Made> made = ServedSlot::Create();
    if (made.ok() && platform::SendWithDescriptors(c.socket.get(), index::wire::kFastPathAsk,
                                                   sizeof index::wire::kFastPathAsk,
                                                   {{made->file.get()}})
                         .ok()) {
      c.slot = std::move(made->slot);
      ++slot_count_;
      return true;
    }
    if (made.ok()) return false;  // the answer did not go out
  }
  const ssize_t sent = platform::RetryOnInterrupt([&] {
    return ::send(c.socket.get(), index::wire::kFastPathAsk, sizeof index::wire::kFastPathAsk,
                  MSG_DONTWAIT | MSG_NOSIGNAL);
  });
  return sent == ssize_t(sizeof index::wire::kFastPathAsk);
}

bool Service::ServeSlots() {
  bool served = false;
  for (size_t i = 0; i < connections_.size();) {
    Connection& c = connections_[i];
    if (c.slot != nullptr && c.slot->TakeRequest(request_)) {
      served = true;
      if (!Serve(c)) {
        Drop(i);
        continue;  // the last connection has moved into place i
      }
      c.slot->PutReply(reply_);
    }
    ++i;
  }
  return served;
}

// The flags are written before the slots are looked at again, and a client
// writes its request number before it looks at the flag: one of the two
// sees the other, so a request never waits for a service that sleeps.
bool Service::AnnounceSleep() {
  if (slot_count_ == 0) return true;
  for (Connection& c : connections_)
    if (c.slot != nullptr) c.slot->SetSleeping(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (const Connection& c : connections_) {
    if (c.slot != nullptr && c.slot->HasRequest()) {
      EndSleep();
      return false;
    }
  }
  return true;
}

void Service::EndSleep() {
  for (Connection& c : connections_)
    if (c.slot != nullptr) c.slot->SetSleeping(false);
}

bool Service::Serve(const Connection& c) {
  if (options_.tap && !options_.tap(request_)) return false;
  index::wire::DecodeRequest(request_, block_);
  engine_.Dispatch(block_);
  if (options_.trace != nullptr) options_.trace->Record(c.number, request_, block_);
  index::wire::EncodeReply(block_, reply_);
  return true;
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
      } else {
        ::unlink((path + "/" + kBindingName).c_str());  // its host died while binding
      }
      ::rmdir(path.c_str());  // fails, and leaves it, when anything else is inside
    }
    ::closedir(dir);
  }
}

}  // namespace korvan::host
