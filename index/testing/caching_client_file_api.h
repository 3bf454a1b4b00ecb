// One machine's view of a file that several machines share through a
// network file system whose client caches, over any file layer that every
// machine of a test shares (files in memory, or real ones): each handle
// keeps the
// pages it has read and the file's size as it last learnt it, as a client
// does across a lock. Reads are served from those pages and end at that
// size; Revalidate drops the pages, RefreshSize learns the size (at once,
// after some refreshes, or never). Writes go through to the file at once.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "index/file_api.h"

namespace korvan::index::testing {

class CachingClientFileApi final : public FileApiWrapper {
 public:
  explicit CachingClientFileApi(FileApi& server) : FileApiWrapper(server) {}

  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override;
  // No mapping: every read goes through the client.
  const uint8_t* InMemory(int handle, uint32_t& size) override { return nullptr; }
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;
  void Close(int handle) override;
  void Revalidate(int handle) override;
  bool RefreshSize(int handle) override;

  // How the client answers RefreshSize: the true size from the n-th
  // refresh after it last learnt one on (1: the first), or never (0).
  void set_refreshes_to_learn_size(int n) { refreshes_to_learn_size_ = n; }
  // A client whose cache outlives the lock: Revalidate drops nothing.
  void set_ignores_revalidate(bool ignores) { ignores_revalidate_ = ignores; }
  int refreshes() const { return refreshes_; }

 private:
  static constexpr uint32_t kPageSize = 4096;
  struct View {
    size_t known_size = 0;
    int refreshes_since_learnt = 0;
    std::map<uint32_t, std::vector<uint8_t>> pages;  // by page number
  };
  // The file's size as the server has it.
  size_t ServerSize(int handle);

  std::map<int, View> views_;
  int refreshes_to_learn_size_ = 1;
  bool ignores_revalidate_ = false;
  int refreshes_ = 0;
};

}  // namespace korvan::index::testing
