// A trace that the file system stops taking ends at a whole line: the
// kernel's own short write, through a file size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored), cuts a record anywhere.
#include "host/request_trace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/scratch_dir.h"

namespace korvan::host {
namespace {

constexpr char kFirstLine[] = "# kelm 1: 15 channels, single-user mode";

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files written meanwhile stop at `bytes`; a write past that is short, or
// fails with EFBIG, instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
  bool ok_ = false;
};

struct Traced {
  bool opened = false;
  std::string contents;
  std::string messages;  // on standard error
};

// Opens a trace at `path` and records `requests` write keys into it while
// the file may grow to `limit` bytes.
Traced Trace(const std::string& path, rlim_t limit, int requests) {
  index::RequestBlock request, answer;
  request.function = index::kWriteKey;
  request.key_length = 5;
  std::memcpy(request.key_in, "KEY00", 5);
  uint8_t frame[index::wire::kRequestSize];
  index::wire::EncodeRequest(request, frame);
  Traced traced;
  testing::internal::CaptureStderr();
  {
    FileSizeLimit limited(limit);
    EXPECT_TRUE(limited.ok());
    platform::Result<std::unique_ptr<RequestTrace>> trace = RequestTrace::Open(path, kFirstLine);
    traced.opened = trace.ok();
    if (!trace.ok()) std::fprintf(stderr, "%s\n", trace.message().c_str());
    for (int i = 0; trace.ok() && i < requests; ++i) (*trace)->Record(1, frame, answer);
  }
  traced.messages = testing::internal::GetCapturedStderr();
  traced.contents = Contents(path);
  return traced;
}

TEST(RequestTrace, ARecordThatCannotBeWrittenWholeIsCutOff) {
  platform::testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // One record's length, from a trace without a limit.
  const Traced whole = Trace(dir / "whole", RLIM_INFINITY, 1);
  ASSERT_TRUE(whole.opened);
  const size_t first = std::strlen(kFirstLine) + 1;
  const size_t record = whole.contents.size() - first;
  ASSERT_GT(record, 20u);
  EXPECT_EQ(whole.messages, "");

  struct Case {
    const char* what;
    rlim_t limit;
    bool opened;
    size_t records_kept;
  } cases[] = {
      {"cut inside the third record", first + 2 * record + 29, true, 2},
      {"cut after the second record's request line",
       first + 2 * record + whole.contents.find('\n', first) + 1 - first, true, 2},
      {"cut one byte before the end of the first record", first + record - 1, true, 0},
      {"full after the second record", first + 2 * record, true, 2},
      {"cut inside the first line", first - 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "cut";
    std::filesystem::remove(path);
    const Traced cut = Trace(path, c.limit, 5);
    EXPECT_EQ(cut.opened, c.opened);
    std::string expected = c.opened ? whole.contents.substr(0, first) : "";
    for (size_t i = 0; i < c.records_kept; ++i) expected += whole.contents.substr(first);
    EXPECT_EQ(cut.contents, expected) << "the trace ends at its last whole record";
    if (c.opened) {
      EXPECT_EQ(cut.messages, "\nkelm: KELM_TRACE=" + path +
                                  ": cannot write: File too large; tracing stops\n")
          << "said once";
    } else {
      EXPECT_EQ(cut.messages, "cannot write: File too large\n");
    }
  }
}

}  // namespace
}  // namespace korvan::host
