#include "applib/testing/engine_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "index/wire.h"

namespace korvan::applib::testing {

// Plain files, with relative names taken inside the server's directory.
class EngineServer::DirFileApi final : public index::PosixFileApi {
 public:
  explicit DirFileApi(std::string dir) : dir_(std::move(dir)) {}
  int Open(const char* path, bool create, bool shared) override {
    const std::string full = path[0] == '/' ? std::string(path) : dir_ + "/" + path;
    return PosixFileApi::Open(full.c_str(), create, shared);
  }

 private:
  std::string dir_;
};

EngineServer::EngineServer(index::EngineOptions options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/korvan-ix-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return;
  dir_ = tmpl;
  socket_path_ = dir_ + "/service";
  files_ = std::make_unique<DirFileApi>(dir_);
  engine_ = std::make_unique<index::Engine>(*files_, options);

  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0)
    return;
  thread_ = std::thread([this] { Serve(); });
  ok_ = true;
}

EngineServer::~EngineServer() {
  if (thread_.joinable()) {
    char stop = 0;
    (void)!::write(stop_pipe_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) ::close(fd);
  engine_.reset();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::vector<uint8_t> EngineServer::last_request() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return last_request_;
}

int EngineServer::requests_received() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

void EngineServer::Serve() {
  // Entry 0 the stop pipe, entry 1 the listening socket, then connections.
  std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    for (size_t i = 2; i < fds.size();) {
      if (fds[i].revents != 0 && !Answer(fds[i].fd)) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + std::ptrdiff_t(i));
        continue;
      }
      ++i;
    }
  }
  for (size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
  engine_->CloseEveryChannel();
}

bool EngineServer::Answer(int fd) {
  // One byte more than a request, so that a longer message shows as such.
  uint8_t frame[index::wire::kRequestSize + 1];
  ssize_t got;
  do got = ::recv(fd, frame, sizeof frame, 0);
  while (got < 0 && errno == EINTR);
  if (got != ssize_t(index::wire::kRequestSize)) return false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    last_request_.assign(frame, frame + index::wire::kRequestSize);
    ++requests_;
  }
  if (drop_next_.exchange(false)) return false;

  uint8_t request[index::wire::kRequestSize];
  std::memcpy(request, frame, sizeof request);
  index::RequestBlock block;
  index::wire::DecodeRequest(request, block);
  engine_->Dispatch(block);
  uint8_t reply[index::wire::kReplySize];
  index::wire::EncodeReply(block, reply);
  ssize_t sent;
  do sent = ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == ssize_t(sizeof reply);
}

}  // namespace korvan::applib::testing
