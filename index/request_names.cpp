#include "index/request.h"

namespace korvan::index {

// Each switch names every enumerator and has no default, so that a new code
// without a name is a compiler warning (-Wswitch), and so an error here.

const char* FunctionName(Function function) {
  switch (function) {
    case kCreate: return "create";
    case kOpen: return "open";
    case kClose: return "close";
    case kReadKey: return "read key";
    case kReadKeyOrNext: return "read key or next";
    case kNext: return "next";
    case kPrevious: return "previous";
    case kFirst: return "first";
    case kLast: return "last";
    case kWriteKey: return "write key";
    case kDeleteKey: return "delete key";
    case kNextFromKey: return "next from key";
    case kCloseAll: return "close all";
    case kPreviousFromKey: return "previous from key";
    case kRewriteRecord: return "rewrite record";
    case kScanFirst: return "scan first";
    case kScanNext: return "scan next";
  }
  return nullptr;
}

const char* ErrorText(Error error) {
  switch (error) {
    case kOk: return "Success";
    case kUnknownFunction: return "Unknown KELM function call";
    case kCorruptHeader: return "Corrupt header record";
    case kChannelInUse: return "Channel no. already in use";
    case kNotFound: return "Key not found";
    case kNotIndexFile: return "File specified is not a KELM file";
    case kBadKeyLength: return "Invalid key length supplied to create routine";
    case kCorruptFreeChain: return "Corrupt header record";
    case kFileFull: return "Illegal next record number";
    case kKeyExists: return "Key already on file for write key request";
    case kNotOpen: return "File not open";
    case kCannotCreate: return "Error in creating file";
    case kTooManyLevels: return "Maximum no. of levels exceeded";
    case kNotFoundForDelete: return "Key not found for deletion";
    case kNoFreeChannel: return "No more file channels available";
    case kBadDuplicateFlag: return "Duplicate specifier (D,d,U,u) invalid";
    case kSeekFailed: return "Illegal file position(lseek)";
    case kCreateWriteFailed: return "Illegal write during creation";
    case kOpenReadFailed: return "Illegal read during open";
    case kCannotOpen: return "Error in opening file";
    case kReadFailed: return "Illegal read";
    case kWriteFailed: return "Illegal write";
    case kLocked: return "File Locked";
  }
  return nullptr;
}

}  // namespace korvan::index
