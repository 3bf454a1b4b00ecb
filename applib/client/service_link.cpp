#include "applib/client/service_link.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "applib/client/client_slot.h"
#include "index/wire.h"
#include "platform/spin_wait.h"
#include "platform/system_call.h"
#include "platform/unix_socket.h"

namespace korvan::applib {
namespace {

using index::wire::kReplySize;
using index::wire::kRequestSize;

// A message of the wrong size: the peer does not speak the frame.
platform::Failure WrongSize(const char* what, ssize_t got, size_t want) {
  return {"index service: " + std::string(what) + " of " + std::to_string(got) +
          " bytes instead of " + std::to_string(want)};
}

bool FastPathDisabled() {
  const char* off = std::getenv("KORVAN_NO_FASTPATH");
  return off != nullptr && *off != 0 && std::strcmp(off, "0") != 0;
}

}  // namespace

// Where nothing else can run while the client spins, it does not.
ServiceLink::ServiceLink(std::string socket_path, LinkOptions options)
    : path_(std::move(socket_path)), options_(options) {
  if (!platform::SeveralProcessors()) options_.spin = std::chrono::nanoseconds(0);
}

ServiceLink::~ServiceLink() = default;

// A failed ask leaves the connection in no known state: it is made again,
// and this link asks no more.
platform::Status ServiceLink::Connect() {
  platform::Status status = ConnectSocket();
  if (!status.ok() || !options_.fast_path || ask_refused_ || FastPathDisabled()) return status;
  platform::Result<std::unique_ptr<ClientSlot>> asked = ClientSlot::Ask(fd_.get());
  if (asked.ok()) {
    slot_ = std::move(*asked);
    return {};
  }
  ask_refused_ = true;
  fd_.reset();
  return ConnectSocket();
}

platform::Status ServiceLink::ConnectSocket() {
  std::string path = path_;
  if (path.empty()) {
    const char* env = std::getenv("KELM_SOCKET");
    if (env == nullptr || *env == 0)
      return platform::Failure{"KELM_SOCKET is not set: no index service is running"};
    path = env;
  }
  platform::Result<platform::UniqueFd> fd = platform::ConnectSeqPacket(path);
  if (!fd.ok())
    return platform::Failure{"cannot reach the index service: " + fd.message(), fd.error()};
  fd_ = std::move(*fd);
  return {};
}

// Each failure is told from the call that failed: errno only where a call
// returned -1, never from an earlier call.
platform::Status ServiceLink::Exchange(index::RequestBlock& block) {
  uint8_t request[kRequestSize];
  index::wire::EncodeRequest(block, request);
  const ssize_t sent = platform::RetryOnInterrupt(
      [&] { return ::send(fd_.get(), request, sizeof request, MSG_NOSIGNAL); });
  if (sent < 0) return platform::SystemFailure("index service: send");
  if (sent != ssize_t(sizeof request)) return WrongSize("request sent", sent, sizeof request);

  // MSG_TRUNC reports a longer message's whole length.
  uint8_t frame[kReplySize];
  const ssize_t got =
      platform::RetryOnInterrupt([&] { return ::recv(fd_.get(), frame, sizeof frame, MSG_TRUNC); });
  if (got < 0) return platform::SystemFailure("index service: receive");
  if (got == 0) return platform::Failure{"the index service closed the connection"};
  if (got != ssize_t(sizeof frame)) return WrongSize("reply", got, sizeof frame);
  index::wire::DecodeReply(frame, block);
  return {};
}

platform::Status ServiceLink::Call(index::RequestBlock& block) {
  platform::Status status = fd_.valid() ? platform::Status() : Connect();
  if (status.ok())
    status = slot_ != nullptr ? slot_->Exchange(block, fd_.get(), options_.spin) : Exchange(block);
  if (!status.ok()) {
    slot_.reset();
    fd_.reset();
    block.error = kNoService;
  }
  return status;
}

}  // namespace korvan::applib
