#include "applib/client/ix_client_c.h"

#include <cstddef>
#include <cstring>

#include "applib/client/ix_client.h"

namespace {

namespace index = korvan::index;
using index::RequestBlock;

// The C name of every code of index/request.h, as switches without a
// default: a code added there without a C name is a compiler warning
// (-Wswitch), and a C name of another value fails the checks below.
constexpr int CName(index::Function function) {
  switch (function) {
    case index::kCreate: return KORVAN_IX_CREATE;
    case index::kOpen: return KORVAN_IX_OPEN;
    case index::kClose: return KORVAN_IX_CLOSE;
    case index::kReadKey: return KORVAN_IX_READ_KEY;
    case index::kReadKeyOrNext: return KORVAN_IX_READ_KEY_OR_NEXT;
    case index::kNext: return KORVAN_IX_NEXT;
    case index::kPrevious: return KORVAN_IX_PREVIOUS;
    case index::kFirst: return KORVAN_IX_FIRST;
    case index::kLast: return KORVAN_IX_LAST;
    case index::kWriteKey: return KORVAN_IX_WRITE_KEY;
    case index::kDeleteKey: return KORVAN_IX_DELETE_KEY;
    case index::kNextFromKey: return KORVAN_IX_NEXT_FROM_KEY;
    case index::kCloseAll: return KORVAN_IX_CLOSE_ALL;
    case index::kPreviousFromKey: return KORVAN_IX_PREVIOUS_FROM_KEY;
    case index::kRewriteRecord: return KORVAN_IX_REWRITE_RECORD;
    case index::kScanFirst: return KORVAN_IX_SCAN_FIRST;
    case index::kScanNext: return KORVAN_IX_SCAN_NEXT;
  }
  return -2;
}

constexpr int CName(index::Error error) {
  switch (error) {
    case index::kOk: return KORVAN_IX_OK;
    case index::kUnknownFunction: return KORVAN_IX_UNKNOWN_FUNCTION;
    case index::kCorruptHeader: return KORVAN_IX_CORRUPT_HEADER;
    case index::kChannelInUse: return KORVAN_IX_CHANNEL_IN_USE;
    case index::kNotFound: return KORVAN_IX_NOT_FOUND;
    case index::kNotIndexFile: return KORVAN_IX_NOT_INDEX_FILE;
    case index::kBadKeyLength: return KORVAN_IX_BAD_KEY_LENGTH;
    case index::kCorruptFreeChain: return KORVAN_IX_CORRUPT_FREE_CHAIN;
    case index::kFileFull: return KORVAN_IX_FILE_FULL;
    case index::kKeyExists: return KORVAN_IX_KEY_EXISTS;
    case index::kNotOpen: return KORVAN_IX_NOT_OPEN;
    case index::kCannotCreate: return KORVAN_IX_CANNOT_CREATE;
    case index::kTooManyLevels: return KORVAN_IX_TOO_MANY_LEVELS;
    case index::kNotFoundForDelete: return KORVAN_IX_NOT_FOUND_FOR_DELETE;
    case index::kNoFreeChannel: return KORVAN_IX_NO_FREE_CHANNEL;
    case index::kBadDuplicateFlag: return KORVAN_IX_BAD_DUPLICATE_FLAG;
    case index::kSeekFailed: return KORVAN_IX_SEEK_FAILED;
    case index::kCreateWriteFailed: return KORVAN_IX_CREATE_WRITE_FAILED;
    case index::kOpenReadFailed: return KORVAN_IX_OPEN_READ_FAILED;
    case index::kCannotOpen: return KORVAN_IX_CANNOT_OPEN;
    case index::kReadFailed: return KORVAN_IX_READ_FAILED;
    case index::kWriteFailed: return KORVAN_IX_WRITE_FAILED;
    case index::kLocked: return KORVAN_IX_LOCKED;
  }
  return -2;
}

// Every value that is a code has the C name of the same value.
template <typename Code>
constexpr bool CNamesMatch() {
  for (int v = 0; v < 100; ++v)
    if (CName(Code(v)) != -2 && CName(Code(v)) != v) return false;
  return true;
}
static_assert(CNamesMatch<index::Function>());
static_assert(CNamesMatch<index::Error>());

static_assert(sizeof(korvan_ix_block) == 274);
static_assert(offsetof(korvan_ix_block, channel) == 42);
static_assert(offsetof(korvan_ix_block, key_in) == 48);
static_assert(offsetof(korvan_ix_block, record_in) == 158);
static_assert(offsetof(korvan_ix_block, key_out) == 160);
static_assert(offsetof(korvan_ix_block, error) == 272);
static_assert(sizeof korvan_ix_block::key_out == korvan::index::kKeySize);
static_assert(KORVAN_IX_NO_SERVICE == index::kNoService);

}  // namespace

extern "C" int korvan_ix_request(korvan_ix_block* c) {
  if (c == nullptr) return KORVAN_IX_NO_SERVICE;
  RequestBlock r;
  std::memcpy(r.file_name, c->file_name, sizeof r.file_name);
  r.duplicate_flag = c->duplicate_flag;
  r.channel = c->channel;
  r.key_length = c->key_length;
  r.function = c->function;
  std::memcpy(r.key_in, c->key_in, sizeof r.key_in);
  r.record_in = c->record_in;
  std::memcpy(r.key_out, c->key_out, sizeof r.key_out);
  r.record_out = c->record_out;
  r.error = c->error;

  korvan::applib::IXJUMP(r);

  c->duplicate_flag = r.duplicate_flag;
  c->channel = r.channel;
  c->key_length = r.key_length;
  std::memcpy(c->key_out, r.key_out, sizeof c->key_out);
  c->record_out = r.record_out;
  c->error = r.error;
  return c->error;
}

extern "C" const char* korvan_ix_error_text(int code) {
  if (code == KORVAN_IX_NO_SERVICE) return "KELM service not reachable";
  const char* text = code >= 0 && code <= 0xFFFF ? index::ErrorText(index::Error(code)) : nullptr;
  return text != nullptr ? text : "Unknown error code";
}
