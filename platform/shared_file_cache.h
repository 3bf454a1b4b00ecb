// What this machine keeps of a file that other machines share: on a network
// file system the client may hold the file's pages and its size from before
// another machine changed it, also across a lock (a FUSE client's caches
// do). For the layers that hold raw descriptors; the calls never change the
// file's bytes.
#pragma once

namespace korvan::platform {

// True for file systems whose clients may cache what another machine has
// changed since (NFS, SMB, FUSE and the like), and when that cannot be
// learnt.
bool OnNetworkFileSystem(int fd);

// Makes every read of `fd` fetch only the pages it asks for, and wait for
// them all: no read ahead, which would go on after the read returns and
// fill the page cache with bytes fetched before another machine's next
// write, where DropCachedPages cannot reach them (a page being filled is
// passed over).
void ReadNothingAhead(int fd);

// Drops the pages of the file that this machine holds (none dirty: writes
// go through at once), so that the next reads fetch them afresh.
void DropCachedPages(int fd);

// Asks the file system for the file's size past what the client may have
// kept: an attribute change that changes nothing (no owner, no group), whose
// answer carries the size from the server, and a forced attribute fetch.
void RefreshFileSize(int fd);

}  // namespace korvan::platform
