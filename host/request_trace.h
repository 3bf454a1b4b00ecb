// KELM_TRACE: every request the service answers, appended to a file as the
// request shell speaks it (index/request_line.h): the request line with all
// seven names, then its result line as a "# " comment with the connection
// it came from. Fed to ixsh on a copy of the files, a trace replays the
// requests. Off unless kelm finds KELM_TRACE in its environment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "index/request.h"
#include "index/wire.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace korvan::host {

class RequestTrace {
 public:
  // Opens `path` to append to it, created private to the user (0600). A
  // symbolic link, or anything but a regular file (a FIFO, a device, a
  // directory), is refused, and nothing is waited for. `first_line` is
  // written at once, before any request.
  static platform::Result<std::unique_ptr<RequestTrace>> Open(const std::string& path,
                                                              const std::string& first_line);

  // Appends the request of `frame` from connection `connection`, answered
  // with `answer`, at once (nothing is kept back), whole or not at all: a
  // record that cannot be written whole (a full disk) is cut off again, so
  // the trace ends at a whole line. After a failed write the trace says so
  // once on standard error and stops.
  void Record(uint64_t connection, const uint8_t (&frame)[index::wire::kRequestSize],
              const index::RequestBlock& answer);

 private:
  RequestTrace(platform::UniqueFd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  // Writes `text` at the end of the file, or leaves the file as it was.
  platform::Status Append(const std::string& text);

  platform::UniqueFd fd_;
  std::string path_;
};

}  // namespace korvan::host
