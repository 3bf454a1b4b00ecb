/*
 * Imitates a caching network client so that tests can see stale data. Open measures the file and
 * starts a view for the handle; reads fill that view's pages and stop at its known size, and
 * writes go to the target first, then into the view. Views are not shared, so another handle's
 * write stays unseen until Revalidate or RefreshSize renews this one.
 */
#include "index/testing/caching_client_file_api.h"

#include <algorithm>
#include <cstring>

namespace korvan::index::testing {

size_t CachingClientFileApi::ServerSize(int handle) {
  std::vector<uint8_t> chunk(65536);
  size_t size = 0;
  // Counts by reading until nothing more comes: 70000 bytes arrive as 65536, 4464 and 0.
  for (ssize_t got; (got = target().ReadAt(handle, uint32_t(size), chunk.data(), chunk.size())) > 0;)
    size += size_t(got);
  return size;
}

int CachingClientFileApi::Open(const char* path, bool create, bool shared) {
  const int handle = target().Open(path, create, shared);
  if (handle >= 0) views_[handle] = View{ServerSize(handle), 0, {}};
  return handle;
}

ssize_t CachingClientFileApi::ReadAt(int handle, uint32_t offset, void* buf, size_t n) {
  auto it = views_.find(handle);
  if (it == views_.end()) return -1;
  View& view = it->second;
  if (offset >= view.known_size) return 0;
  n = std::min(n, view.known_size - offset);
  auto* out = static_cast<uint8_t*>(buf);
  for (size_t done = 0; done < n;) {
    const uint32_t at = uint32_t(offset + done);
    std::vector<uint8_t>& page = view.pages[at / kPageSize];
    if (page.empty()) {
      // The new page is all zeros, so a short read at the file's end leaves zeros behind the data.
      page.resize(kPageSize);
      if (target().ReadAt(handle, at / kPageSize * kPageSize, page.data(), kPageSize) < 0) return -1;
    }
    // Ten bytes at offset 4090 take 6 from page 0 and 4 from page 1.
    const size_t within = at % kPageSize, take = std::min(n - done, kPageSize - within);
    std::memcpy(out + done, page.data() + within, take);
    done += take;
  }
  return ssize_t(n);
}

bool CachingClientFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  if (!target().WriteAt(handle, offset, buf, n)) return false;
  View& view = views_[handle];
  view.known_size = std::max(view.known_size, size_t(offset) + n);
  // The client's own writes land in its pages too.
  const auto* in = static_cast<const uint8_t*>(buf);
  for (size_t done = 0; done < n;) {
    const uint32_t at = uint32_t(offset + done);
    const size_t within = at % kPageSize, take = std::min(n - done, kPageSize - within);
    auto page = view.pages.find(at / kPageSize);
    // A page not held is left out; a later read fetches it with the new bytes.
    if (page != view.pages.end()) std::memcpy(page->second.data() + within, in + done, take);
    done += take;
  }
  return true;
}

void CachingClientFileApi::Close(int handle) {
  views_.erase(handle);
  target().Close(handle);
}

void CachingClientFileApi::Revalidate(int handle) {
  if (!ignores_revalidate_) views_[handle].pages.clear();
}

bool CachingClientFileApi::RefreshSize(int handle) {
  ++refreshes_;
  View& view = views_[handle];
  // With a setting of 2, the first refresh only counts and the second measures; with 0 the size is
  // never learnt.
  if (refreshes_to_learn_size_ > 0 && ++view.refreshes_since_learnt >= refreshes_to_learn_size_) {
    // A size that changed invalidates the pages, as a kernel client does
    // (the last one held zeros past the old end).
    const size_t size = ServerSize(handle);
    if (size != view.known_size) view.pages.clear();
    view.known_size = size;
    view.refreshes_since_learnt = 0;
  }
  return true;
}

}  // namespace korvan::index::testing
