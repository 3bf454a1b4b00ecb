// The dictionary as xstruc meets it, for tests: system files built by
// sydict from TOML definitions into the directory of a real index service
// on a thread, and the program's client pointed at that service. System
// file names are relative, so the dictionary opens them with an empty
// system directory path.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "applib/client/ix_client.h"
#include "applib/shared_variables.h"
#include "host/testing/test_service.h"
#include "tools/sydict/definition_reader.h"
#include "tools/sydict/key_layout.h"
#include "tools/sydict/system_file.h"

namespace korvan::dbstruct::testing {

// Builds the system file `path` from the definition `toml`.
inline void BuildSystemFileAt(const std::string& path, const std::string& toml) {
  sydict::ReadOutcome outcome = sydict::ReadDefinition(toml, path);
  ASSERT_TRUE(outcome.system) << outcome.errors.front();
  const sydict::SystemDefinition& s = *outcome.system;
  const platform::Status built =
      sydict::BuildSystemFile(path, {s.key_length, s.duplicate_flag, sydict::EncodeKeys(s)});
  ASSERT_TRUE(built.ok()) << built.message();
}

// Builds the system file `file_name` in `service`'s directory from the
// definition `toml`.
inline void BuildSystemFile(const host::testing::TestService& service,
                            const std::string& file_name, const std::string& toml) {
  BuildSystemFileAt(service.PathOf(file_name), toml);
}

class SystemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    applib::ResetSharedVariables();
    applib::IxUseService(service_.socket_path());
  }
  void TearDown() override { applib::ResetSharedVariables(); }

  // Builds the system file `file_name` from the definition `toml`.
  void BuildSystem(const std::string& file_name, const std::string& toml) {
    BuildSystemFile(service_, file_name, toml);
  }

  host::testing::TestService service_;
};

}  // namespace korvan::dbstruct::testing
