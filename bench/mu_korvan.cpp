// Ours: one index file; each client is a program under its own `kelm /MU`
// and calls the service through the library's IX entries, as a suite
// program does (the fast path when kelm grants it).
#include <cstring>
#include <string>

#include "applib/client/ix_client.h"
#include "bench/mu_store.h"
#include "index/check.h"
#include "index/engine.h"

namespace korvan::bench {
namespace {

namespace ix = korvan::index;

constexpr const char* kFileName = "MU.KYS";

std::string CodeText(int16_t code) { return "answer " + std::to_string(code); }

// Turns the library's error codes into Answers for one open channel. Both requests go through
// Judge, which also keeps the code that LastCode shows.
class KorvanClient final : public StoreClient {
 public:
  explicit KorvanClient(int16_t channel) : channel_(channel) {}

  Answer Read(const Key& key, uint16_t& record) override {
    key_.assign(key.view());
    // Records cross the library as int16_t and are cast back unchanged: record 40000 travels as
    // -25536 and is 40000 again on return.
    int16_t rec = 0, err = 0;
    applib::IXREAD(channel_, key_, rec, err);
    record = uint16_t(rec);
    // Only kNotFound is offered as an ordinary miss; any other code except kOk and kLocked becomes
    // kWrong.
    return Judge(err, err == ix::kNotFound ? Answer::kNotFound : Answer::kWrong);
  }

  Answer Write(const Key& key, uint16_t record) override {
    key_.assign(key.view());
    const int16_t rec = int16_t(record);
    int16_t err = 0;
    applib::IXWRITE(channel_, key_, rec, err);
    return Judge(err, Answer::kWrong);
  }

  std::string LastCode() const override { return CodeText(last_); }

 private:
  Answer Judge(int16_t err, Answer otherwise) {
    if (err == ix::kOk) return Answer::kOk;
    // Kept before the code is sorted, so a locked answer that Session gives up on still has its
    // code to show. A kOk leaves the previous code in place.
    last_ = err;
    return err == ix::kLocked ? Answer::kLocked : otherwise;
  }

  int16_t channel_;
  int16_t last_ = 0;
  std::string key_;
};

class KorvanStore final : public Store {
 public:
  const char* name() const override { return "korvan"; }
  bool under_kelm() const override { return true; }
  std::string description() const override {
    return "N `kelm /MU` hosts on one index file, one client program under each "
           "(IX entries of the client library)";
  }

  // Builds the file with an engine inside this process, without the client library. One request
  // block serves the create, the open, the writes and the close, so what a request leaves in it
  // carries over to the next; only the key and record are set anew for each write.
  bool Prepare(int clients, long prefilled, std::string& why) override {
    ix::PosixFileApi files(ix::ReadPath::kMapped);
    ix::Engine engine(files, {});
    ix::RequestBlock b;
    std::memcpy(b.file_name, kFileName, std::strlen(kFileName));
    b.key_length = kKeyLength;
    b.duplicate_flag = 'U';
    if (!Expect(engine, b, ix::kCreate, "create", why)) return false;
    b.channel = 0;
    if (!Expect(engine, b, ix::kOpen, "open", why)) return false;
    for (long j = 0; j < prefilled; ++j) {
      for (int c = 0; c < clients; ++c) {
        std::memcpy(b.key_in, KeyOf(c, j).text, kKeyLength);
        b.record_in = int16_t(RecordOf(c, j));
        if (!Expect(engine, b, ix::kWriteKey, "write key", why)) return false;
      }
    }
    return Expect(engine, b, ix::kClose, "close", why);  // the header reaches the file
  }

  std::unique_ptr<StoreClient> Open(std::string& why) override {
    int16_t channel = 0, dups = 0, keylen = 0, err = 0;
    // The duplicate flag and key length come back as well but are not used; the new client needs
    // only the channel.
    applib::IXOPEN(kFileName, channel, dups, keylen, err);
    if (err != ix::kOk) {
      why = "open of " + std::string(kFileName) + ": " + CodeText(err);
      return nullptr;
    }
    return std::make_unique<KorvanClient>(channel);
  }

  // The file is read by the independent checker, not by the engine: sound,
  // and its keys in order are exactly those written.
  bool Verify(const std::vector<long>& counts, std::string& why) override {
    const ix::check::CheckResult result =
        ix::check::CheckIndexFile(kFileName, {.collect_keys = true});
    if (!result.sound()) {
      // A readable file that is not sound is described by its first problem; for an unreadable one
      // the reason is taken instead, and the list of problems is not touched.
      why = std::string(kFileName) + " is not sound: " +
            (result.readable ? result.problems.front().text : result.reason);
      return false;
    }
    ContentsCheck contents(counts);
    for (const ix::check::KeyEntry& entry : result.keys) {
      const std::string_view key(reinterpret_cast<const char*>(entry.key.data()),
                                 entry.key.size());
      // Stops at the first difference, which Next has already put in `why`. Keys missing at the
      // end of the file produce no entry to compare, so Finish has to look for those.
      if (!contents.Next(key, entry.record, why)) return false;
    }
    return contents.Finish(why);
  }

 private:
  // Sends one request through the engine and judges it by the error field of the block. `what`
  // names the step in the message, as in "preparing MU.KYS: write key: answer ..." followed by the
  // code.
  static bool Expect(ix::Engine& engine, ix::RequestBlock& b, uint16_t function,
                     const char* what, std::string& why) {
    b.function = int16_t(function);
    engine.Dispatch(b);
    if (b.error == ix::kOk) return true;
    why = std::string("preparing ") + kFileName + ": " + what + ": " + CodeText(b.error);
    return false;
  }
};

}  // namespace

std::unique_ptr<Store> MakeKorvanStore() { return std::make_unique<KorvanStore>(); }

}  // namespace korvan::bench
