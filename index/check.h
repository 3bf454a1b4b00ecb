// Independent checker of index files. It reads the file's bytes on its own,
// without the engine's code, so that it catches the engine's faults: it walks
// the tree and the free chain, checks every structural rule and reports every
// problem it finds, each as one line naming the block.
//
// It never reads outside the given bytes and every walk is bounded, so any
// input (garbage, truncated, cyclic links) yields a result.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvan::index::check {

// What a problem is about. A category (real damage versus what an
// interrupted write leaves behind) is a function of the kind.
enum class Kind : uint8_t {
  kHeader,             // a header field out of range or inconsistent
  kFileLength,         // file shorter than its highest block needs
  kPastEnd,            // a block that is reached lies past the end of the file
  kNodeMark,           // a tree node whose in-use word is not 1
  kKeyCount,           // key count above M, or 0 in a node other than the root
  kKeyOrder,           // keys of one node not strictly ascending
  kKeyRange,           // a key outside the range the separators above it give
  kDuplicateSuffix,    // duplicate-key file: key suffix differs from its record
  kBadLink,            // child number outside 2..highest
  kStrayRightChild,    // right child set in an entry other than the last
  kUnusedNotZero,      // key slots or link entries past the count not zero
  kBlockReachedTwice,  // a block reached twice (tree, free chain or both)
  kLinkCycle,          // a child link back to a block on its own path
  kTooDeep,            // tree deeper than the walk allows
  kFreeChain,          // free chain link out of range, cycle, or in-use mark
  kCounter,            // header counters disagree with what the walk found
  kLeakedBlock,        // neither in the tree nor on the free chain
};

// Short stable name of a kind, e.g. "key-order".
const char* KindName(Kind kind);

struct Problem {
  Kind kind;
  uint32_t block;    // block the problem is in; 0 for the file as a whole
  std::string text;  // one line, e.g. "block 7: key 3 is not above key 2"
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

struct Counts {
  uint32_t keys = 0;         // keys in the reachable nodes
  uint32_t nodes = 0;        // blocks reached from the root
  uint32_t free_blocks = 0;  // blocks on the free chain
  uint32_t height = 0;       // levels on the longest path; 1 for an empty root
};

struct KeyEntry {
  uint16_t record = 0;
  std::vector<uint8_t> key;  // all L bytes, duplicate suffix included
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
  std::vector<KeyEntry> keys;  // in order; only with collect_keys

  bool sound() const { return readable && problems.empty(); }
};

// Checks a whole index file held in memory.
CheckResult CheckIndex(std::span<const uint8_t> file,
                       const CheckOptions& options = {});

// Keys of the tree in order with their records, as far as the tree can be
// walked; empty when the file is unreadable.
std::vector<KeyEntry> DumpKeys(std::span<const uint8_t> file);

// Reads the file at `path` (at most the bytes an index file can use) into
// `bytes`. Returns "" on success, else a one-line reason.
std::string ReadIndexFile(const std::string& path, std::vector<uint8_t>& bytes);

// ReadIndexFile then CheckIndex; a file that cannot be read is unreadable.
CheckResult CheckIndexFile(const std::string& path,
                           const CheckOptions& options = {});

}  // namespace korvan::index::check
