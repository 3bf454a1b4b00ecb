#include "host/request_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "index/request_line.h"
#include "platform/system_call.h"

namespace korvan::host {

platform::Result<std::unique_ptr<RequestTrace>> RequestTrace::Open(const std::string& path,
                                                                   const std::string& first_line) {
  // O_NONBLOCK: opening a FIFO must not wait for a reader; it is refused below.
  platform::UniqueFd fd(::open(path.c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                               0600));
  if (!fd.valid()) {
    if (errno == ELOOP) return platform::Failure{"a symbolic link is not followed", ELOOP};
    // A directory, or a FIFO or device without a reader.
    if (errno == EISDIR || errno == ENXIO) return platform::Failure{"not a regular file", errno};
    return platform::SystemFailure("cannot open");
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return platform::SystemFailure("cannot stat");
  if (!S_ISREG(st.st_mode)) return platform::Failure{"not a regular file"};
  std::unique_ptr<RequestTrace> trace(new RequestTrace(std::move(fd), path));
  if (platform::Status written = trace->Append(first_line + "\n"); !written.ok())
    return written.failure();
  return trace;
}

platform::Status RequestTrace::Append(const std::string& text) {
  // Where the text begins: a write cut short (a full disk) is cut off there
  // again, so that the trace ends at a whole line.
  const off_t start = ::lseek(fd_.get(), 0, SEEK_END);
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = platform::RetryOnInterrupt(
        [&] { return ::write(fd_.get(), text.data() + written, text.size() - written); });
    if (n > 0) {
      written += size_t(n);
      continue;
    }
    platform::Failure failure = n < 0 ? platform::SystemFailure("cannot write")
                                      : platform::Failure{"cannot write: nothing written", ENOSPC};
    if (written > 0 && (start < 0 || ::ftruncate(fd_.get(), start) != 0))
      failure.message += ", and its last line stays cut short";
    return failure;
  }
  return {};
}

void RequestTrace::Record(uint64_t connection, const uint8_t (&frame)[index::wire::kRequestSize],
                          const index::RequestBlock& answer) {
  if (!fd_.valid()) return;
  index::RequestBlock request;
  index::wire::DecodeRequest(frame, request);
  const std::string text = index::FormatRequest(request) + "\n# " + index::FormatResult(answer) +
                           " connection=" + std::to_string(connection) + "\n";
  if (platform::Status written = Append(text); !written.ok()) {
    std::fprintf(stderr, "\nkelm: KELM_TRACE=%s: %s; tracing stops\n", path_.c_str(),
                 written.message().c_str());
    fd_.reset();
  }
}

}  // namespace korvan::host
