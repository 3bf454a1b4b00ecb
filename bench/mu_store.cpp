/*
 * Maps a store's name to its maker and checks a store's contents against the expected counts.
 * ContentsCheck keeps a cursor of client and j, which Next compares and advances and Finish reads
 * at the end; keys must therefore arrive client by client, with j rising within each.
 */
#include "bench/mu_store.h"

namespace korvan::bench {

std::unique_ptr<Store> MakeStore(std::string_view name) {
  if (name == "korvan") return MakeKorvanStore();
  if (name == "sqlite") return MakeSqliteStore();
  if (name == "lmdb") return MakeLmdbStore();
  return nullptr;
}

// Leaves the cursor on a key that is due, or past the last client. With counts {0, 2} it starts at
// client 1, j = 0.
void ContentsCheck::Skip() {
  while (client_ < counts_.size() && j_ >= counts_[client_]) {
    ++client_;
    j_ = 0;
  }
}

bool ContentsCheck::Next(std::string_view key, uint32_t record, std::string& why) {
  const std::string shown(key);
  if (client_ == counts_.size()) {
    why = "key " + shown + " is on file, past the last key written";
    return false;
  }
  const int c = int(client_);
  const Key want = KeyOf(c, j_);
  if (key != want.view()) {
    why = "key " + shown + " on file where " + want.text + " was to be";
    return false;
  }
  if (record != RecordOf(c, j_)) {
    why = "key " + shown + " carries record " + std::to_string(record) + ", not " +
          std::to_string(RecordOf(c, j_));
    return false;
  }
  ++walked_;
  ++j_;
  Skip();
  return true;
}

bool ContentsCheck::Finish(std::string& why) const {
  if (client_ == counts_.size()) return true;
  long total = 0;
  for (long n : counts_) total += n;
  why = std::to_string(walked_) + " keys on file of " + std::to_string(total) + " written; " +
        KeyOf(int(client_), j_).text + " is missing";
  return false;
}

}  // namespace korvan::bench
