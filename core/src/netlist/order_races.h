// Checking a given evaluation order for flip-flop races.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell/kind.h"

namespace vexolin {

/// The flip-flops of a list that race when it is evaluated in list order, ascending.
///
/// A flip-flop races when, in the pass after a clock edge, it samples a net that another
/// flip-flop evaluated earlier in that pass has already changed (directly or through the
/// combinational cells between them), or when a combinational cell that drives its clock (its
/// first Read net: sequential kinds report their clock first) comes after it in the list, so
/// that it sees the edge a pass late, after other flip-flops have captured. Either way it
/// captures a value from after the edge.
std::vector<std::uint32_t> racing_flip_flops(std::span<const CellInstance> cells, NetId net_count);

}  // namespace vexolin
