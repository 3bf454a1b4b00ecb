#include "dbstruct/dictionary/index_error_report.h"

#include <array>
#include <string>

#include "dbstruct/exits/program_error.h"

namespace korvan::dbstruct {
namespace {

// Word for word the structure builder's list; it differs from the client's
// list of the fatal index-error screen for codes 1, 5, 13 and 14.
constexpr std::array<std::string_view, 28> kTexts = {
    "",
    "Unknown isam function call",
    "Corrupt header record",
    "Channel no. already in use",
    "Key not found",
    "File specified is not a Quellard index file",
    "Invalid key length supplied to create routine",
    "Corrupt header record",
    "Illegal next record number",
    "Key already on file for write key request",
    "File not open",
    "Error in creating file",
    "Maximum no. of levels exceeded",
    "Key not on file for deletion",
    "Key not on file for delete key request",
    "",
    "",
    "",
    "",
    "",
    "Duplicate specifier (D,d,U,u) invalid",
    "Illegal file position(lseek)",
    "Illegal write during creation",
    "Illegal read during open",
    "Error in opening file",
    "Illegal read",
    "Illegal write",
    "File Locked",
};

}  // namespace

std::string_view IndexErrorText(int16_t raw_code) {
  if (raw_code < 0 || size_t(raw_code) >= kTexts.size()) return "";
  return kTexts[size_t(raw_code)];
}

void ReportIndexError(int16_t raw_code) {
  throw ProgramError("ISAM ERROR - " + std::string(IndexErrorText(raw_code)),
                     "SEEK ADVICE BEFORE PROCEEDING");
}

}  // namespace korvan::dbstruct
