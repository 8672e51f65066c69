// Which nets each cell of a list reads and writes, as its kind reports them, and which cells
// write each net: the connectivity that ordering and race checks work on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell/kind.h"

namespace vexolin {

/// The nets of every cell with their uses, and per net the cells that write it.
///
/// Built from each kind's nets() report, never from type names, so that every kind (word-level,
/// gate-level, standard or library cells) is covered by what it declares. A cell with a Capture
/// net is sequential: it writes only when its Read nets move (a clock edge or an asynchronous
/// control), reading its Sample nets then.
class CellUses {
 public:
  struct Use {
    NetId net;
    NetUse use;
  };

  CellUses(std::span<const CellInstance> cells, NetId net_count);

  std::size_t cell_count() const { return sequential_.size(); }
  NetId net_count() const { return static_cast<NetId>(writer_offsets_.size() - 1); }
  std::span<const Use> uses(std::uint32_t cell) const {
    return {uses_.data() + use_offsets_[cell], use_offsets_[cell + 1] - use_offsets_[cell]};
  }
  /// The cells that write `net` (Write or Capture), in list order, each once.
  std::span<const std::uint32_t> writers(NetId net) const {
    return {writers_.data() + writer_offsets_[net],
            writer_offsets_[net + 1] - writer_offsets_[net]};
  }
  bool sequential(std::uint32_t cell) const { return sequential_[cell] != 0; }

  static bool writes(NetUse use) { return use == NetUse::Write || use == NetUse::Capture; }

 private:
  std::vector<Use> uses_;
  std::vector<std::size_t> use_offsets_;
  std::vector<std::uint32_t> writers_;
  std::vector<std::size_t> writer_offsets_;
  std::vector<std::uint8_t> sequential_;
};

}  // namespace vexolin
