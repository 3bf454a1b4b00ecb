// kelm's command line: [-q | --quiet] PROGRAM [ARGUMENTS ...] with the
// channel-count switch (/NNF) and the multi-user switch (/MU) recognised
// anywhere after the quiet option.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::host {

struct HostCommand {
  uint16_t channels = 15;
  bool multi_user = false;
  // BANNER or XPROGG as the program: no output at all, single-user mode.
  bool silent = false;
  // -q or --quiet as the first word: nothing of the host's own on standard
  // output; the mode is as the switches say.
  bool quiet = false;
  // The program to run, absent when the list is empty or starts with a
  // switch that was taken.
  std::optional<std::string> program;
  // The words between the program and the first switch taken.
  std::vector<std::string> child_args;
};

// True when `word` qualifies as the channel-count switch; `*count` is then
// its value (1 .. 99).
bool ChannelSwitch(std::string_view word, uint16_t* count);
// True when `word` is "/MU" in any case.
bool MultiUserSwitch(std::string_view word);

// Reads the words after the host's own name. A first word -q or --quiet
// is the quiet option; the words after it are read as without it. Only the
// first qualifying word of each switch is taken; a taken switch ends the
// child's list, and words that do not qualify are ordinary arguments.
HostCommand ParseCommandLine(std::span<const std::string> words);

}  // namespace korvan::host
