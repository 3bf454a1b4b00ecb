#include "dbstruct/dictionary/index_error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "applib/client/service_link.h"
#include "dbstruct/exits/program_error.h"

namespace korvan::dbstruct {
namespace {

// The report raised for `raw_code`.
ProgramError Report(int16_t raw_code) {
  try {
    ReportIndexError(raw_code);
  } catch (const ProgramError& e) {
    return e;
  }
  ADD_FAILURE() << "no report for " << raw_code;
  return ProgramError("", "");
}

TEST(IndexErrorReport, RowsCarryTheStructureBuildersOwnTexts) {
  const struct {
    int16_t code;
    std::string row24;
  } cases[] = {
      {1, "ISAM ERROR - Unknown isam function call"},
      {5, "ISAM ERROR - File specified is not a Quellard index file"},
      {13, "ISAM ERROR - Key not on file for deletion"},
      {14, "ISAM ERROR - Key not on file for delete key request"},
      {20, "ISAM ERROR - Duplicate specifier (D,d,U,u) invalid"},
      {21, "ISAM ERROR - Illegal file position(lseek)"},
      {27, "ISAM ERROR - File Locked"},
      // Codes without a text get nothing after the dash.
      {15, "ISAM ERROR - "},
      {19, "ISAM ERROR - "},
      {28, "ISAM ERROR - "},
      {0, "ISAM ERROR - "},
      {applib::kNoService, "ISAM ERROR - "},
  };
  for (const auto& c : cases) {
    const ProgramError e = Report(c.code);
    EXPECT_EQ(e.row24(), c.row24) << c.code;
    EXPECT_EQ(e.row25(), "SEEK ADVICE BEFORE PROCEEDING") << c.code;
  }
}

}  // namespace
}  // namespace korvan::dbstruct
