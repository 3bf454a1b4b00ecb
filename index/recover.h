// Repair that keeps every key. Crash leftovers go as check::RepairIndex
// removes them; keys that the tree holds nowhere else and that no crash
// leaves where they stand (lost keys: a cleared child link cut a subtree
// off, a bent separator shadows keys of its child) are written back into the
// tree through the engine, with their records.
#pragma once

#include <cstdint>
#include <vector>

#include "index/check.h"

namespace korvan::index {

// Repairs `file` in place: check::RepairIndex with the lost keys taken out,
// then each of them written again, in ascending order, by the engine's write
// key. The result must be sound and hold the repaired tree's keys and the
// lost ones, each with its record; otherwise the bytes stay as they were and
// the reason says why. RepairResult::recovered has one line for each block
// the lost keys came from.
check::RepairResult RepairAndRecover(std::vector<uint8_t>& file);

}  // namespace korvan::index
