#include "index/grown_read.h"

namespace korvan::index {
namespace {

// Before each refresh after the first; 0.2 s in all. A client that serves
// sizes from a cache of its own for a while (a second, say) is met by the
// later ones.
constexpr uint32_t kRefreshPauses[kGrowthRefreshes] = {0, 2000, 20000, 180000};

}  // namespace

ssize_t ReadGrownBytes(FileApi& files, int handle, uint32_t offset, void* buf, size_t n) {
  ssize_t got = files.ReadAt(handle, offset, buf, n);
  for (int refresh = 0; got >= 0 && size_t(got) < n && refresh < kGrowthRefreshes; ++refresh) {
    if (kRefreshPauses[refresh] > 0) files.Pause(kRefreshPauses[refresh]);
    if (!files.RefreshSize(handle)) break;
    got = files.ReadAt(handle, offset, buf, n);
  }
  return got;
}

}  // namespace korvan::index
