// Files, channels, header copies and node blocks.
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

int LowestFreeChannel(const State& s) {
  for (size_t i = 0; i < s.channels.size(); ++i)
    if (!s.channels[i].open) return int(i);
  return -1;
}

bool ValidDuplicateFlag(uint8_t f) { return f == 'D' || f == 'd' || f == 'U' || f == 'u'; }

void FillStandardHeader(uint8_t* h, uint16_t l, uint8_t flag) {
  std::memset(h, 0, kBlockSize);
  PutWord(h + header::kHighestBlock, 2);
  PutWord(h + header::kNodesInUse, 1);
  PutWord(h + header::kMaxNodes, kMaxTreeNodes);
  PutWord(h + header::kBlockSizeField, kBlockSize);
  PutWord(h + header::kRoot, 2);
  PutWord(h + header::kKeyLength, l);
  PutWord(h + header::kKeysPerNode, KeysPerNode(l));
  h[header::kDuplicateFlag] = flag;
  std::memcpy(h + kMagicOffset, kMagic, kMagicLength);
}

void FillWideHeader(uint8_t* h, uint16_t l, uint8_t flag) {
  std::memset(h, 0, kBlockSize);
  PutLong(h + 4, 2);            // highest block
  PutLong(h + 8, 1);            // nodes in use
  PutLong(h + 12, 0xFFFFFFFFu);  // maximum nodes
  PutWord(h + wide::kBlockSizeField, kBlockSize);
  PutLong(h + wide::kRoot, 2);
  PutWord(h + wide::kKeyLength, l);
  PutWord(h + wide::kKeysPerNode, uint16_t((kBlockSize - 5) / (l + 12)));
  h[wide::kDuplicateFlag] = flag;
  std::memcpy(h + wide::kMagicOffset, kMagic, kMagicLength);
}

// Opens of a name that another file keeps being renamed over give up here.
constexpr int kOpenAttempts = 3;

// Opens the named file and marks this program's presence on it: the
// presence lock, shared, held until the handle is closed, so that a tool
// which replaces whole files sees the file in use and refuses. While such a
// tool holds the file (the presence lock exclusively) the open fails (-1).
// A file system without such locks leaves the file unmarked, as before.
// The handle returned is of the file that the name leads to once the mark is
// held: a tool may have renamed its new file over the name between the open
// and the lock, and the file opened then is opened again.
int OpenMarked(State& s, const char* name, bool create) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int handle = s.files.Open(name, create, s.options.multi_user);
    if (handle < 0) return -1;
    const LockOutcome mark = s.files.TryLock(handle, LockKind::kShared, kPresenceLock);
    if (mark != LockOutcome::kHeldElsewhere && s.files.NameLeadsHere(handle)) return handle;
    s.files.Close(handle);
    if (mark == LockOutcome::kHeldElsewhere) return -1;
  }
  return -1;
}

// Every write to a channel's file (within one block): what channels keep of
// the file goes first, also when the write then fails (part of it may have
// reached the file).
bool WriteToChannelFile(State& s, Channel& c, uint32_t offset, const void* bytes, size_t n) {
  if (s.keeps_nodes()) FileChanges(s, c.file, uint16_t(offset / s.geometry.block_size + 1));
  return s.files.WriteAt(c.handle, offset, bytes, n);
}

}  // namespace

void FileChanges(State& s, const FileId& file, uint16_t block) {
  for (Channel& c : s.channels) {
    if (!c.open || !(c.file == file)) continue;
    c.kept.valid = false;
    if (block == 0)
      c.checked.Clear();
    else
      c.checked.Forget(block);
  }
}

void SetHeaderWord(Channel& c, size_t offset, uint16_t value) { PutWord(c.header + offset, value); }

// Writes a fresh header record and an empty root on the lowest free channel's
// behalf, with the file marked as in use meanwhile; the channel stays free.
// A longer existing file keeps its length.
Error CreateFile(State& s, bool wide) {
  int ch = LowestFreeChannel(s);
  if (ch < 0) return kNoFreeChannel;
  s.channel = uint16_t(ch);
  if (s.key_length == 0 || s.key_length > kMaxCallerKeyLength) return kBadKeyLength;
  if (!ValidDuplicateFlag(s.duplicate_flag)) return kBadDuplicateFlag;

  const bool dup = s.duplicates();
  const uint16_t internal = uint16_t(s.key_length + (dup ? (wide ? 4 : 2) : 0));
  // The common exit takes 2 suffix bytes off again: both layouts answer
  // with the caller's own key length.
  s.key_length = uint16_t(s.key_length + (dup ? 2 : 0));

  const char* name = reinterpret_cast<const char*>(s.file_name) + (wide ? 1 : 0);
  int handle = OpenMarked(s, name, /*create=*/true);
  if (handle < 0) return kCannotCreate;
  // The file may be open on channels: what they keep of it is about to change.
  if (s.keeps_nodes()) FileChanges(s, s.files.Identity(handle), 0);

  uint8_t block[kBlockSize];
  if (wide)
    FillWideHeader(block, internal, s.duplicate_flag);
  else
    FillStandardHeader(block, internal, s.duplicate_flag);
  bool ok = s.files.WriteAt(handle, 0, block, kBlockSize);
  if (ok) {
    std::memset(block, 0, kBlockSize);
    if (wide)
      PutLong(block, 1);
    else
      PutWord(block, 1);
    ok = s.files.WriteAt(handle, kBlockSize, block, kBlockSize);
  }
  s.files.Close(handle);
  return ok ? kOk : kCreateWriteFailed;
}

// Opens the named file on the request's channel (0: the lowest free one),
// marked as in use (OpenMarked). Positions and any pending reservation of
// the channel are kept.
Error OpenFile(State& s) {
  if (s.channel == 0) {
    int ch = LowestFreeChannel(s);
    if (ch < 0) return kNoFreeChannel;
    s.channel = uint16_t(ch);
  } else if (s.channel >= s.channels.size()) {
    return kNotOpen;
  } else if (s.chan().open) {
    return kChannelInUse;
  }
  int handle = OpenMarked(s, reinterpret_cast<const char*>(s.file_name), /*create=*/false);
  if (handle < 0) return kCannotOpen;
  Channel& c = s.chan();
  c.handle = handle;
  c.file = s.files.Identity(handle);
  c.kept.valid = false;
  c.checked.Clear();
  if (!s.options.multi_user) c.header_changed = 0;
  return kOk;
}

// Brings the channel's header copy up to date (first load, or every request
// in multi-user mode), checks it, and prepares the working key.
// A first load that cannot read the header closes the file again.
Error LoadHeader(State& s) {
  Channel& c = s.chan();
  if (!c.open || s.options.multi_user) {
    uint8_t fresh[kBlockSize];
    if (s.files.ReadAt(c.handle, 0, fresh, kBlockSize) != ssize_t(kBlockSize)) {
      if (!c.open) {
        s.files.Close(c.handle);
        c.handle = -1;
      }
      return kCorruptHeader;
    }
    std::memcpy(c.header, fresh, kBlockSize);
    std::memcpy(c.header_on_file, fresh, kHeaderChangingBytes);
    c.open = 1;
  }
  if (std::memcmp(c.header + kMagicOffset, kMagic, kMagicLength) != 0) return kNotIndexFile;

  s.geometry.block_size = HeaderWord(c, header::kBlockSizeField);
  s.geometry.key_length = HeaderWord(c, header::kKeyLength);
  s.geometry.keys_per_node = HeaderWord(c, header::kKeysPerNode);
  s.root = HeaderWord(c, header::kRoot);
  // A header whose nodes would not fit a block, or whose keys could not hold
  // a duplicate suffix after at least one byte, is damage; nothing may be
  // read or written through it.
  const bool duplicates = IsDuplicateFlag(c.header[header::kDuplicateFlag]);
  if (!s.geometry.Usable() || (duplicates && s.geometry.key_length < 3)) return kCorruptHeader;
  s.key_length = s.geometry.key_length;
  s.duplicate_flag = c.header[header::kDuplicateFlag];

  const uint16_t l = s.L();
  CopyKey(s.working_key, s.key_in, l);
  s.record_out = s.record_in;
  if (s.duplicates()) PutWord(s.working_key + l - 2, s.record_in);
  return kOk;
}

// Closes one channel; a changed header reaches the file first (single-user
// mode). A channel that is not open closes successfully.
Error CloseChannel(State& s, uint16_t channel) {
  Channel& c = s.channels[channel];
  Error error = kOk;
  if (c.open && !s.options.multi_user && c.header_changed) error = WriteBackHeader(s, c);
  if (c.open && s.options.multi_user) ReleaseHeaderLock(s, c);
  if (c.open) {
    s.files.Close(c.handle);
    c.handle = -1;
  }
  c.open = 0;
  c.kept.valid = false;
  return error;
}

Error WriteBackHeader(State& s, Channel& c) {
  if (!WriteToChannelFile(s, c, 0, c.header, kHeaderChangingBytes)) return kWriteFailed;
  std::memcpy(c.header_on_file, c.header, kHeaderChangingBytes);
  return kOk;
}

Error WriteHeaderIfChanged(State& s, Channel& c) {
  if (std::memcmp(c.header, c.header_on_file, kHeaderChangingBytes) == 0) return kOk;
  return WriteBackHeader(s, c);
}

Error ReadNode(State& s, uint16_t block, Node& node) {
  uint8_t buffer[kBlockSize];
  const uint8_t* bytes;
  uint16_t count;
  if (Error e = FetchNode(s, block, false, buffer, bytes, count)) return e;
  DecodeNode(s.geometry, bytes, node);
  return kOk;
}

Error ReadNodeInRange(State& s, uint16_t block, const Bounds& bounds, Node& node) {
  if (Error e = ReadNode(s, block, node)) return e;
  TrimToRange(s.geometry, node, bounds.lower_or_null(), bounds.upper_or_null());
  return kOk;
}

Error WriteNode(State& s, uint16_t block, const Node& node) {
  uint8_t bytes[kBlockSize];
  const size_t n = EncodeNode(s.geometry, node, bytes);
  return WriteToChannelFile(s, s.chan(), s.geometry.Offset(block), bytes, n) ? kOk : kWriteFailed;
}

// Takes the most recently released block, else extends the file by one.
// Changes only the header copy; a corrupt free chain or a wrapped counter
// gives 7, reaching the maximum gives 8.
Error AllocateNode(State& s, uint16_t& block) {
  Channel& c = s.chan();
  const uint16_t head = HeaderWord(c, header::kFreeHead);
  const uint16_t highest = HeaderWord(c, header::kHighestBlock);
  uint16_t in_use = HeaderWord(c, header::kNodesInUse);
  uint16_t n;
  if (head == 1) return kCorruptFreeChain;
  if (head == 0) {
    n = uint16_t(highest + 1);
    SetHeaderWord(c, header::kHighestBlock, n);
    SetHeaderWord(c, header::kNodesInUse, uint16_t(in_use + 1));
    if (n == 0 || n == 1) return kCorruptFreeChain;
  } else {
    n = head;
    if (n > highest) return kCorruptFreeChain;
    uint8_t mark[4];
    ssize_t got = ReadGrownBytes(s.files, c.handle, s.geometry.Offset(n), mark, sizeof mark);
    if (got < 0) return kReadFailed;
    if (got != ssize_t(sizeof mark)) return kCorruptFreeChain;
    if (GetWord(mark + 2) == 1 || GetWord(mark) != 0) return kCorruptFreeChain;
    SetHeaderWord(c, header::kFreeHead, GetWord(mark + 2));
    SetHeaderWord(c, header::kNodesInUse, uint16_t(in_use + 1));
  }
  if (!(uint16_t(in_use + 1) < HeaderWord(c, header::kMaxNodes))) return kFileFull;
  block = n;
  return kOk;
}

// Puts `block` at the head of the free chain in the header copy; the block's
// free mark (WriteFreeMark) must reach the file before the header does.
void ReleaseNode(State& s, uint16_t block, uint16_t& next_free) {
  Channel& c = s.chan();
  next_free = HeaderWord(c, header::kFreeHead);
  SetHeaderWord(c, header::kFreeHead, block);
  SetHeaderWord(c, header::kNodesInUse, uint16_t(HeaderWord(c, header::kNodesInUse) - 1));
}

Error WriteFreeMark(State& s, uint16_t block, uint16_t next_free) {
  uint8_t mark[4];
  PutWord(mark, 0);
  PutWord(mark + 2, next_free);
  return WriteToChannelFile(s, s.chan(), s.geometry.Offset(block), mark, sizeof mark) ? kOk
                                                                                      : kWriteFailed;
}

}  // namespace korvan::index
