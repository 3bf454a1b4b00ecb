// Independent checker of index files. It reads the file's bytes on its own,
// without the engine's code, so that it catches the engine's faults: it walks
// the tree and the free chain, checks every structural rule and reports every
// problem it finds, each as one line naming the block.
//
// The tree is walked as the engine reads it: each node is trimmed to the
// range its separators give it. What a crash between two writes can leave
// behind (keys outside that range, nodes left without keys, leaked blocks)
// is reported as a leftover, apart from damage; RepairIndex removes
// leftovers and refuses damage. Keys outside the tree that it holds nowhere
// else, where no crash leaves them, are damage of their own kind (lost
// keys): a repair takes them out with the leftovers only to put them back
// (RepairAndRecover, index/recover.h), never to drop them.
//
// It never reads outside the given bytes and every walk is bounded, so any
// input (garbage, truncated, cyclic links) yields a result.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"

namespace korvan::index::check {

// Whether a problem is what an interrupted write leaves behind (the engine
// reads past it and RepairIndex removes it) or damage.
enum class Category : uint8_t { kLeftover, kDamage };

// What a problem is about; the category follows from the kind.
enum class Kind : uint8_t {
  // Damage.
  kHeader,             // a header field out of range or inconsistent
  kPastEnd,            // a reached or free block lies past the end of the file
  kNodeMark,           // a tree node whose in-use word is not 1
  kKeyCount,           // key count above M
  kKeyOrder,           // keys of one node not strictly ascending
  kKeyRange,           // a key kept by trimming but outside its node's range
  kDuplicateSuffix,    // duplicate-key file: key suffix differs from its record
  kBadLink,            // child number outside 2..highest
  kStrayRightChild,    // right child set in an entry other than the last
  kUnusedNotZero,      // key slots or link entries past the count not zero
  kBlockReachedTwice,  // a block reached twice (tree, free chain or both)
  kLinkCycle,          // a child link back to a block on its own path
  kFreeChain,          // free chain link out of range, cycle, or in-use mark
  kCounter,            // header counters disagree with what the walks found
  kLostKeys,           // keys outside the tree, held nowhere else in it, where
                       // no crash leaves them
  // Leftovers.
  kShadowedKeys,   // keys at one end of a node outside its range
  kEmptyNode,      // a node other than the root without keys in its range
  kLeakedBlock,    // neither in the tree nor on the free chain
  kLeakedPastEnd,  // a leaked block that lies past the end of the file
  kLeaksCounted,   // nodes in use counts the leaked blocks too
};

// Short stable name of a kind, e.g. "key-order".
const char* KindName(Kind kind);
Category CategoryOf(Kind kind);
// "leftover" or "damage".
const char* CategoryName(Category category);

struct Problem {
  Kind kind;
  Category category;  // CategoryOf(kind)
  uint32_t block;     // block the problem is in; 0 for the file as a whole
  std::string text;   // one line, e.g. "block 7: key 3 is not above key 2"
};

// Header fields as read from block 1.
struct Header {
  uint16_t free_head = 0;
  uint16_t highest = 0;
  uint16_t nodes_in_use = 0;
  uint16_t max_nodes = 0;
  uint16_t block_size = 0;
  uint16_t root = 0;
  uint16_t key_length = 0;  // internal key length L
  uint16_t reserved = 0;
  uint16_t keys_per_node = 0;  // M
  uint8_t duplicate_flag = 0;
  bool duplicates() const {
    return duplicate_flag == 'D' || duplicate_flag == 'd';
  }
};

// What the walks found, in the tree as the engine reads it (trimmed).
struct Counts {
  uint32_t keys = 0;           // keys kept by trimming in the reached nodes
  uint32_t nodes = 0;          // blocks reached from the root
  uint32_t free_blocks = 0;    // blocks on the free chain
  uint32_t leaked_blocks = 0;  // blocks in 2..highest neither reached nor free
  uint32_t height = 0;  // levels on the longest path; 1 for an empty root
};

struct KeyEntry {
  uint16_t record = 0;
  std::vector<uint8_t> key;  // all L bytes, duplicate suffix included
};

// A key outside the tree that the tree holds nowhere else, and the block it
// stands in.
struct LostKey {
  uint16_t block = 0;
  KeyEntry entry;
};

struct CheckOptions {
  bool collect_keys = false;  // fill CheckResult::keys during the walk
};

struct CheckResult {
  // False when the bytes cannot be read as an index file at all (cannot be
  // opened, shorter than a header, wrong magic, wide layout, unusable
  // geometry); `reason` says why and nothing else is filled in.
  bool readable = false;
  std::string reason;
  Header header;
  std::vector<Problem> problems;
  Counts counts;
  std::vector<KeyEntry> keys;  // in order, trimmed; only with collect_keys
  // The keys of the kLostKeys problems, block by block, each key once.
  std::vector<LostKey> lost_keys;
  // Keys outside the tree that it holds nowhere else, where a crash leaves
  // such keys (the key of the interrupted request, or a copy of a key that
  // a later request deleted): part of the leftovers, which a repair drops,
  // naming each.
  std::vector<LostKey> stray_keys;

  size_t leftover_count() const { return Count(Category::kLeftover); }
  size_t damage_count() const { return Count(Category::kDamage); }
  // Damage other than lost keys: what no repair mends.
  size_t other_damage_count() const {
    size_t n = 0;
    for (const Problem& p : problems)
      n += p.category == Category::kDamage && p.kind != Kind::kLostKeys;
    return n;
  }
  // Readable with no problem of either category.
  bool sound() const { return readable && problems.empty(); }
  // Readable with at least one damage problem.
  bool damaged() const { return damage_count() > 0; }
  // Readable, and its only damage (if any) lost keys, which a repair puts
  // back.
  bool repairable() const { return readable && other_damage_count() == 0; }

 private:
  size_t Count(Category category) const {
    size_t n = 0;
    for (const Problem& p : problems) n += p.category == category;
    return n;
  }
};

// Checks a whole index file held in memory.
CheckResult CheckIndex(std::span<const uint8_t> file,
                       const CheckOptions& options = {});

// Keys of the tree in order with their records, as far as the tree can be
// walked; empty when the file is unreadable.
std::vector<KeyEntry> DumpKeys(std::span<const uint8_t> file);

// A key's bytes in lower-case hex, and as text with every byte outside
// printable ASCII shown as '.'.
std::string KeyHex(std::span<const uint8_t> key);
std::string KeyPrintable(std::span<const uint8_t> key);

// `n` and the word for one or for more, as the reports count things:
// "1 key", "16 keys".
std::string Plural(size_t n, const char* one, const char* many);

// "16 keys held nowhere else in the tree, in blocks 11, 45..47": the lost
// keys of `r` (what a salvage would recover); empty when there are none.
std::string LostKeysSummary(const CheckResult& r);

struct RepairResult {
  // True when the file is sound afterwards (it may already have been).
  bool ok = false;
  // When not ok: the file is unreadable, or the damage found (repair refuses
  // it, and says which keys outside the tree a salvage would recover), or
  // what a repair failed to fix. The bytes are then unchanged.
  std::string reason;
  // One line per change made, e.g. "block 7: cut out ..."; empty when the
  // file was sound or not repaired. Each key dropped although the tree holds
  // it nowhere else (where a crash leaves such a key) has a line naming it.
  std::vector<std::string> actions;
  // With take_out_lost_keys: the lost keys, which the repaired bytes no
  // longer hold; the caller must put them back.
  std::vector<LostKey> taken_out;
  // Filled by RepairAndRecover: one line per block whose lost keys went back
  // into the tree, "recovered 16 keys from block 11", and their number.
  std::vector<std::string> recovered;
  uint32_t recovered_keys = 0;
  bool changed() const { return !actions.empty() || !recovered.empty(); }
};

struct RepairOptions {
  // Repair a file whose only damage is lost keys too, taking them out with
  // the leftovers into RepairResult::taken_out. Without it such a file is
  // refused, so that no caller drops them unawares.
  bool take_out_lost_keys = false;
};

// Removes the leftovers of `file` in place: nodes that trimming changes are
// rewritten in trimmed form, nodes without keys in range are cut out, those
// and the leaked blocks go on the free chain, and the header's free head
// and nodes in use are set to match. Refuses a file with damage (lost keys
// aside, with take_out_lost_keys). Checks the result and keeps the original
// bytes unless it is sound.
RepairResult RepairIndex(std::vector<uint8_t>& file,
                         const RepairOptions& options = {});

// How a tool uses an index file beside the programs that may have it open
// (index/file_locks.h).
enum class FileUse : uint8_t {
  // A consistent copy: the header lock is held, shared, while Read copies
  // the file (no request of a program is halfway done meanwhile), and let
  // go once the copy is made. Needs only read access.
  kCopy,
  // The file is to be replaced: no program may have it open. The presence
  // lock is taken exclusively, without waiting, and the header lock
  // exclusively; both are held until the LockedIndexFile goes, so that no
  // program opens the file meanwhile. Needs write access.
  kReplace,
};

// How long a tool waits for a header lock that a program's request holds.
inline constexpr int kHeaderLockWaitMs = 2000;

// An index file that a tool has open on a file system (the real one, or
// one in memory for tests), with the locks of its use; they go with it.
class LockedIndexFile {
 public:
  // Opens the file at `path`; for kReplace, takes the locks. Anything but a
  // regular file (a FIFO, a device, a directory) is refused at once, never
  // waited on. A failure has a one-line reason, and errno EBUSY when a
  // program has the file open, ETIMEDOUT when the header lock stayed held
  // for `wait_ms`, ENOLCK when the file system refuses the locks that would
  // tell.
  static platform::Result<LockedIndexFile> Open(
      const std::string& path, FileUse use, int wait_ms = kHeaderLockWaitMs,
      platform::FileSystem& fs = platform::DefaultFileSystem());
  LockedIndexFile(LockedIndexFile&& other) noexcept;
  LockedIndexFile& operator=(LockedIndexFile&& other) noexcept;
  ~LockedIndexFile();

  // Reads the file (at most the bytes an index file can use) into `bytes`;
  // for kCopy under the header lock, which it waits for as Open does
  // (ETIMEDOUT; a file system without locks is read without it).
  platform::Status Read(std::vector<uint8_t>& bytes);

  // Replaces the file by `bytes` (kReplace only): writes a new file in the
  // same directory (beside the target of a symbolic link), with the
  // original's owner and permission bits, syncs it and renames it over the
  // original, so that a crash leaves either file whole
  // (platform/replacement_file.h). Refused when the name no longer leads
  // to the file held (another was moved there meanwhile). `tag` names the
  // new file while it is written (".NAME.TAG-XXXXXX").
  platform::Status Replace(std::span<const uint8_t> bytes, const char* tag = "repair");

 private:
  LockedIndexFile(platform::FileSystem& fs, std::string path, FileUse use, int wait_ms,
                  platform::FileHandle handle)
      : fs_(&fs), path_(std::move(path)), use_(use), wait_ms_(wait_ms), handle_(handle) {}

  platform::FileSystem* fs_;
  std::string path_;
  FileUse use_;
  int wait_ms_;
  platform::FileHandle handle_;  // -1 once moved from
};

// Reads the file at `path` into `bytes` as FileUse::kCopy does.
platform::Status ReadIndexFile(const std::string& path, std::vector<uint8_t>& bytes,
                               platform::FileSystem& fs = platform::DefaultFileSystem());

// ReadIndexFile then CheckIndex; a file that cannot be read is unreadable.
CheckResult CheckIndexFile(const std::string& path,
                           const CheckOptions& options = {});

}  // namespace korvan::index::check
