// DOS access and sharing modes as advisory locks that every program of the
// suite takes and honours when it opens a data file.
//
// Each handle (on disk, each open file description) announces what it does
// with the file and what it denies to others by holding shared locks on four
// marker bytes at the very top of the file's offset range, far beyond any
// record a program can lock:
//   top - 3  reading        top - 2  writing
//   top - 1  denies reading top      denies writing
// An open is refused when it would read or write what an open of the file
// already denies, or deny what an open already does. The markers go when
// the handle is closed; the file itself is never touched.
//
// As under DOS, two opens of one program conflict like opens of two
// programs. Compatibility mode denies nothing. The check and the taking of
// the markers are not one step: two opens racing for conflicting modes may
// both see the other, back off and try again; as DOS retries a sharing
// conflict, an open tries kShareAttempts times, a few milliseconds apart,
// before it is refused.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace korvan::applib {

using platform::FileAccess;

enum class ShareMode {
  kCompatibility,  // no sharing mode given
  kDenyNone,
  kDenyReadWrite,
  kDenyWrite,
  kDenyRead,
};

inline constexpr int kShareAttempts = 3;

// Offset of the lowest marker byte; record locks stay below it.
uint64_t ShareMarkerStart();

// Takes the markers, on file system `fs`, for an open of `access` and
// `mode` on `handle`, a handle opened for `handle_access`. Returns 0, or
// EACCES when another open's markers forbid it, or the errno of a failed
// lock call.
int TakeShareLocks(platform::FileSystem& fs, platform::FileHandle handle,
                   FileAccess handle_access, FileAccess access, ShareMode mode);

}  // namespace korvan::applib
