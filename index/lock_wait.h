// The bound of a multi-user request's wait for its file's header lock as a
// site sets it: the environment variable KELM_LOCK_WAIT, a number of
// seconds from 0 to 3600 with up to three decimals ("5", "0.25", "30"),
// read by the programs that host an engine (kelm, ixsh --mu).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace korvan::index {

inline constexpr const char* kLockWaitVariable = "KELM_LOCK_WAIT";

// The wait that `seconds` gives; nothing for a text that is not one.
std::optional<std::chrono::milliseconds> ParseLockWait(std::string_view seconds);

}  // namespace korvan::index
