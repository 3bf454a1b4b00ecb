// LMDB as several processes share one environment: one environment per
// client process, a read transaction per read (reset and renewed), a write
// transaction per write; MDB_NOSYNC | MDB_NOMETASYNC, as nothing here syncs.
#include <lmdb.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bench/mu_store.h"

namespace korvan::bench {
namespace {

constexpr const char* kDirectory = "mu.lmdb";
// 1 GiB, the most the database can grow to; a put that needs more fails with MDB_MAP_FULL.
constexpr size_t kMapSize = size_t(1) << 30;

std::string Why(const char* what, int rc) {
  return std::string("lmdb: ") + what + ": " + mdb_strerror(rc);
}

// The environment and its one database; false with `why`.
bool OpenEnvironment(MDB_env*& env, MDB_dbi& dbi, std::string& why) {
  int rc = mdb_env_create(&env);
  // The map size is set between create and open, so that the environment is mapped at this size
  // from the start. Each step runs only while rc is 0, so the first error is the one reported.
  if (rc == 0) rc = mdb_env_set_mapsize(env, kMapSize);
  if (rc == 0) rc = mdb_env_open(env, kDirectory, MDB_NOSYNC | MDB_NOMETASYNC, 0644);
  MDB_txn* txn = nullptr;
  // A database handle can be opened only inside a transaction, and the commit is what makes it
  // usable by later ones.
  if (rc == 0) rc = mdb_txn_begin(env, nullptr, 0, &txn);
  if (rc == 0) rc = mdb_dbi_open(txn, nullptr, 0, &dbi);
  if (rc == 0) {
    rc = mdb_txn_commit(txn);
  } else if (txn != nullptr) {
    mdb_txn_abort(txn);
  }
  if (rc == 0) return true;
  why = Why("open", rc);
  mdb_env_close(env);
  env = nullptr;
  return false;
}

// MDB_val has no const pointer, hence the cast. The value points into `key` without copying, so
// the key must outlive the call it is used in.
MDB_val ValueOf(const Key& key) { return {size_t(kKeyLength), const_cast<char*>(key.text)}; }

class LmdbClient final : public StoreClient {
 public:
  LmdbClient(MDB_env* env, MDB_dbi dbi, MDB_txn* reader) : env_(env), dbi_(dbi), reader_(reader) {}
  // Owns the environment and the reader; the transaction has to end before the environment it
  // belongs to is closed.
  ~LmdbClient() override {
    mdb_txn_abort(reader_);
    mdb_env_close(env_);
  }

  Answer Read(const Key& key, uint16_t& record) override {
    MDB_val k = ValueOf(key), v;
    // Renewing takes a fresh snapshot, so the read sees what other processes have committed since
    // the last one.
    int rc = mdb_txn_renew(reader_);
    if (rc == 0) rc = mdb_get(reader_, dbi_, &k, &v);
    // The value lies in the map and is valid only while the transaction is, so it is copied before
    // the reset.
    if (rc == 0 && v.mv_size == sizeof record) std::memcpy(&record, v.mv_data, sizeof record);
    // Gives up the snapshot but keeps the reader for the next renew. A snapshot held between reads
    // would keep writers from reusing the pages it refers to.
    mdb_txn_reset(reader_);
    if (rc == 0) return Answer::kOk;
    return rc == MDB_NOTFOUND ? Answer::kNotFound : Judge("get", rc);
  }

  Answer Write(const Key& key, uint16_t record) override {
    MDB_val k = ValueOf(key), v{sizeof record, &record};
    MDB_txn* txn = nullptr;
    // LMDB allows one writer at a time and makes this call wait for its turn, so contention shows
    // as latency; this client never answers kLocked.
    int rc = mdb_txn_begin(env_, nullptr, 0, &txn);
    if (rc != 0) return Judge("begin", rc);
    // With MDB_NOOVERWRITE a key already on file gives MDB_KEYEXIST, which ends up as kWrong
    // instead of replacing the record.
    rc = mdb_put(txn, dbi_, &k, &v, MDB_NOOVERWRITE);
    if (rc != 0) {
      mdb_txn_abort(txn);
      return Judge("put", rc);
    }
    // The commit frees the transaction even when it fails, so no abort follows it, unlike after a
    // failed put.
    rc = mdb_txn_commit(txn);
    return rc == 0 ? Answer::kOk : Judge("commit", rc);
  }

  std::string LastCode() const override { return last_; }

 private:
  Answer Judge(const char* what, int rc) {
    last_ = Why(what, rc);
    return Answer::kWrong;
  }

  MDB_env* env_;
  MDB_dbi dbi_;
  MDB_txn* reader_;
  std::string last_;
};

class LmdbStore final : public Store {
 public:
  const char* name() const override { return "lmdb"; }
  std::string description() const override {
    int major = 0, minor = 0, patch = 0;
    mdb_version(&major, &minor, &patch);
    return "LMDB " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch) + ": one environment per client process, MDB_NOSYNC | MDB_NOMETASYNC, "
           "a transaction per read and per write";
  }

  bool Prepare(int clients, long prefilled, std::string& why) override {
    // Fails with EEXIST when the directory is already there, so a run cannot start on the keys of
    // an earlier one.
    if (::mkdir(kDirectory, 0755) != 0) {
      why = std::string("mkdir ") + kDirectory + ": " + std::strerror(errno);
      return false;
    }
    MDB_env* env = nullptr;
    MDB_dbi dbi;
    if (!OpenEnvironment(env, dbi, why)) return false;
    MDB_txn* txn = nullptr;
    // All prefilled keys go into one write transaction: they are committed together, or the abort
    // below drops them all.
    int rc = mdb_txn_begin(env, nullptr, 0, &txn);
    for (long j = 0; rc == 0 && j < prefilled; ++j) {
      for (int c = 0; rc == 0 && c < clients; ++c) {
        const Key key = KeyOf(c, j);
        uint16_t record = RecordOf(c, j);
        MDB_val k = ValueOf(key), v{sizeof record, &record};
        rc = mdb_put(txn, dbi, &k, &v, MDB_NOOVERWRITE);
      }
    }
    if (rc == 0) {
      rc = mdb_txn_commit(txn);
    } else if (txn != nullptr) {
      mdb_txn_abort(txn);
    }
    mdb_env_close(env);
    if (rc != 0) why = Why("preparing", rc);
    return rc == 0;
  }

  std::unique_ptr<StoreClient> Open(std::string& why) override {
    MDB_env* env = nullptr;
    MDB_dbi dbi;
    if (!OpenEnvironment(env, dbi, why)) return nullptr;
    MDB_txn* reader = nullptr;
    if (int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &reader); rc != 0) {
      why = Why("read transaction", rc);
      mdb_env_close(env);
      return nullptr;
    }
    // The reader is handed over in the reset state that LmdbClient::Read expects, and it holds no
    // snapshot while the client waits at the barrier.
    mdb_txn_reset(reader);
    return std::make_unique<LmdbClient>(env, dbi, reader);
  }

  bool Verify(const std::vector<long>& counts, std::string& why) override {
    MDB_env* env = nullptr;
    MDB_dbi dbi;
    if (!OpenEnvironment(env, dbi, why)) return false;
    MDB_txn* txn = nullptr;
    MDB_cursor* cursor = nullptr;
    int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    if (rc == 0) rc = mdb_cursor_open(txn, dbi, &cursor);
    ContentsCheck contents(counts);
    bool ok = rc == 0;
    if (!ok) why = Why("walk", rc);
    MDB_val k, v;
    // Starts at the first key and then steps on in LMDB's byte order, which is the ascending order
    // ContentsCheck needs. A difference clears `ok` and ends the loop; MDB_NOTFOUND is the normal
    // end, and an empty database gives it at once.
    for (MDB_cursor_op op = MDB_FIRST; ok; op = MDB_NEXT) {
      rc = mdb_cursor_get(cursor, &k, &v, op);
      if (rc == MDB_NOTFOUND) break;
      if (rc != 0) {
        why = Why("walk", rc);
        ok = false;
        break;
      }
      uint16_t record = 0;
      if (v.mv_size == sizeof record) std::memcpy(&record, v.mv_data, sizeof record);
      ok = contents.Next({static_cast<const char*>(k.mv_data), k.mv_size}, record, why);
    }
    // The cursor of a read-only transaction is not freed with it and needs its own close.
    if (cursor != nullptr) mdb_cursor_close(cursor);
    if (txn != nullptr) mdb_txn_abort(txn);
    mdb_env_close(env);
    return ok && contents.Finish(why);
  }
};

}  // namespace

std::unique_ptr<Store> MakeLmdbStore() { return std::make_unique<LmdbStore>(); }

}  // namespace korvan::bench
