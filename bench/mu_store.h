// A store as mu_bench runs it: the driver makes its files in the current
// directory and checks them after a run; each client process opens it and
// sends one request at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/mu_workload.h"

namespace korvan::bench {

// One client's connection to a store, in the client's own process.
class StoreClient {
 public:
  virtual ~StoreClient() = default;
  // kOk with the key's record in `record`, kNotFound, kLocked or kWrong.
  virtual Answer Read(const Key& key, uint16_t& record) = 0;
  // kOk, kLocked or kWrong (also when the key is on file already).
  virtual Answer Write(const Key& key, uint16_t record) = 0;
  // The code of the last kWrong or kLocked answer, for the report.
  virtual std::string LastCode() const = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual const char* name() const = 0;
  // Whether each client runs as the child of its own `kelm /MU`.
  virtual bool under_kelm() const { return false; }
  // What the store is, for the heading: version and settings.
  virtual std::string description() const = 0;
  // Makes the store's files, holding `prefilled` keys of each of `clients`
  // clients, written in the order the clients' writes interleave
  // (j = 0 of every client, then j = 1, ...). False with `why` on failure.
  virtual bool Prepare(int clients, long prefilled, std::string& why) = 0;
  // Opens the store in a client process; null with `why` on failure.
  virtual std::unique_ptr<StoreClient> Open(std::string& why) = 0;
  // Whether the store holds exactly keys j = 0 .. counts[c] - 1 of each
  // client c, with their records, and nothing else.
  virtual bool Verify(const std::vector<long>& counts, std::string& why) = 0;
};

std::unique_ptr<Store> MakeKorvanStore();
std::unique_ptr<Store> MakeSqliteStore();
std::unique_ptr<Store> MakeLmdbStore();
// By name ("korvan", "sqlite", "lmdb"); null for another name.
std::unique_ptr<Store> MakeStore(std::string_view name);

// Compares the keys of a store, walked in ascending order, with what it
// must hold.
class ContentsCheck {
 public:
  explicit ContentsCheck(const std::vector<long>& counts) : counts_(counts) { Skip(); }
  // The next key of the walk; false, with `why`, at the first difference.
  bool Next(std::string_view key, uint32_t record, std::string& why);
  // After the last key: false, with `why`, when keys are missing.
  bool Finish(std::string& why) const;

 private:
  void Skip();  // past clients that own no keys

  const std::vector<long>& counts_;
  size_t client_ = 0;
  long j_ = 0;
  long walked_ = 0;
};

}  // namespace korvan::bench
