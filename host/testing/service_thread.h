// A Service served from a thread of its own, for tests and benchmarks that
// talk to it from the same process. Stopped and joined on destruction.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "host/service.h"

namespace korvan::host::testing {

class ServiceThread {
 public:
  ServiceThread(index::Engine& engine, const ServiceOptions& options = {}) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    service_ = Service::Open(engine, options, &error_);
    if (service_) thread_ = std::thread([this] { service_->ServeUntil(stop_[0]); });
  }
  ~ServiceThread() {
    if (thread_.joinable()) {
      char byte = 0;
      (void)!::write(stop_[1], &byte, 1);
      thread_.join();
    }
    service_.reset();
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
  }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  bool ok() const { return service_ != nullptr; }
  const std::string& error() const { return error_; }
  Service& service() { return *service_; }
  std::string socket_path() const { return service_->socket_path(); }

 private:
  int stop_[2] = {-1, -1};
  std::string error_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
};

}  // namespace korvan::host::testing
