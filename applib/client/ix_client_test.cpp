#include "applib/client/ix_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applib/client/client_variables.h"
#include "applib/shared_variables.h"
#include "host/testing/test_service.h"
#include "index/wire.h"
#include "platform/unix_socket.h"

namespace korvan::applib {
namespace {

using namespace std::string_literals;
using index::RequestBlock;

// Sets KELM_SOCKET (nullopt: unsets it) and restores it on destruction.
class SocketVariable {
 public:
  explicit SocketVariable(const std::optional<std::string>& value) {
    if (const char* v = std::getenv("KELM_SOCKET")) saved_ = v;
    if (value)
      setenv("KELM_SOCKET", value->c_str(), 1);
    else
      unsetenv("KELM_SOCKET");
  }
  ~SocketVariable() {
    if (saved_)
      setenv("KELM_SOCKET", saved_->c_str(), 1);
    else
      unsetenv("KELM_SOCKET");
  }

 private:
  std::optional<std::string> saved_;
};

// A text as a field of `size` bytes, cut or padded with zeros.
void Fill(uint8_t* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

class IxClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    ResetSharedVariables();
    IxUseService(server_.socket_path());
  }
  void TearDown() override { ResetSharedVariables(); }

  // The last request as the service received it.
  RequestBlock Sent() {
    std::vector<uint8_t> raw = server_.last_request();
    EXPECT_EQ(raw.size(), index::wire::kRequestSize);
    raw.resize(index::wire::kRequestSize);
    uint8_t frame[index::wire::kRequestSize];
    std::memcpy(frame, raw.data(), sizeof frame);
    RequestBlock b;
    index::wire::DecodeRequest(frame, b);
    return b;
  }

  // A create through a request block of the test's own, as a program that
  // keeps its own fields does it; leaves the client block alone.
  int16_t CreateOwn(const std::string& name, char flag, int16_t key_length) {
    RequestBlock r;
    Fill(r.file_name, sizeof r.file_name, name);
    r.duplicate_flag = uint8_t(flag);
    r.key_length = key_length;
    r.function = index::kCreate;
    IXJUMP(r);
    return r.error;
  }

  int16_t Open(const std::string& name) {
    int16_t channel = 0, dups = -1, keylen = -1, err = -1;
    IXOPEN(name, channel, dups, keylen, err);
    EXPECT_EQ(err, 0) << name;
    return channel;
  }

  host::testing::TestService server_;
};

TEST_F(IxClientTest, CreateSendsTheNamePaddedWithZerosTo40Bytes) {
  int16_t err = -7;
  IXCREATE("ABC", 0, 8, err);
  EXPECT_EQ(err, 0);
  const std::vector<uint8_t> raw = server_.last_request();
  ASSERT_EQ(raw.size(), index::wire::kRequestSize);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 40), "ABC" + std::string(37, '\0'));
  const RequestBlock sent = Sent();
  EXPECT_EQ(sent.duplicate_flag, 'U');
  EXPECT_EQ(sent.key_length, 8);
  EXPECT_EQ(sent.function, index::kCreate);
  EXPECT_EQ(access(server_.PathOf("ABC").c_str(), F_OK), 0);
}

TEST_F(IxClientTest, IxcallFitsEveryTextToItsField) {
  struct Case {
    std::string name, dup, key_in, key_out;
    std::string sent_name;
    char sent_dup;
    std::string sent_key_in, sent_key_out;
  };
  const std::string n50(50, 'N'), k120(120, 'K'), o200(200, 'O');
  for (const Case& c : std::vector<Case>{
           {"", "", "", "", std::string(40, '\0'), 'U', std::string(110, '\0'),
            std::string(110, '\0')},
           {n50, "dX", k120, o200, n50.substr(0, 40), 'd', k120.substr(0, 110),
            o200.substr(0, 110)},
           {std::string(39, 'F'), "u", "key\0in"s, "xyz", std::string(39, 'F') + '\0', 'u',
            "key\0in"s + std::string(104, '\0'), "xyz" + std::string(107, '\0')},
       }) {
    ClientBlock& b = client_variables.request_block;
    b = ClientBlock{};
    b.file_name = c.name;
    b.duplicate_flag = c.dup;
    b.key_in = c.key_in;
    b.key_out = c.key_out;
    b.function = 0;  // unknown: answered with 1, nothing done
    IXCALL();
    const RequestBlock sent = Sent();
    EXPECT_EQ(Bytes(sent.file_name, 40), c.sent_name);
    EXPECT_EQ(sent.duplicate_flag, uint8_t(c.sent_dup));
    EXPECT_EQ(Bytes(sent.key_in, 110), c.sent_key_in);
    EXPECT_EQ(Bytes(sent.key_out, 110), c.sent_key_out);
    EXPECT_EQ(b.error, index::kUnknownFunction);
    // What stays in the block is what was sent.
    EXPECT_EQ(b.file_name, c.sent_name);
    EXPECT_EQ(b.key_in, c.sent_key_in);
    EXPECT_EQ(b.duplicate_flag, std::string(1, c.sent_dup));
  }
}

TEST_F(IxClientTest, KeyOutIsCutToTheKeyLengthReturned) {
  // An unknown function comes back with the key length sent, key out zeros.
  struct Case {
    int16_t key_length;
    size_t kept;
  };
  for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{8, 8}, Case{110, 110}, Case{112, 110},
                        Case{300, 110}}) {
    ClientBlock& b = client_variables.request_block;
    b.key_out = "stale";
    b.key_length = c.key_length;
    b.function = 18;
    IXCALL();
    EXPECT_EQ(b.key_length, c.key_length);
    EXPECT_EQ(b.key_out, std::string(c.kept, '\0')) << c.key_length;
  }
}

TEST_F(IxClientTest, FirstOpenSendsDuplicateFlagU) {
  ASSERT_EQ(CreateOwn("FIRST", 'd', 5), 0);
  int16_t channel = 0, dups = -1, keylen = -1, err = -1;
  IXOPEN("FIRST", channel, dups, keylen, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Sent().duplicate_flag, 'U');
  EXPECT_EQ(dups, 1) << "the file's own flag comes back";
  EXPECT_EQ(client_variables.request_block.duplicate_flag, "d");
}

TEST_F(IxClientTest, OpenTellsWhetherTheFileAllowsDuplicateKeys) {
  struct Case {
    char flag;
    int16_t dups;
  };
  for (const Case& c : {Case{'d', 1}, Case{'D', 1}, Case{'u', 0}, Case{'U', 0}}) {
    const std::string name = std::string("KIND_") + c.flag;
    ASSERT_EQ(CreateOwn(name, c.flag, 6), 0);
    int16_t channel = 0, dups = -1, keylen = -1, err = -1;
    IXOPEN(name, channel, dups, keylen, err);
    EXPECT_EQ(err, 0) << c.flag;
    EXPECT_EQ(dups, c.dups) << c.flag;
    EXPECT_EQ(keylen, 6) << c.flag;
    EXPECT_EQ(channel, client_variables.request_block.channel);
    IXCLOSE(channel);
    EXPECT_EQ(client_variables.request_block.error, 0);
    EXPECT_EQ(client_variables.request_block.key_length, 0);
  }
}

TEST_F(IxClientTest, ReadsOnADuplicateKeyFileReturnTheCallersKeyLength) {
  int16_t err = -1;
  IXCREATE("DUPS", 1, 8, err);
  ASSERT_EQ(err, 0);
  const int16_t ch = Open("DUPS");
  EXPECT_EQ(client_variables.request_block.key_length, 8);
  for (int16_t rec : std::initializer_list<int16_t>{6, 5}) {
    IXWRITE(ch, "ABCDEFGH", rec, err);
    ASSERT_EQ(err, 0);
  }

  int16_t rec = 5;
  IXREAD(ch, "ABCDEFGH", rec, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(rec, 5);
  EXPECT_EQ(client_variables.request_block.key_length, 8);
  EXPECT_EQ(client_variables.request_block.key_out, "ABCDEFGH");

  std::string keyout;
  int16_t recout = -1;
  IXREADGE(ch, "ABCDEFGA", 0, keyout, recout, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(keyout, "ABCDEFGH");
  EXPECT_EQ(recout, 5);
  IXNEXT(ch, keyout, recout, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(keyout, "ABCDEFGH");
  EXPECT_EQ(recout, 6);
  IXNEXT(ch, keyout, recout, err);
  EXPECT_EQ(err, index::kNotFound);
  EXPECT_EQ(keyout.size(), 8u);
}

TEST_F(IxClientTest, ReadAlwaysOverwritesRec) {
  int16_t err = -1;
  IXCREATE("READS", 0, 4, err);
  const int16_t ch = Open("READS");
  IXWRITE(ch, "BBBB", 7, err);
  ASSERT_EQ(err, 0);
  struct Case {
    std::string key;
    int16_t err, rec;
  };
  for (const Case& c : {Case{"BBBB", 0, 7}, Case{"AAAA", 4, 0}, Case{"CCCC", 4, 0}}) {
    int16_t rec = 1234;
    IXREAD(ch, c.key, rec, err);
    EXPECT_EQ(err, c.err) << c.key;
    EXPECT_EQ(rec, c.rec) << c.key;
    EXPECT_EQ(rec, client_variables.request_block.record_out);
  }
}

TEST_F(IxClientTest, EachEntrySetsOnlyTheFieldsItNames) {
  ClientBlock& b = client_variables.request_block;
  b.file_name = "PRIOR";
  b.duplicate_flag = "d";
  b.channel = 3;
  b.key_length = 7;
  b.key_in = "PRIORKEY";
  b.record_in = 11;
  b.record_out = 13;
  b.error = 99;

  std::string keyout;
  int16_t recout = 0, err = 0;
  struct Row {
    const char* entry;
    std::function<void()> call;
    std::function<void(RequestBlock&)> names;  // the fields the entry sets
  };
  auto key = [](RequestBlock& e, int16_t ch, const char* k, int16_t rec) {
    e.channel = ch;
    Fill(e.key_in, sizeof e.key_in, k);
    e.record_in = rec;
  };
  const std::vector<Row> rows = {
      {"IXCREATE", [&] { IXCREATE("NEWNAME", 1, 9, err); },
       [](RequestBlock& e) {
         e.function = 1;
         Fill(e.file_name, 40, "NEWNAME");
         e.duplicate_flag = 'D';
         e.key_length = 9;
       }},
      {"IXCREATE unique", [&] { IXCREATE("UNAME", 0, 4, err); },
       [](RequestBlock& e) {
         e.function = 1;
         Fill(e.file_name, 40, "UNAME");
         e.duplicate_flag = 'U';
         e.key_length = 4;
       }},
      {"IXCREATEK", [&] { IXCREATEK("KNAME", 2, "KEYTEXT", err); },
       [](RequestBlock& e) {
         e.function = 1;
         Fill(e.file_name, 40, "?KNAME");
         e.duplicate_flag = 'D';
         e.key_length = 1;
         Fill(e.key_in, 110, "KEYTEXT");
       }},
      {"IXOPEN",
       [&] {
         int16_t ch = 4, dups = 0, keylen = 0;
         IXOPEN("OPENME", ch, dups, keylen, err);
       },
       [](RequestBlock& e) {
         e.function = 2;
         Fill(e.file_name, 40, "OPENME");
         e.channel = 4;
       }},
      {"IXCLOSE", [&] { IXCLOSE(5); },
       [](RequestBlock& e) {
         e.function = 3;
         e.channel = 5;
       }},
      {"IXREAD",
       [&] {
         int16_t rec = 21;
         IXREAD(6, "RKEY", rec, err);
       },
       [&](RequestBlock& e) {
         e.function = 4;
         key(e, 6, "RKEY", 21);
       }},
      {"IXREADGE", [&] { IXREADGE(6, "GKEY", 22, keyout, recout, err); },
       [&](RequestBlock& e) {
         e.function = 5;
         key(e, 6, "GKEY", 22);
       }},
      {"IXNEXT", [&] { IXNEXT(7, keyout, recout, err); },
       [](RequestBlock& e) {
         e.function = 6;
         e.channel = 7;
       }},
      {"IXPREV", [&] { IXPREV(8, keyout, recout, err); },
       [](RequestBlock& e) {
         e.function = 7;
         e.channel = 8;
       }},
      {"IXWRITE", [&] { IXWRITE(1, "WKEY", 23, err); },
       [&](RequestBlock& e) {
         e.function = 10;
         key(e, 1, "WKEY", 23);
       }},
      {"IXDELETE", [&] { IXDELETE(2, "DKEY", 24, err); },
       [&](RequestBlock& e) {
         e.function = 11;
         key(e, 2, "DKEY", 24);
       }},
      {"IXNEXTK", [&] { IXNEXTK(3, "NKEY", 25, keyout, recout, err); },
       [&](RequestBlock& e) {
         e.function = 12;
         key(e, 3, "NKEY", 25);
       }},
      {"IXCLOSEALL", [&] { IXCLOSEALL(); }, [](RequestBlock& e) { e.function = 13; }},
      {"IXPREVK", [&] { IXPREVK(4, "PKEY", 26, keyout, recout, err); },
       [&](RequestBlock& e) {
         e.function = 14;
         key(e, 4, "PKEY", 26);
       }},
      {"IXREWRITE", [&] { IXREWRITE(5, "XKEY", 27, err); },
       [&](RequestBlock& e) {
         e.function = 15;
         key(e, 5, "XKEY", 27);
       }},
  };
  for (const Row& row : rows) {
    // What the block holds now goes out, except the fields the entry sets.
    RequestBlock want;
    Fill(want.file_name, 40, b.file_name);
    want.duplicate_flag = b.duplicate_flag.empty() ? 'U' : uint8_t(b.duplicate_flag[0]);
    want.channel = b.channel;
    want.key_length = b.key_length;
    want.function = b.function;
    Fill(want.key_in, 110, b.key_in);
    want.record_in = b.record_in;
    Fill(want.key_out, 110, b.key_out);
    want.record_out = b.record_out;
    want.error = b.error;
    row.names(want);
    const int before = server_.requests_received();

    row.call();

    ASSERT_EQ(server_.requests_received(), before + 1) << row.entry;
    uint8_t frame[index::wire::kRequestSize];
    index::wire::EncodeRequest(want, frame);
    EXPECT_EQ(server_.last_request(), std::vector<uint8_t>(frame, frame + sizeof frame))
        << row.entry;
  }
}

TEST_F(IxClientTest, EntriesHandBackTheResultsOfTheirRequest) {
  int16_t err = -1;
  IXCREATE("RESULTS", 0, 3, err);
  const int16_t ch = Open("RESULTS");
  for (const char* k : {"AAA", "BBB", "CCC"}) {
    IXWRITE(ch, k, int16_t(k[0]), err);
    ASSERT_EQ(err, 0);
  }
  IXREWRITE(ch, "BBB", 200, err);
  EXPECT_EQ(err, 0);

  struct Case {
    const char* entry;
    std::function<void(std::string&, int16_t&, int16_t&)> call;
    std::string key;
    int16_t rec, err;
  };
  for (const Case& c : std::vector<Case>{
           {"IXREADGE", [&](auto& k, auto& r, auto& e) { IXREADGE(ch, "B", 0, k, r, e); }, "BBB",
            200, 0},
           {"IXNEXT", [&](auto& k, auto& r, auto& e) { IXNEXT(ch, k, r, e); }, "CCC", 'C', 0},
           {"IXPREV", [&](auto& k, auto& r, auto& e) { IXPREV(ch, k, r, e); }, "BBB", 200, 0},
           {"IXNEXTK", [&](auto& k, auto& r, auto& e) { IXNEXTK(ch, "AAA", 'A', k, r, e); },
            "BBB", 200, 0},
           {"IXPREVK", [&](auto& k, auto& r, auto& e) { IXPREVK(ch, "BBB", 200, k, r, e); },
            "AAA", 'A', 0},
           {"IXREADGE past the end",
            [&](auto& k, auto& r, auto& e) { IXREADGE(ch, "D", 0, k, r, e); }, "\xFF\xFF\xFF",
            32500, 4},
       }) {
    std::string keyout = "stale";
    int16_t recout = -1, e = -1;
    c.call(keyout, recout, e);
    EXPECT_EQ(e, c.err) << c.entry;
    EXPECT_EQ(keyout, c.key) << c.entry;
    EXPECT_EQ(recout, c.rec) << c.entry;
  }

  IXDELETE(ch, "BBB", 200, err);
  EXPECT_EQ(err, 0);
  IXDELETE(ch, "BBB", 200, err);
  EXPECT_EQ(err, index::kNotFoundForDelete);
  IXWRITE(ch, "AAA", 1, err);
  EXPECT_EQ(err, index::kKeyExists);
  IXCLOSEALL();
  EXPECT_EQ(client_variables.request_block.error, 0);
  EXPECT_EQ(client_variables.request_block.channel, index::kDefaultChannels)
      << "close all answers the channel count";
  int16_t rec = 0;
  IXREAD(ch, "AAA", rec, err);
  EXPECT_EQ(err, index::kNotOpen);
}

TEST_F(IxClientTest, ArgumentsMayShareOneVariable) {
  int16_t err = -1;
  IXCREATE("SHARED", 0, 2, err);
  int16_t ch = 0, dups = 0, keylen = 0;
  IXOPEN("SHARED", ch, dups, keylen, err);
  IXWRITE(ch, "KA", 1, err);
  IXWRITE(ch, "KB", 2, err);
  std::string key = "KA";
  int16_t rec = 1;
  IXNEXTK(ch, key, rec, key, rec, err);  // key and key out, rec and rec out alike
  EXPECT_EQ(err, 0);
  EXPECT_EQ(key, "KB");
  EXPECT_EQ(rec, 2);
}

TEST_F(IxClientTest, WithoutAServiceARequestEndsWithNoService) {
  // A socket bound at this path, but nobody listens.
  const std::string quiet = server_.PathOf("quiet");
  platform::Result<platform::UniqueFd> bound = platform::BindSeqPacket(quiet, -1);
  ASSERT_TRUE(bound.ok()) << bound.message();
  struct Case {
    const char* why;
    std::optional<std::string> variable;
  };
  for (const Case& c : {Case{"KELM_SOCKET unset", std::nullopt}, Case{"KELM_SOCKET empty", ""},
                        Case{"no socket at the path", server_.PathOf("missing")},
                        Case{"nobody listening", quiet}}) {
    SocketVariable variable(c.variable);
    IxUseService("");
    ClientBlock& b = client_variables.request_block;
    b = ClientBlock{};
    b.file_name = "NOSERVICE";
    b.channel = 3;
    b.key_length = 4;
    b.record_out = 13;
    const auto start = std::chrono::steady_clock::now();
    int16_t rec = 55, err = 0;
    IXREAD(3, "KEY", rec, err);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.why;
    EXPECT_EQ(err, kNoService) << c.why;
    EXPECT_EQ(b.error, kNoService) << c.why;
    EXPECT_EQ(rec, 13) << c.why << ": rec is data record out, as the block held it";
    EXPECT_EQ(b.channel, 3) << c.why;
    EXPECT_EQ(b.key_length, 4) << c.why;
    EXPECT_EQ(b.duplicate_flag, "U") << c.why;
    EXPECT_EQ(b.key_out, std::string(4, '\0')) << c.why;
    EXPECT_EQ(b.key_in, "KEY" + std::string(107, '\0')) << c.why;
  }
  EXPECT_EQ(server_.requests_received(), 0);
}

TEST_F(IxClientTest, ConnectionClosedMidRequestEndsWithNoServiceAndTheNextRequestReconnects) {
  int16_t err = -1;
  IXCREATE("DROP", 0, 4, err);
  const int16_t ch = Open("DROP");
  IXWRITE(ch, "KEY1", 9, err);
  ASSERT_EQ(err, 0);
  server_.DropNextRequest();
  int16_t rec = 0;
  IXREAD(ch, "KEY1", rec, err);
  EXPECT_EQ(err, kNoService);
  rec = 0;
  IXREAD(ch, "KEY1", rec, err);
  EXPECT_EQ(err, 0) << "the channel belongs to the service and is still open";
  EXPECT_EQ(rec, 9);
}

TEST_F(IxClientTest, ServiceThatEndsLeavesRequestsWithNoService) {
  auto gone = std::make_unique<host::testing::TestService>();
  ASSERT_TRUE(gone->ok());
  IxUseService(gone->socket_path());
  int16_t err = -1;
  IXCREATE("GONE", 0, 4, err);
  ASSERT_EQ(err, 0);
  gone.reset();  // closes the connection and removes the socket
  for (int i = 0; i < 2; ++i) {
    IXCREATE("GONE", 0, 4, err);
    EXPECT_EQ(err, kNoService) << i;
  }
}

}  // namespace
}  // namespace korvan::applib
