// A Service served from a thread of its own, for tests and benchmarks that
// talk to it from the same process. Stopped and joined on destruction.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "host/service.h"
#include "platform/unique_fd.h"

namespace korvan::host::testing {

class ServiceThread {
 public:
  explicit ServiceThread(index::Engine& engine, const ServiceOptions& options = {}) {
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
      error_ = platform::SystemFailure("pipe").message;
      return;
    }
    stop_read_.reset(stop[0]);
    stop_write_.reset(stop[1]);
    platform::Result<std::unique_ptr<Service>> opened = Service::Open(engine, options);
    if (!opened.ok()) {
      error_ = opened.message();
      return;
    }
    service_ = std::move(*opened);
    thread_ = std::thread([this] { (void)service_->ServeUntil(stop_read_.get()); });
  }
  ~ServiceThread() {
    if (thread_.joinable()) {
      char byte = 0;
      (void)!::write(stop_write_.get(), &byte, 1);
      thread_.join();
    }
  }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  bool ok() const { return service_ != nullptr; }
  // Why the service could not be started.
  const std::string& error() const { return error_; }
  Service& service() { return *service_; }
  std::string socket_path() const { return service_->socket_path(); }

 private:
  platform::UniqueFd stop_read_, stop_write_;
  std::string error_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
};

}  // namespace korvan::host::testing
