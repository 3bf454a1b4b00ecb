// libFuzzer target for the index engine. The input picks a starting file
// (engine-created, engine-created and damaged, or raw bytes), an optional
// injected fault, and a sequence of requests; see docs/fuzzing.md for the
// layout. Besides the sanitizers, the checks below abort on any answer the
// engine must never give, and on any answer that differs from a second
// engine's over the same files whose requests all descend from the root
// (no kept nodes).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/engine.h"
#include "index/format.h"
#include "index/memory_file_api.h"
#include "index/request.h"
#include "index/testing/fault_injecting_file_api.h"

namespace {

using namespace korvan::index;
using korvan::platform::testing::FileCall;
using korvan::platform::testing::FileOp;

// Reads the input front to back; yields zeros once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return uint16_t(lo | (Byte() << 8));
  }
  // Copies up to n bytes into out; returns the count copied.
  size_t Bytes(uint8_t* out, size_t n) {
    const size_t got = std::min(n, size_t(end_ - p_));
    std::memcpy(out, p_, got);
    p_ += got;
    return got;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

constexpr char kFile[] = "F";
constexpr uint8_t kAlphabet[] = {'A', 'B', 'C', 'D'};
constexpr long kWorkBudget = 30000;  // requests per input, scans counted by their length
constexpr int kMaxPrebuild = 2040;

bool AllowedError(int e) {
  return (e >= 0 && e <= 14) || e == 20 || e == 22 || (e >= 24 && e <= 27);
}

std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\') {
      s += char(p[i]);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", p[i]);
      s += hex;
    }
  }
  return s;
}

// Checks named in KORVAN_FUZZ_SKIP (comma-separated: errors, keylength,
// sound, descent) are left out, so that fuzzing can go on past a known
// finding.
struct Checks {
  bool errors = true, key_length = true, sound = true, descent = true;
  Checks() {
    const char* skip = std::getenv("KORVAN_FUZZ_SKIP");
    const std::string list = std::string(",") + (skip ? skip : "") + ",";
    errors = list.find(",errors,") == std::string::npos;
    key_length = list.find(",keylength,") == std::string::npos;
    sound = list.find(",sound,") == std::string::npos;
    descent = list.find(",descent,") == std::string::npos;
  }
};
const Checks checks;

bool SameAnswer(const RequestBlock& a, const RequestBlock& b) {
  return a.error == b.error && a.channel == b.channel && a.key_length == b.key_length &&
         a.duplicate_flag == b.duplicate_flag && a.record_out == b.record_out &&
         std::memcmp(a.key_out, b.key_out, kKeySize) == 0;
}

EngineOptions Descending(EngineOptions options) {
  options.keep_positions = false;
  return options;
}

std::string NameOf(const RequestBlock& b) {
  return std::string(reinterpret_cast<const char*>(b.file_name),
                     strnlen(reinterpret_cast<const char*>(b.file_name), kFileNameSize));
}

// One fuzz input being carried out.
class Session {
 public:
  Session(Input& in, EngineOptions options)
      : in_(in),
        options_(options),
        faults_(files_),
        engine_(faults_, options),
        descending_faults_(descending_files_),
        descending_engine_(descending_faults_, Descending(options)),
        trace_(std::getenv("KORVAN_FUZZ_TRACE")) {}

  // The files of the engine under test, and of the one that descends for
  // every request (a copy), each with its faults on demand.
  MemoryFileApi& files() { return files_; }
  testing::FaultInjectingFileApi& faults() { return faults_; }
  MemoryFileApi& descending_files() { return descending_files_; }
  testing::FaultInjectingFileApi& descending_faults() { return descending_faults_; }
  // After a change to F made outside the engines (damage, raw bytes): the
  // copy follows. With a channel open, a kept node may hold F as it was
  // (nothing else changes a file in single-user mode): answers may differ
  // from then on, and are no longer compared.
  void Mirror() {
    descending_files_.file(kFile) = files_.file(kFile);
    if (!open_.empty()) compare_ = false;
  }
  // When reads fail by count, the engine that reads less meets the failure
  // later: answers are not compared.
  void set_compared(bool compared) { compare_ = compared; }
  void set_fresh(bool fresh) { fresh_ = fresh; }
  bool out_of_work() const { return work_ <= 0; }

  // Sends the request block as it stands and checks the answer.
  void Send(int16_t function) {
    b_.function = function;
    const int16_t key_length_in = b_.key_length;
    const RequestBlock sent = b_;
    --work_;
    if (function == kScanFirst || function == kScanNext) work_ -= keys_;

    // Changes to a file behind the back of a channel's header copy are
    // damage: a create over an open file, or a second channel in
    // single-user mode.
    if (function == kCreate || function == kOpen) {
      std::string name = NameOf(b_);
      if (function == kCreate && !name.empty() && name[0] == '*') name.erase(0, 1);
      bool in_use = false;
      for (const auto& [ch, file] : open_)
        if (file == name) in_use = true;
      if (in_use && (function == kCreate || !options_.multi_user)) Disarm("file in use");
    }

    engine_.Dispatch(b_);
    const int e = b_.error;
    if (trace_) Trace(sent);
    RequestBlock descended = sent;
    descending_engine_.Dispatch(descended);
    if (checks.descent && compare_ && !SameAnswer(b_, descended)) {
      std::fprintf(stderr, "  a descent answers error %d ch %d kl %d rec %d\n", descended.error,
                   descended.channel, descended.key_length, descended.record_out);
      Fail("answer differs from the descent's", sent);
    }

    if (checks.errors && !AllowedError(e)) Fail("error code outside the known set", sent);
    // A key length the engine did not take from a file is the caller's,
    // handed back as it came (close all: less the duplicate suffix when the
    // caller's flag says duplicates).
    const uint16_t kl = uint16_t(b_.key_length);
    const bool callers = b_.key_length == key_length_in ||
                         (function == kCloseAll && kl == uint16_t(key_length_in - 2));
    if (checks.key_length && kl > kWorkKeySize && !callers)
      Fail("key length written back exceeds 112", sent);
    // 12 is no sign of damage for write key and delete key (nodes are never
    // merged, so writes and deletes can make a sound tree deeper than their
    // 40-level path), but a reading request reads a sound tree at any depth.
    // (In multi-user mode any request may first remove a reservation, and a
    // read may make one: both run as write key or delete key.)
    const bool reading = function >= kReadKey && function <= kScanNext && function != kWriteKey &&
                         function != kDeleteKey && function != kCloseAll;
    if (checks.sound && fresh_ &&
        (e == kReadFailed || e == kCorruptHeader || e == kCorruptFreeChain ||
         (e == kTooManyLevels && reading && !options_.multi_user)))
      Fail("damage reported on a sound file", sent);

    switch (function) {
      case kOpen:
        // 2 and 5 may leave the channel open with its header copy.
        if (e == kOk || e == kCorruptHeader || e == kNotIndexFile) {
          open_[b_.channel] = NameOf(b_);
          if (e == kOk) {
            channel_ = b_.channel;
            key_length_ = std::max<int>(1, b_.key_length);
          }
        }
        break;
      case kClose: open_.erase(sent.channel); break;
      case kCloseAll: open_.clear(); break;
      case kWriteKey:
        if (e == kOk) ++keys_;
        break;
      case kDeleteKey:
        if (e == kOk && keys_ > 0) --keys_;
        break;
      default: break;
    }
  }

  void Disarm(const char* why) {
    if (fresh_ && trace_) std::fprintf(stderr, "  (sound-file checks off: %s)\n", why);
    fresh_ = false;
  }

  void SetName(const char* name) {
    std::memset(b_.file_name, 0, sizeof b_.file_name);
    std::memcpy(b_.file_name, name, std::min(std::strlen(name), sizeof b_.file_name));
  }

  void SetKey(const uint8_t* key, size_t n) {
    std::memset(b_.key_in, 0, sizeof b_.key_in);
    std::memcpy(b_.key_in, key, std::min(n, sizeof b_.key_in));
  }

  void Create(const char* name, int16_t key_length, uint8_t flag) {
    SetName(name);
    b_.key_length = key_length;
    b_.duplicate_flag = flag;
    Send(kCreate);
  }

  void Open(const char* name, int16_t channel) {
    SetName(name);
    b_.channel = channel;
    Send(kOpen);
  }

  // The key of run element v: base-4 digits in the alphabet, as wide as the
  // file's keys allow (at most 7), so that runs of a few thousand collide
  // with the keys of single requests.
  void RunKey(uint32_t v) {
    uint8_t key[8];
    const int width = std::min(key_length_, 7);
    for (int i = width - 1; i >= 0; --i, v /= 4) key[i] = kAlphabet[v % 4];
    SetKey(key, size_t(width));
  }

  // Write key or delete key for `count` keys in one of four orders. With
  // bit 7 of `order`, a write run continues the last write run and a delete
  // run takes that run's keys again. A run gives up once the file keeps
  // failing.
  void Run(int16_t function, int count, uint8_t order, uint16_t start) {
    if (order & 0x80) {
      order = last_order_;
      start = uint16_t(function == kWriteKey ? last_start_ + last_count_ : last_start_);
    }
    if (function == kWriteKey) {
      last_order_ = order;
      last_start_ = start;
      last_count_ = uint16_t(count);
    }
    uint32_t v = start, lcg = start * 2654435761u + 1;
    int failing = 0;
    for (int i = 0; i < count && !out_of_work() && failing < 16; ++i) {
      switch (order % 4) {
        case 0: v = start + uint32_t(i); break;
        case 1: v = uint32_t(start) + 20000u - uint32_t(i); break;
        case 2: v = (lcg = lcg * 1103515245u + 12345u) >> 16; break;
        case 3: v = uint32_t(start) + uint32_t(i / 2) + (i % 2 ? 10000u : 0u); break;
      }
      RunKey(v);
      b_.channel = channel_;
      b_.record_in = int16_t(order & 4 ? i : (v & 7));
      Send(function);
      const int e = b_.error;
      const bool hopeless = e == kCorruptHeader || e == kNotIndexFile || e == kCorruptFreeChain ||
                            e == kFileFull || e == kNotOpen || e == kTooManyLevels ||
                            e == kReadFailed || e == kWriteFailed;
      failing = hopeless ? failing + 1 : 0;
    }
  }

  void Request(uint8_t op);
  void Damage();

  void CloseEveryChannel() {
    engine_.CloseEveryChannel();
    descending_engine_.CloseEveryChannel();
    open_.clear();
  }

 private:
  [[noreturn]] void Fail(const char* what, const RequestBlock& sent) {
    std::fprintf(stderr, "index_fuzz: %s\n", what);
    Trace(sent);
    std::fflush(stderr);
    std::abort();
  }

  void Trace(const RequestBlock& sent) const {
    const int kl = std::clamp<int>(b_.key_length, 0, int(kKeySize));
    std::fprintf(
        stderr, "  fn %d ch %d name \"%s\" kl %d flag %d key \"%s\" rec %d -> ", sent.function,
        sent.channel, Printable(sent.file_name, NameOf(sent).size()).c_str(), sent.key_length,
        sent.duplicate_flag,
        Printable(sent.key_in, strnlen(reinterpret_cast<const char*>(sent.key_in), 16)).c_str(),
        sent.record_in);
    std::fprintf(stderr, "error %d ch %d kl %d key \"%s\" rec %d\n", b_.error, b_.channel,
                 b_.key_length, Printable(b_.key_out, size_t(kl)).c_str(), b_.record_out);
  }

  Input& in_;
  EngineOptions options_;
  MemoryFileApi files_;
  testing::FaultInjectingFileApi faults_;
  Engine engine_;
  MemoryFileApi descending_files_;
  testing::FaultInjectingFileApi descending_faults_;
  Engine descending_engine_;
  RequestBlock b_;
  bool trace_;
  bool fresh_ = true;
  bool compare_ = true;
  long work_ = kWorkBudget;
  long keys_ = 0;           // keys written less keys deleted, for the cost of scans
  int16_t channel_ = 0;     // of the last successful open
  int key_length_ = 8;      // as the last successful open gave it
  uint8_t last_order_ = 0;  // of the last write run
  uint16_t last_start_ = 0, last_count_ = 0;
  std::map<int, std::string> open_;  // channels that may be open, with their files
};

// Overwrites part of file F: bytes, a word set to a small number, a block
// copied over another, the file cut or extended.
void Session::Damage() {
  std::vector<uint8_t>& f = files_.file(kFile);
  const uint8_t kind = in_.Byte();
  const size_t blocks = f.size() / kBlockSize;
  switch (kind % 6) {
    case 0: {  // a few bytes anywhere
      if (f.empty()) break;
      const size_t at = in_.Word() % f.size();
      const size_t n = 1 + in_.Byte() % 8;
      for (size_t i = 0; i < n && at + i < f.size(); ++i) f[at + i] = in_.Byte();
      break;
    }
    case 1: {  // a word of a node (count, link or record) set to a small value
      if (f.size() < 2) break;
      const size_t at = (in_.Word() % (f.size() - 1)) & ~size_t(1);
      PutWord(&f[at], uint16_t(in_.Byte() % (blocks + 3)));
      break;
    }
    case 2: {  // block copied over another
      if (blocks < 2) break;
      const size_t from = in_.Byte() % blocks, to = in_.Byte() % blocks;
      std::memcpy(&f[to * kBlockSize], &f[from * kBlockSize], kBlockSize);
      break;
    }
    case 3:  // cut
      f.resize(in_.Word() % (f.size() + 1));
      break;
    case 4: {  // extended by blocks of input bytes
      const size_t n = 1 + in_.Byte() % 4;
      const size_t old = f.size();
      f.resize(old + n * kBlockSize);
      in_.Bytes(&f[old], n * kBlockSize);
      break;
    }
    case 5: {  // a header word
      static constexpr size_t kWords[] = {0, 2, 4, 6, 8, 10, 12, 16};
      if (f.size() < kBlockSize) break;
      const size_t at = kWords[in_.Byte() % 8];
      const uint8_t v = in_.Byte();
      PutWord(&f[at], v < 0xF0 ? uint16_t(v % (blocks + 3)) : in_.Word());
      break;
    }
  }
}

// One step of the sequence, chosen by `op`.
void Session::Request(uint8_t op) {
  // Function codes for op < 192, weighted towards the ones that change trees.
  static constexpr int16_t kFunctions[32] = {
      kWriteKey, kWriteKey, kWriteKey, kWriteKey, kWriteKey, kWriteKey, kWriteKey,
      kDeleteKey, kDeleteKey, kDeleteKey, kDeleteKey, kDeleteKey,
      kReadKey, kReadKey, kReadKeyOrNext, kReadKeyOrNext, kNext, kNext,
      kPrevious, kPrevious, kFirst, kLast, kNextFromKey, kPreviousFromKey,
      kRewriteRecord, kRewriteRecord, kScanFirst, kScanNext, kClose, kOpen, kCreate, kCloseAll};
  static constexpr int16_t kInvalid[8] = {0, 18, 19, -1, 100, 260, 32767, -32768};
  static constexpr const char* kNames[8] = {"F", "F", "F", "F", "G", "", "*F", nullptr};

  if (op >= 192 && op < 212) {  // a run of write key, long enough to split several levels
    const int count = (in_.Byte() + 1) * 8;
    const uint8_t order = in_.Byte();
    Run(kWriteKey, count, order, in_.Word());
    return;
  }
  if (op >= 212 && op < 222) {  // a run of delete key
    const int count = (in_.Byte() + 1) * 4;
    const uint8_t order = in_.Byte();
    Run(kDeleteKey, count, order, in_.Word());
    return;
  }
  if (op >= 222 && op < 230) {
    Disarm("damage");
    Damage();
    Mirror();
    return;
  }
  if (op >= 230 && op < 238) {  // close and open again: header to file and back
    b_.channel = channel_;
    Send(kClose);
    Open(kFile, 0);
    return;
  }

  // A single request: channel, key and record from the input.
  const int16_t function = op < 192 ? kFunctions[op % 32] : kInvalid[op % 8];
  const uint8_t cb = in_.Byte();
  if (cb < 200)
    b_.channel = channel_;
  else if (cb < 250)
    b_.channel = int16_t(cb % 20);
  else
    b_.channel = int16_t(in_.Word());

  // Key: a few letters of the alphabet, sometimes bytes 0x00 or 0xFF or
  // padding up to the whole key in.
  const uint8_t kb = in_.Byte();
  uint8_t key[kKeySize] = {};
  size_t n = kb & 7;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = in_.Byte();
    key[i] = c < 0xF0 ? kAlphabet[c % 4] : c == 0xF0 ? 0x00 : c == 0xF1 ? 0xFF : c;
  }
  switch ((kb >> 3) & 7) {
    case 1: std::memset(key + n, 'A', kKeySize - n); break;
    case 2: std::memset(key + n, 0xFF, kKeySize - n); break;
    case 3: std::memset(key + n, 'D', kKeySize - n); break;
    default: break;
  }
  SetKey(key, kKeySize);

  const uint8_t rb = in_.Byte();
  b_.record_in = rb < 0xC0 ? int16_t(rb & 7) : rb < 0xF0 ? int16_t(rb) : int16_t(in_.Word());
  b_.record_out = int16_t(rb >> 4);

  if (function == kOpen || function == kCreate) {
    const uint8_t nb = in_.Byte();
    const char* name = kNames[nb % 8];
    char long_name[kFileNameSize + 1];
    if (name == nullptr) {  // 40 characters, no terminator
      std::memset(long_name, 'F', kFileNameSize);
      long_name[kFileNameSize] = 0;
      name = long_name;
    }
    SetName(name);
    if (function == kCreate) {
      const uint8_t lb = in_.Byte(), fb = in_.Byte();
      static constexpr int16_t kOdd[8] = {0, 111, 112, 113, 200, -1, -110, 32767};
      b_.key_length = lb < 0xF0 ? int16_t(1 + lb % 110) : kOdd[lb % 8];
      static constexpr uint8_t kFlags[8] = {'D', 'U', 'D', 'U', 'd', 'u', 'X', 0};
      b_.duplicate_flag = kFlags[fb % 8];
    } else if (cb < 200) {
      b_.channel = 0;  // the lowest free channel
    }
  }
  Send(function);
}

// The starting file F. Modes 0-1: created by the engine, with a run of
// write key when asked; mode 2: the same, then damaged; mode 3: raw bytes,
// with the magic text and a usable shape written over them when asked.
void Prepare(Session& s, Input& in) {
  const uint8_t mode = in.Byte() % 4;
  if (mode < 3) {
    const uint8_t lb = in.Byte(), fb = in.Byte();
    s.Create(kFile, int16_t(1 + lb % 110), fb & 1 ? 'U' : 'D');
    const uint8_t pb = in.Byte();
    const int prebuild = std::min(kMaxPrebuild, pb * 8);
    if (prebuild > 0) {
      s.Open(kFile, 0);
      const uint8_t order = in.Byte();
      s.Run(kWriteKey, prebuild, order, in.Word());
      s.CloseEveryChannel();  // the header reaches the file; the file is whole
    }
    if (mode == 2) {
      s.set_fresh(false);
      const int damages = 1 + in.Byte() % 8;
      for (int i = 0; i < damages; ++i) s.Damage();
      s.Mirror();
    }
    return;
  }

  s.set_fresh(false);
  std::vector<uint8_t>& f = s.files().file(kFile);
  const uint8_t shape = in.Byte();
  const size_t blocks = 1 + in.Byte() % 16;
  f.assign(blocks * kBlockSize, 0);
  const size_t literal = in.Word() % (f.size() + 1);
  in.Bytes(f.data(), literal);
  uint32_t lcg = in.Byte();
  if (lcg != 0)
    for (size_t i = literal; i < f.size(); ++i)
      f[i] = uint8_t((lcg = lcg * 1103515245u + 12345u) >> 24);
  if (shape % 3 == 0) return s.Mirror();
  std::memcpy(&f[kMagicOffset], kMagic, kMagicLength);
  if (shape % 3 == 1) return s.Mirror();
  // A header over nodes of input bytes: key length and keys per node as the
  // engine writes them, or (shape bit 7) keys per node from the input, apart
  // from the key length, so that headers just past the usable geometry come
  // up too (36 keys of length 1 fill a whole block).
  const uint16_t l = uint16_t(1 + in.Byte() % kWorkKeySize);
  const uint16_t m = shape & 128 ? uint16_t(in.Byte() % 64) : KeysPerNode(l);
  PutWord(&f[header::kFreeHead], shape & 8 ? in.Byte() % (blocks + 1) : 0);
  PutWord(&f[header::kHighestBlock], uint16_t(blocks));
  PutWord(&f[header::kNodesInUse], uint16_t(blocks - 1));
  PutWord(&f[header::kMaxNodes], kMaxTreeNodes);
  PutWord(&f[header::kBlockSizeField], kBlockSize);
  PutWord(&f[header::kRoot], shape & 16 ? in.Byte() % (blocks + 1) : 2);
  PutWord(&f[header::kKeyLength], l);
  PutWord(&f[header::kKeysPerNode], m);
  f[header::kDuplicateFlag] = shape & 32 ? 'D' : 'U';
  if (shape & 64)  // every node marked in use with a count of at most M
    for (size_t b = 1; b < blocks; ++b) {
      PutWord(&f[b * kBlockSize], 1);
      PutWord(&f[b * kBlockSize + 2], uint16_t(f[b * kBlockSize + 2] % (m + 1)));
    }
  s.Mirror();
}

// Fault injection from the input: none, the k-th read, write or open
// failing, every read or write from the k-th on failing, or writes after
// the k-th lost without a report. Both engines' files get the same fault,
// counted apart.
void InjectFault(Session& s, Input& in) {
  const uint8_t kind = in.Byte();
  if (kind < 0xA0) return;
  s.set_fresh(false);
  const uint16_t k = uint16_t(in.Byte() | ((kind & 1) << 8));
  FileOp op = FileOp::kRead;
  bool from_on = false;
  switch ((kind >> 1) % 8) {
    case 0: op = FileOp::kRead; break;
    case 1: op = FileOp::kWrite; break;
    case 2: op = FileOp::kOpen; break;
    case 3:
      op = FileOp::kRead;
      from_on = true;
      break;
    case 4:
      op = FileOp::kWrite;
      from_on = true;
      break;
    case 5:
    case 6: op = FileOp::kWrite; break;
    case 7:
      for (testing::FaultInjectingFileApi* f : {&s.faults(), &s.descending_faults()})
        f->write_limit().limit = f->write_limit().writes + k;
      return;
  }
  if (op == FileOp::kRead) s.set_compared(false);
  for (testing::FaultInjectingFileApi* f : {&s.faults(), &s.descending_faults()}) {
    auto count = std::make_shared<long>(0);
    f->set_fault_hook([count, op, from_on, k](const FileCall& call) {
      if (call.op != op) return 0;
      const long n = (*count)++;
      return (from_on ? n >= k : n == k) ? EIO : 0;
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t ob = in.Byte();
  EngineOptions options;
  options.multi_user = ob & 1;
  if (ob & 2) options.channels = uint16_t(1 + (ob >> 2) % kMaxChannels);

  Session s(in, options);
  Prepare(s, in);
  InjectFault(s, in);
  s.Open(kFile, 0);
  while (!in.empty() && !s.out_of_work()) s.Request(in.Byte());
  s.CloseEveryChannel();
  return 0;
}
