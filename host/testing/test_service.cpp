#include "host/testing/test_service.h"

#include <algorithm>

#include "host/testing/service_thread.h"

namespace korvan::host::testing {

// Plain files, with relative names taken inside the service's directory.
class TestService::DirFileApi final : public index::FileApiWrapper {
 public:
  explicit DirFileApi(std::string dir) : FileApiWrapper(posix_), dir_(std::move(dir)) {}
  int Open(const char* path, bool create, bool shared) override {
    const std::string full = path[0] == '/' ? std::string(path) : dir_ + "/" + path;
    return posix_.Open(full.c_str(), create, shared);
  }

 private:
  index::PosixFileApi posix_;  // the wrapper's target, which it only names until it is made
  std::string dir_;
};

TestService::TestService(index::EngineOptions options, ServiceOptions service_options) {
  if (!dir_.ok()) return;
  files_ = std::make_unique<DirFileApi>(dir_.path());
  engine_ = std::make_unique<index::Engine>(*files_, options);
  service_options.tap = [this](const uint8_t (&frame)[index::wire::kRequestSize]) {
    int number = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      number = int(requests_.size());
      requests_.emplace_back(frame, frame + index::wire::kRequestSize);
    }
    const bool dropped = drop_next_.exchange(false) || number == drop_at_.load();
    return !dropped;
  };
  served_ = std::make_unique<ServiceThread>(*engine_, service_options);
}

TestService::~TestService() {
  served_.reset();  // joins the thread before the engine goes
  if (engine_) engine_->CloseEveryChannel();
}

bool TestService::ok() const { return served_ != nullptr && served_->ok(); }

std::string TestService::socket_path() const { return served_->socket_path(); }

std::vector<uint8_t> TestService::last_request() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_.empty() ? std::vector<uint8_t>() : requests_.back();
}

int TestService::requests_received() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return int(requests_.size());
}

std::vector<std::vector<uint8_t>> TestService::requests_from(int first) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const size_t from = std::min(size_t(std::max(first, 0)), requests_.size());
  return {requests_.begin() + long(from), requests_.end()};
}

}  // namespace korvan::host::testing
