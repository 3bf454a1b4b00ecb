#include "applib/client/ix_client_c.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "applib/client/ix_client.h"
#include "host/testing/test_service.h"
#include "platform/child_process.h"

namespace korvan::applib {
namespace {

// Runs the C check program with KELM_SOCKET set to `socket` (nullopt:
// removed from its environment); returns its exit status.
int RunCheck(const std::optional<std::string>& socket, const char* mode) {
  std::vector<std::string> env = platform::CurrentEnvironment();
  platform::SetEnvironmentEntry(env, "KELM_SOCKET", socket);
  std::vector<std::string> args = {KORVAN_IX_C_CLIENT_CHECK};
  if (mode != nullptr) args.emplace_back(mode);
  platform::Result<pid_t> pid = platform::StartProgram(args[0], args, {.environment = &env});
  if (!pid.ok()) return -1;
  platform::Result<int> status = platform::WaitForProgram(*pid);
  if (!status.ok() || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

TEST(IxClientC, CProgramTalksToTheService) {
  host::testing::TestService server;
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(RunCheck(server.socket_path(), nullptr), 0);
  EXPECT_EQ(access(server.PathOf("CFILE").c_str(), F_OK), 0);
}

TEST(IxClientC, CProgramWithoutAServiceGetsNoService) {
  host::testing::TestService server;
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(RunCheck(std::nullopt, "no-service"), 0);
  EXPECT_EQ(RunCheck(server.PathOf("nobody"), "no-service"), 0);
}

TEST(IxClientC, SendsTheBlockAsItIsAndWritesBackTheResultFields) {
  host::testing::TestService server;
  ASSERT_TRUE(server.ok());
  IxUseService(server.socket_path());
  korvan_ix_block b;
  std::memset(&b, 0, sizeof b);
  std::memcpy(b.file_name, "ABC", 3);
  b.duplicate_flag = 'd';
  b.key_length = 8;
  b.function = 1;
  b.reserved = 0x5A;
  EXPECT_EQ(korvan_ix_request(&b), 0);
  std::vector<uint8_t> raw = server.last_request();
  ASSERT_EQ(raw.size(), 273u);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 40), "ABC" + std::string(37, '\0'));
  EXPECT_EQ(raw[40], 'd');
  EXPECT_EQ(raw[41], 0) << "the spare byte is not sent: channel follows the flag";
  EXPECT_EQ(raw[43], 8);
  EXPECT_EQ(b.key_length, 8);
  EXPECT_EQ(b.error, 0);

  b.function = 2;
  b.channel = 0;
  EXPECT_EQ(korvan_ix_request(&b), 0);
  EXPECT_EQ(b.key_length, 8) << "the caller's key length, the suffix taken off";
  b.function = 0;
  EXPECT_EQ(korvan_ix_request(&b), 1);
  EXPECT_EQ(b.error, 1);
  IxUseService("");
}

// The report texts of the service's codes, the client's own -1, and one
// fixed text for every other value, so that a C caller can always print it.
TEST(IxClientC, ErrorTextOfEveryKindOfCode) {
  const struct {
    int code;
    std::string text;
  } cases[] = {
      {KORVAN_IX_NOT_FOUND, "Key not found"},
      {KORVAN_IX_LOCKED, "File Locked"},
      {KORVAN_IX_UNKNOWN_FUNCTION, "Unknown KELM function call"},
      {KORVAN_IX_CORRUPT_FREE_CHAIN, "Corrupt header record"},  // 2 and 7 read alike
      {KORVAN_IX_SEEK_FAILED, "Illegal file position(lseek)"},  // reserved, yet named
      {KORVAN_IX_OK, "Success"},
      {KORVAN_IX_NO_SERVICE, "KELM service not reachable"},
      {15, "Unknown error code"},
      {19, "Unknown error code"},
      {28, "Unknown error code"},
      {-2, "Unknown error code"},
      {0x10004, "Unknown error code"},  // not 4 cut to 16 bits
  };
  for (const auto& c : cases) EXPECT_EQ(korvan_ix_error_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace korvan::applib
