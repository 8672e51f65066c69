// The evaluation order the simulator computes itself when no order file is given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell/kind.h"

namespace vexolin {

/// An evaluation order of a cell list in which no flip-flop captures a value that another
/// flip-flop wrote in the same pass.
///
/// In the pass after a clock edge every cell is evaluated in order and writes at once, so the
/// order is: the combinational cells that drive clock and control pins (so that flip-flops see
/// the edge in that pass), then the flip-flops, each before the flip-flops whose outputs it
/// samples, then the buffers below, then the other combinational cells; each combinational group
/// in topological order. Ties go to list order; the cells of a combinational loop stay together,
/// in list order, where the first of them would go; so the order is the same on every run.
///
/// Flip-flops that sample each other in a cycle cannot all come first. For each such cycle one
/// reader gets a buffer: it samples the buffer's new net, and the buffer, evaluated after every
/// flip-flop, still holds the value from before the edge while the reader captures. The buffer
/// nets are numbered from `net_count` on.
struct RaceFreeOrder {
  /// Entry k below the cell count names that cell of the list; cell count + j names buffers[j].
  std::vector<std::uint32_t> order;
  struct Buffer {
    NetId source;    ///< the flip-flop output
    NetId buffered;  ///< the copy the readers below sample instead
  };
  std::vector<Buffer> buffers;
  /// A reader that samples `source` through the buffer's net `buffered`.
  struct Rewire {
    std::uint32_t cell;
    NetId source;
    NetId buffered;
  };
  std::vector<Rewire> rewires;  ///< sorted by cell
};

RaceFreeOrder race_free_order(std::span<const CellInstance> cells, NetId net_count);

}  // namespace vexolin
