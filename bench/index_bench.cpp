// index_bench: one workload on the index engine (reading through its
// mapping and, for comparison, with pread), SQLite and LMDB in the same run:
// write key, read key in shuffled order, first + next to the end, last +
// previous to the start, delete key in shuffled order. Prints operations per
// second, the engine's ratios to each peer with the targets marked, what the
// kept nodes of next and previous give, and the pread variant's node-read
// floor.
//
// usage: index_bench [KEYS [ROUNDS]]   (default 200000 keys, 1 round; with
// several rounds each figure is the fastest of its rounds)
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/engine.h"
#include "index/request.h"

namespace {

namespace ix = korvan::index;

constexpr size_t kKeyBytes = 10;
constexpr size_t kBlock = 256;
// Targets of the mapped engine, as rate ratios: write key, read key, next
// and delete key at least 5x SQLite's rate; write key and delete key at
// least 2x LMDB's, read key 1x, next 1.5x. Previous is measured without one.
constexpr double kTargetVsSqlite = 5.0;
constexpr double kTargetWriteVsLmdb = 2.0;
constexpr double kTargetReadVsLmdb = 1.0;
constexpr double kTargetNextVsLmdb = 1.5;
using Key = std::array<uint8_t, kKeyBytes>;

[[noreturn]] void Fail(const char* who, const char* what, size_t op, long code) {
  std::fprintf(stderr, "\nindex_bench: FAILED: %s: %s (operation %zu, code %ld)\n", who, what, op,
               code);
  std::exit(1);
}

class Timer {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Record numbers are 16-bit; 0 and the end marker's record are never used.
uint16_t RecordOf(size_t i) { return uint16_t(i % 32000 + 1); }

struct Entry {
  Key key;
  uint16_t record;
};

// Each phase's keys in the order the phase takes them, so that every phase
// reads its own list front to back (or back to front): what a phase costs
// is the store's, not a cache miss of the bench's own per operation.
struct Workload {
  std::vector<Entry> writes;     // generation order; entry i carries RecordOf(i)
  std::vector<Entry> reads;      // shuffled
  std::vector<Entry> deletes;    // shuffled (another order)
  std::vector<Entry> ascending;  // in key order
  size_t size() const { return writes.size(); }
};

Workload MakeWorkload(size_t n) {
  Workload w;
  std::mt19937_64 rng(20240611);
  std::unordered_set<std::string> seen;
  seen.reserve(n * 2);
  w.writes.reserve(n);
  while (w.writes.size() < n) {
    Key k;
    for (auto& byte : k) byte = uint8_t(rng());
    if (std::all_of(k.begin(), k.end(), [](uint8_t b) { return b == 0; })) continue;
    if (std::all_of(k.begin(), k.end(), [](uint8_t b) { return b == 0xFF; })) continue;
    if (!seen.emplace(reinterpret_cast<const char*>(k.data()), k.size()).second) continue;
    w.writes.push_back({k, RecordOf(w.writes.size())});
  }
  w.reads = w.deletes = w.ascending = w.writes;
  std::shuffle(w.reads.begin(), w.reads.end(), rng);
  std::shuffle(w.deletes.begin(), w.deletes.end(), rng);
  std::sort(w.ascending.begin(), w.ascending.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return w;
}

// Seconds per phase; cursor < 0 where it does not apply.
struct Times {
  double write = 0, read = 0, next = 0, previous = 0, del = 0, cursor = -1;
};

// --- the index engine -------------------------------------------------------

// Plain POSIX files, counting the engine's ReadAt and WriteAt calls.
class CountingFileApi final : public ix::FileApiWrapper {
 public:
  explicit CountingFileApi(ix::ReadPath path) : FileApiWrapper(posix_), posix_(path) {}
  int Open(const char* path, bool create, bool shared) override {
    const int handle = posix_.Open(path, create, shared);
    opened_mapped = posix_.mapped(handle);
    return handle;
  }
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override {
    ++reads;
    return posix_.ReadAt(handle, offset, buf, n);
  }
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override {
    ++writes;
    return posix_.WriteAt(handle, offset, buf, n);
  }

  uint64_t reads = 0, writes = 0;
  bool opened_mapped = false;  // the last file opened reads through its mapping

 private:
  ix::PosixFileApi posix_;  // the wrapper's target, which it only names until it is made
};

// File calls per operation of one phase.
struct Calls {
  double reads = 0, writes = 0;
};

class KorvanRun {
 public:
  KorvanRun(const std::string& path, ix::ReadPath read_path, bool keep_positions = true)
      : files_(read_path), engine_(files_, {.keep_positions = keep_positions}) {
    std::memcpy(b_.file_name, path.data(), path.size());
  }

  int16_t Call(uint16_t function) {
    b_.function = int16_t(function);
    engine_.Dispatch(b_);
    return b_.error;
  }
  void Expect(uint16_t function, const char* what) {
    if (int16_t e = Call(function)) Fail("korvan", what, 0, e);
  }
  void Create() {
    b_.key_length = kKeyBytes;
    b_.duplicate_flag = 'U';
    Expect(ix::kCreate, "create");
  }
  void Open() {
    b_.channel = 0;
    Expect(ix::kOpen, "open");
  }
  void Close() { Expect(ix::kClose, "close"); }
  void SetKey(const Key& k) { std::memcpy(b_.key_in, k.data(), kKeyBytes); }

  // Runs one phase and notes its file calls per key.
  template <typename Phase>
  double Measure(const Workload& w, Calls& calls, Phase phase) {
    const uint64_t r = files_.reads, wr = files_.writes;
    const double seconds = (this->*phase)(w);
    const double n = double(w.size());
    calls = Calls{double(files_.reads - r) / n, double(files_.writes - wr) / n};
    return seconds;
  }

  double Write(const Workload& w) {
    Timer t;
    for (size_t i = 0; i < w.size(); ++i) {
      SetKey(w.writes[i].key);
      b_.record_in = int16_t(w.writes[i].record);
      if (int16_t e = Call(ix::kWriteKey)) Fail("korvan", "write key", i, e);
    }
    return t.Seconds();
  }

  double Read(const Workload& w) {
    Timer t;
    for (size_t j = 0; j < w.size(); ++j) {
      SetKey(w.reads[j].key);
      if (int16_t e = Call(ix::kReadKey)) Fail("korvan", "read key", j, e);
      if (uint16_t(b_.record_out) != w.reads[j].record)
        Fail("korvan", "read key: wrong record", j, 0);
    }
    return t.Seconds();
  }

  // First, then next to the end.
  double Walk(const Workload& w) { return WalkOneWay(w, true); }
  // Last, then previous to the start.
  double WalkBack(const Workload& w) { return WalkOneWay(w, false); }

  bool mapped() const { return files_.opened_mapped; }

  double Delete(const Workload& w) {
    Timer t;
    for (size_t j = 0; j < w.size(); ++j) {
      SetKey(w.deletes[j].key);
      if (int16_t e = Call(ix::kDeleteKey)) Fail("korvan", "delete key", j, e);
    }
    const double s = t.Seconds();
    if (Call(ix::kFirst) != ix::kNotFound) Fail("korvan", "file not empty after deletes", 0, 0);
    return s;
  }

 private:
  double WalkOneWay(const Workload& w, bool forward) {
    const size_t n = w.size();
    const char* what = forward ? "next" : "previous";
    Timer t;
    int16_t e = Call(forward ? ix::kFirst : ix::kLast);
    for (size_t j = 0; j < n; ++j) {
      const Entry& want = w.ascending[forward ? j : n - 1 - j];
      if (e != ix::kOk) Fail("korvan", what, j, e);
      if (std::memcmp(b_.key_out, want.key.data(), kKeyBytes) != 0)
        Fail("korvan", what, j, 0);
      if (uint16_t(b_.record_out) != want.record) Fail("korvan", what, j, 1);
      e = Call(forward ? ix::kNext : ix::kPrevious);
    }
    if (e != ix::kNotFound) Fail("korvan", what, n, e);
    return t.Seconds();
  }

  CountingFileApi files_;
  ix::Engine engine_;
  ix::RequestBlock b_;
};

// The cost of the node reads a lookup needs on the engine's file: the tree
// height (from the header's root down the first keys' left children) times
// one random 256-byte pread at a block offset (best of three rounds).
struct Floor {
  int height = 0;
  uint32_t blocks = 0;
  double pread_seconds = 0;
};

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

Floor MeasureFloor(const std::string& path, size_t samples) {
  Floor f;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("floor", "cannot open the engine's file", 0, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail("floor", "fstat", 0, errno);
  f.blocks = uint32_t(st.st_size / kBlock);
  uint8_t buf[kBlock];
  if (::pread(fd, buf, kBlock, 0) != ssize_t(kBlock)) Fail("floor", "header read", 0, 0);
  const uint16_t root = Word(buf + 10), l = Word(buf + 12), m = Word(buf + 16);
  for (uint16_t block = root; block != 0;) {
    if (++f.height > 64 || block > f.blocks) Fail("floor", "bad tree walk", 0, block);
    if (::pread(fd, buf, kBlock, off_t(block - 1) * kBlock) != ssize_t(kBlock))
      Fail("floor", "node read", 0, block);
    if (Word(buf + 2) == 0) break;
    block = Word(buf + 4 + size_t(m) * l);
  }

  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> pick(2, f.blocks);
  std::vector<off_t> offsets(samples);
  for (auto& o : offsets) o = off_t(pick(rng) - 1) * kBlock;
  unsigned sum = 0;
  f.pread_seconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    Timer t;
    for (off_t o : offsets) {
      if (::pread(fd, buf, kBlock, o) != ssize_t(kBlock)) Fail("floor", "pread", 0, long(o));
      sum += buf[3];
    }
    f.pread_seconds = std::min(f.pread_seconds, t.Seconds() / double(samples));
  }
  ::close(fd);
  if (sum == 1) std::fputc(' ', stderr);  // keeps the reads from being dropped
  return f;
}

struct KorvanCalls {
  Calls write, read, next, previous, del;
};

// --- SQLite -----------------------------------------------------------------

class SqliteRun {
 public:
  explicit SqliteRun(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("sqlite", "open", 0, 0);
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE t(k BLOB PRIMARY KEY, v INTEGER) WITHOUT ROWID");
    ins_ = Prepare("INSERT INTO t(k, v) VALUES(?1, ?2)");
    sel_ = Prepare("SELECT v FROM t WHERE k = ?1");
    first_ = Prepare("SELECT k, v FROM t ORDER BY k LIMIT 1");
    next_ = Prepare("SELECT k, v FROM t WHERE k > ?1 ORDER BY k LIMIT 1");
    last_ = Prepare("SELECT k, v FROM t ORDER BY k DESC LIMIT 1");
    previous_ = Prepare("SELECT k, v FROM t WHERE k < ?1 ORDER BY k DESC LIMIT 1");
    walk_ = Prepare("SELECT k, v FROM t ORDER BY k");
    del_ = Prepare("DELETE FROM t WHERE k = ?1");
  }
  ~SqliteRun() {
    for (sqlite3_stmt* s : {ins_, sel_, first_, next_, last_, previous_, walk_, del_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  double Write(const Workload& w) {
    Timer t;
    for (size_t i = 0; i < w.size(); ++i) {
      sqlite3_bind_blob(ins_, 1, w.writes[i].key.data(), kKeyBytes, SQLITE_STATIC);
      sqlite3_bind_int(ins_, 2, w.writes[i].record);
      if (int rc = sqlite3_step(ins_); rc != SQLITE_DONE) Fail("sqlite", "insert", i, rc);
      sqlite3_reset(ins_);
    }
    return t.Seconds();
  }

  double Read(const Workload& w) {
    Timer t;
    for (size_t j = 0; j < w.size(); ++j) {
      sqlite3_bind_blob(sel_, 1, w.reads[j].key.data(), kKeyBytes, SQLITE_STATIC);
      if (int rc = sqlite3_step(sel_); rc != SQLITE_ROW) Fail("sqlite", "select", j, rc);
      if (sqlite3_column_int(sel_, 0) != w.reads[j].record)
        Fail("sqlite", "select: wrong value", j, 0);
      sqlite3_reset(sel_);
    }
    return t.Seconds();
  }

  // One statement per step: the first row, then each row after the last
  // one (backwards: the last row, then each row before it).
  double Walk(const Workload& w) { return WalkOneWay(w, true); }
  double WalkBack(const Workload& w) { return WalkOneWay(w, false); }

  // One statement stepping through every row.
  double CursorWalk(const Workload& w) {
    const size_t n = w.size();
    Timer t;
    for (size_t j = 0; j < n; ++j) {
      if (int rc = sqlite3_step(walk_); rc != SQLITE_ROW) Fail("sqlite", "cursor walk", j, rc);
      CheckRow(walk_, w.ascending[j], j, "cursor walk");
    }
    if (sqlite3_step(walk_) != SQLITE_DONE) Fail("sqlite", "cursor walk: no end", n, 0);
    sqlite3_reset(walk_);
    return t.Seconds();
  }

  double Delete(const Workload& w) {
    Timer t;
    for (size_t j = 0; j < w.size(); ++j) {
      sqlite3_bind_blob(del_, 1, w.deletes[j].key.data(), kKeyBytes, SQLITE_STATIC);
      if (int rc = sqlite3_step(del_); rc != SQLITE_DONE) Fail("sqlite", "delete", j, rc);
      if (sqlite3_changes(db_) != 1) Fail("sqlite", "delete: no row", j, 0);
      sqlite3_reset(del_);
    }
    const double s = t.Seconds();
    if (sqlite3_step(first_) != SQLITE_DONE) Fail("sqlite", "table not empty after deletes", 0, 0);
    sqlite3_reset(first_);
    return s;
  }

 private:
  void Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::fprintf(stderr, "index_bench: sqlite: %s: %s\n", sql, msg ? msg : "?");
      std::exit(1);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Fail("sqlite", sql, 0, 0);
    return s;
  }
  double WalkOneWay(const Workload& w, bool forward) {
    const size_t n = w.size();
    const char* what = forward ? "next" : "previous";
    Key at[2];
    Timer t;
    sqlite3_stmt* s = forward ? first_ : last_;
    for (size_t j = 0; j <= n; ++j) {
      if (j > 0) {
        s = forward ? next_ : previous_;
        sqlite3_bind_blob(s, 1, at[(j - 1) & 1].data(), kKeyBytes, SQLITE_STATIC);
      }
      const int rc = sqlite3_step(s);
      if (j == n) {
        if (rc != SQLITE_DONE) Fail("sqlite", what, j, rc);
      } else {
        if (rc != SQLITE_ROW) Fail("sqlite", what, j, rc);
        CheckRow(s, w.ascending[forward ? j : n - 1 - j], j, what);
        std::memcpy(at[j & 1].data(), sqlite3_column_blob(s, 0), kKeyBytes);
      }
      sqlite3_reset(s);
    }
    return t.Seconds();
  }

  static void CheckRow(sqlite3_stmt* s, const Entry& want, size_t j, const char* what) {
    if (sqlite3_column_bytes(s, 0) != int(kKeyBytes) ||
        std::memcmp(sqlite3_column_blob(s, 0), want.key.data(), kKeyBytes) != 0)
      Fail("sqlite", what, j, 0);
    if (sqlite3_column_int(s, 1) != want.record) Fail("sqlite", what, j, 1);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt *ins_, *sel_, *first_, *next_, *last_, *previous_, *walk_, *del_;
};

// --- LMDB -------------------------------------------------------------------

class LmdbRun {
 public:
  explicit LmdbRun(const std::string& dir) {
    std::filesystem::create_directory(dir);
    Check(mdb_env_create(&env_), "env create");
    Check(mdb_env_set_mapsize(env_, size_t(1) << 30), "set mapsize");
    Check(mdb_env_open(env_, dir.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644), "env open");
    MDB_txn* txn;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn begin");
    Check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi open");
    Check(mdb_txn_commit(txn), "commit");
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "read txn");
    Check(mdb_cursor_open(read_, dbi_, &cursor_), "cursor open");
    mdb_txn_reset(read_);
  }
  ~LmdbRun() {
    mdb_cursor_close(cursor_);
    mdb_txn_abort(read_);
    mdb_env_close(env_);
  }

  double Write(const Workload& w) {
    Timer t;
    for (size_t i = 0; i < w.size(); ++i) {
      MDB_txn* txn;
      uint16_t rec = w.writes[i].record;
      MDB_val k{kKeyBytes, const_cast<uint8_t*>(w.writes[i].key.data())}, v{sizeof rec, &rec};
      Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn begin", i);
      Check(mdb_put(txn, dbi_, &k, &v, MDB_NOOVERWRITE), "put", i);
      Check(mdb_txn_commit(txn), "commit", i);
    }
    return t.Seconds();
  }

  double Read(const Workload& w) {
    Timer t;
    for (size_t j = 0; j < w.size(); ++j) {
      MDB_val k{kKeyBytes, const_cast<uint8_t*>(w.reads[j].key.data())}, v;
      Check(mdb_txn_renew(read_), "txn renew", j);
      Check(mdb_get(read_, dbi_, &k, &v), "get", j);
      if (v.mv_size != 2 || Record(v) != w.reads[j].record)
        Fail("lmdb", "get: wrong value", j, 0);
      mdb_txn_reset(read_);
    }
    return t.Seconds();
  }

  // One read transaction per step: the first key, then the key after the
  // last one (positioned afresh from that key); backwards the last key,
  // then the key before the last one.
  double Walk(const Workload& w) { return WalkOneWay(w, true); }
  double WalkBack(const Workload& w) { return WalkOneWay(w, false); }

  // One read transaction and one cursor through every key.
  double CursorWalk(const Workload& w) {
    const size_t n = w.size();
    Timer t;
    Check(mdb_txn_renew(read_), "txn renew");
    Check(mdb_cursor_renew(read_, cursor_), "cursor renew");
    MDB_val k, v;
    int rc = mdb_cursor_get(cursor_, &k, &v, MDB_FIRST);
    for (size_t j = 0; j < n; ++j) {
      Check(rc, "cursor walk", j);
      CheckRow(k, v, w.ascending[j], j, "cursor walk");
      rc = mdb_cursor_get(cursor_, &k, &v, MDB_NEXT);
    }
    if (rc != MDB_NOTFOUND) Fail("lmdb", "cursor walk: no end", n, rc);
    mdb_txn_reset(read_);
    return t.Seconds();
  }

  double Delete(const Workload& w) {
    Timer t;
    for (size_t j = 0; j < w.size(); ++j) {
      MDB_txn* txn;
      MDB_val k{kKeyBytes, const_cast<uint8_t*>(w.deletes[j].key.data())};
      Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn begin", j);
      Check(mdb_del(txn, dbi_, &k, nullptr), "del", j);
      Check(mdb_txn_commit(txn), "commit", j);
    }
    const double s = t.Seconds();
    MDB_stat st;
    Check(mdb_txn_renew(read_), "txn renew");
    Check(mdb_stat(read_, dbi_, &st), "stat");
    mdb_txn_reset(read_);
    if (st.ms_entries != 0) Fail("lmdb", "database not empty after deletes", 0, 0);
    return s;
  }

 private:
  static void Check(int rc, const char* what, size_t op = 0) {
    if (rc != MDB_SUCCESS) Fail("lmdb", what, op, rc);
  }
  static uint16_t Record(const MDB_val& v) {
    uint16_t r;
    std::memcpy(&r, v.mv_data, sizeof r);
    return r;
  }
  double WalkOneWay(const Workload& w, bool forward) {
    const size_t n = w.size();
    const char* what = forward ? "next" : "previous";
    Key at{};
    Timer t;
    for (size_t j = 0; j <= n; ++j) {
      Check(mdb_txn_renew(read_), "txn renew", j);
      Check(mdb_cursor_renew(read_, cursor_), "cursor renew", j);
      MDB_val k{kKeyBytes, at.data()}, v;
      int rc;
      if (j == 0) {
        rc = mdb_cursor_get(cursor_, &k, &v, forward ? MDB_FIRST : MDB_LAST);
      } else {
        // At the key itself (it is stored) or the first one after it.
        rc = mdb_cursor_get(cursor_, &k, &v, MDB_SET_RANGE);
        const bool at_key =
            rc == 0 && k.mv_size == kKeyBytes && std::memcmp(k.mv_data, at.data(), kKeyBytes) == 0;
        if (forward && at_key) rc = mdb_cursor_get(cursor_, &k, &v, MDB_NEXT);
        if (!forward)
          rc = mdb_cursor_get(cursor_, &k, &v, rc == MDB_NOTFOUND ? MDB_LAST : MDB_PREV);
      }
      if (j == n) {
        if (rc != MDB_NOTFOUND) Fail("lmdb", what, j, rc);
      } else {
        Check(rc, what, j);
        CheckRow(k, v, w.ascending[forward ? j : n - 1 - j], j, what);
        std::memcpy(at.data(), k.mv_data, kKeyBytes);
      }
      mdb_txn_reset(read_);
    }
    return t.Seconds();
  }

  static void CheckRow(const MDB_val& k, const MDB_val& v, const Entry& want, size_t j,
                       const char* what) {
    if (k.mv_size != kKeyBytes || std::memcmp(k.mv_data, want.key.data(), kKeyBytes) != 0)
      Fail("lmdb", what, j, 0);
    if (v.mv_size != 2 || Record(v) != want.record) Fail("lmdb", what, j, 1);
  }

  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* read_ = nullptr;
  MDB_cursor* cursor_ = nullptr;
};

// --- one round ---------------------------------------------------------------

struct Round {
  Times k, p, s, l;  // korvan mapped, korvan pread, SQLite, LMDB
  // The mapped engine with every request descending (no kept nodes): next
  // and previous only, on the mapped engine's file.
  Times descending;
  KorvanCalls k_calls, p_calls;
  bool mapped = false;  // the mapped engine's file was read through its mapping
  Floor floor;          // on the pread engine's file after the write phase
};

// Every phase runs on each store in turn, so that the figures a ratio
// compares are taken close together in time.
Round RunRound(const Workload& w, const std::string& dir) {
  Round r;
  for (const char* name : {"/map.kys", "/pread.kys"})
    if (dir.size() + std::strlen(name) >= ix::kFileNameSize)
      Fail("korvan", "file name too long", 0, long(dir.size()));
  KorvanRun km(dir + "/map.kys", ix::ReadPath::kMapped);
  KorvanRun kp(dir + "/pread.kys", ix::ReadPath::kPread);
  KorvanRun kd(dir + "/map.kys", ix::ReadPath::kMapped, /*keep_positions=*/false);
  SqliteRun sq(dir + "/bench.sqlite");
  LmdbRun lm(dir + "/lmdb");
  for (KorvanRun* k : {&km, &kp}) {
    k->Create();
    k->Open();
  }
  r.mapped = km.mapped();

  r.k.write = km.Measure(w, r.k_calls.write, &KorvanRun::Write);
  r.p.write = kp.Measure(w, r.p_calls.write, &KorvanRun::Write);
  r.s.write = sq.Write(w);
  r.l.write = lm.Write(w);
  // Closing writes the header back: the floor walk starts from its root.
  for (KorvanRun* k : {&km, &kp}) k->Close();
  r.floor = MeasureFloor(dir + "/pread.kys", std::max<size_t>(w.size(), 100000));
  for (KorvanRun* k : {&km, &kp}) k->Open();

  r.k.read = km.Measure(w, r.k_calls.read, &KorvanRun::Read);
  r.p.read = kp.Measure(w, r.p_calls.read, &KorvanRun::Read);
  r.s.read = sq.Read(w);
  r.l.read = lm.Read(w);

  Calls unused;
  kd.Open();
  r.k.next = km.Measure(w, r.k_calls.next, &KorvanRun::Walk);
  r.p.next = kp.Measure(w, r.p_calls.next, &KorvanRun::Walk);
  r.descending.next = kd.Measure(w, unused, &KorvanRun::Walk);
  r.s.next = sq.Walk(w);
  r.l.next = lm.Walk(w);
  r.s.cursor = sq.CursorWalk(w);
  r.l.cursor = lm.CursorWalk(w);

  r.k.previous = km.Measure(w, r.k_calls.previous, &KorvanRun::WalkBack);
  r.p.previous = kp.Measure(w, r.p_calls.previous, &KorvanRun::WalkBack);
  r.descending.previous = kd.Measure(w, unused, &KorvanRun::WalkBack);
  r.s.previous = sq.WalkBack(w);
  r.l.previous = lm.WalkBack(w);
  kd.Close();  // only reads: the file is as the other engine left it

  r.k.del = km.Measure(w, r.k_calls.del, &KorvanRun::Delete);
  r.p.del = kp.Measure(w, r.p_calls.del, &KorvanRun::Delete);
  r.s.del = sq.Delete(w);
  r.l.del = lm.Delete(w);
  for (KorvanRun* k : {&km, &kp}) k->Close();
  return r;
}

// --- report -----------------------------------------------------------------

std::string MakeTempDir() {
  std::string base = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && *t && std::strlen(t) < 16) base = t;
  std::string tmpl = base + "/korvan-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) Fail("setup", "mkdtemp", 0, errno);
  return tmpl;
}

const char* Mark(bool ok) { return ok ? "ok" : "MISS"; }

// Keeps the fastest time of each phase over the rounds.
void Fastest(Times& best, const Times& t) {
  best.write = std::min(best.write, t.write);
  best.read = std::min(best.read, t.read);
  best.next = std::min(best.next, t.next);
  best.previous = std::min(best.previous, t.previous);
  best.del = std::min(best.del, t.del);
  best.cursor = std::min(best.cursor, t.cursor);
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = 200000;
  int rounds = 1;
  if (argc > 3 || (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-'))) {
    std::fprintf(stderr,
                 "usage: index_bench [KEYS [ROUNDS]]   (default 200000 keys, 1 round)\n"
                 "With several rounds each figure is the fastest of its rounds.\n");
    return 2;
  }
  if (argc >= 2) {
    char* end = nullptr;
    unsigned long v = std::strtoul(argv[1], &end, 10);
    if (*end != 0 || v < 1 || v > 10000000) {
      std::fprintf(stderr, "index_bench: KEYS is a number from 1 to 10000000\n");
      return 2;
    }
    n = v;
  }
  if (argc == 3) {
    char* end = nullptr;
    long v = std::strtol(argv[2], &end, 10);
    if (*end != 0 || v < 1 || v > 100) {
      std::fprintf(stderr, "index_bench: ROUNDS is a number from 1 to 100\n");
      return 2;
    }
    rounds = int(v);
  }

  const Workload w = MakeWorkload(n);
  std::printf("index_bench: %zu unique random %zu-byte keys, 16-bit records, %d round%s%s\n", n,
              kKeyBytes, rounds, rounds == 1 ? "" : "s",
              rounds == 1 ? "" : " (fastest of the rounds)");
  std::printf("  korvan  one request per operation, single-user mode: next and previous answer\n"
              "          from the node the last read stopped at where they can, every other\n"
              "          request descends; reads copy from a shared mapping of the file (pread:\n"
              "          pread calls)\n");
  std::printf("  sqlite  %s, WITHOUT ROWID, journal_mode=OFF, synchronous=OFF,\n"
              "          prepared statements, every statement autocommits\n",
              sqlite3_libversion());
  std::printf("  lmdb    %s, NOSYNC|NOMETASYNC, one transaction per operation\n"
              "          (reads: reset/renew of one read transaction)\n",
              MDB_VERSION_STRING);
  std::fflush(stdout);

  Round best;
  for (int round = 0; round < rounds; ++round) {
    const std::string dir = MakeTempDir();
    if (round == 0) std::printf("  files   in %s (a fresh directory each round)\n", dir.c_str());
    std::fflush(stdout);
    const Round r = RunRound(w, dir);
    std::filesystem::remove_all(dir);
    if (round == 0) {
      best = r;
      continue;
    }
    if (r.floor.pread_seconds < best.floor.pread_seconds) best.floor = r.floor;
    Fastest(best.k, r.k);
    Fastest(best.p, r.p);
    Fastest(best.s, r.s);
    Fastest(best.l, r.l);
    Fastest(best.descending, r.descending);
  }
  const Times &k = best.k, &p = best.p, &s = best.s, &l = best.l;
  const Floor& floor = best.floor;
  if (!best.mapped) std::printf("  NOTE    the file system refused the mapping: korvan read with pread\n");

  struct Row {
    const char* name;
    double k, p, s, l;  // seconds
    double lmdb_target;    // mapped korvan's rate / LMDB's at least
    double sqlite_target;  // and / SQLite's; 0: none
  };
  const Row rows[] = {
      {"write key", k.write, p.write, s.write, l.write, kTargetWriteVsLmdb, kTargetVsSqlite},
      {"read key", k.read, p.read, s.read, l.read, kTargetReadVsLmdb, kTargetVsSqlite},
      {"next", k.next, p.next, s.next, l.next, kTargetNextVsLmdb, kTargetVsSqlite},
      {"previous", k.previous, p.previous, s.previous, l.previous, 0, 0},
      {"delete key", k.del, p.del, s.del, l.del, kTargetWriteVsLmdb, kTargetVsSqlite},
  };
  auto ops = [n](double seconds) { return double(n) / seconds; };
  std::printf("\n%-16s %12s %12s %12s %12s\n", "ops/s", "korvan", "korvan pread", "sqlite",
              "lmdb");
  for (const Row& r : rows)
    std::printf("%-16s %12.0f %12.0f %12.0f %12.0f\n", r.name, ops(r.k), ops(r.p), ops(r.s),
                ops(r.l));
  std::printf("%-16s %12.0f %12.0f %12.0f %12.0f  (reference)\n", "next, 1 cursor*", ops(k.next),
              ops(p.next), ops(s.cursor), ops(l.cursor));
  std::printf("* peers stream one cursor through the keys; korvan still makes one request per key\n");

  std::printf("\n%-16s %9s %9s %9s %9s   %s\n", "rate ratio", "k/sqlite", "k/lmdb", "p/sqlite",
              "p/lmdb", "targets for korvan (mapped)");
  bool all = true;
  for (const Row& r : rows) {
    const double vs_s = r.s / r.k, vs_l = r.l / r.k;
    std::printf("%-16s %8.2fx %8.2fx %8.2fx %8.2fx", r.name, vs_s, vs_l, r.s / r.p, r.l / r.p);
    if (r.sqlite_target > 0) {
      const bool s_ok = vs_s >= r.sqlite_target, l_ok = vs_l >= r.lmdb_target;
      all = all && s_ok && l_ok;
      std::printf("   sqlite >= %.2fx %-4s  lmdb >= %.2fx %s", r.sqlite_target, Mark(s_ok),
                  r.lmdb_target, Mark(l_ok));
    } else {
      std::printf("   (measured, no target)");
    }
    std::printf("\n");
  }

  const Times& d = best.descending;
  std::printf("\nkept     without kept nodes (every request descends from the root): next %.0f"
              " ops/s,\n         previous %.0f ops/s; with them %.2fx and %.2fx that\n",
              ops(d.next), ops(d.previous), d.next / k.next, d.previous / k.previous);

  auto print_calls = [](const char* who, const KorvanCalls& c) {
    std::printf("         %-6s write key %.2f/%.2f, read key %.2f/%.2f, next %.2f/%.2f,\n"
                "                previous %.2f/%.2f, delete key %.2f/%.2f\n",
                who, c.write.reads, c.write.writes, c.read.reads, c.read.writes, c.next.reads,
                c.next.writes, c.previous.reads, c.previous.writes, c.del.reads, c.del.writes);
  };
  std::printf("\ncalls    korvan ReadAt/WriteAt calls per key (blocks searched in place in the"
              " mapping\n         are no calls):\n");
  print_calls("mapped", best.k_calls);
  print_calls("pread", best.p_calls);

  const double floor_lookup = floor.height * floor.pread_seconds;
  const double pread_lookup = p.read / double(n);
  std::printf("floor    tree height %d, one 256-byte pread %.3f us (random blocks of %u):\n"
              "         %.0f lookups/s (%.3f us); pread read key %.3f us = %.2fx the floor,"
              " mapped %.3f us\n",
              floor.height, floor.pread_seconds * 1e6, floor.blocks, 1 / floor_lookup,
              floor_lookup * 1e6, pread_lookup * 1e6, pread_lookup / floor_lookup,
              k.read / double(n) * 1e6);
  std::printf("\ntargets  %s\n", all ? "all met" : "NOT all met");
  return 0;
}
