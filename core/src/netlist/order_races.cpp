#include "netlist/order_races.h"

#include <algorithm>
#include <utility>

#include "netlist/cell_uses.h"

namespace vexolin {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
// A net that the outputs of two or more flip-flops reach.
constexpr std::uint32_t kSeveral = UINT32_MAX - 1;

std::uint32_t merge(std::uint32_t a, std::uint32_t b) {
  if (a == kNone) return b;
  if (b == kNone || a == b) return a;
  return kSeveral;
}

/// Per cell, the latest list position among the combinational cells that reach its inputs
/// through combinational cells only (its own position included for a combinational cell);
/// computed on demand, depth first without recursion. A loop contributes what is known so far.
class LatestDriver {
 public:
  explicit LatestDriver(const CellUses& uses) : uses_(uses), latest_(uses.cell_count(), kUnknown) {}

  /// The latest combinational driver position of `net`, or kNone for none.
  std::uint32_t of_net(NetId net) {
    std::uint32_t latest = kNone;
    for (const std::uint32_t w : uses_.writers(net)) {
      if (uses_.sequential(w)) continue;
      const std::uint32_t l = of_cell(w);
      if (latest == kNone || l > latest) latest = l;
    }
    return latest;
  }

 private:
  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  static constexpr std::uint32_t kInProgress = UINT32_MAX - 1;

  std::uint32_t of_cell(std::uint32_t root) {
    if (latest_[root] < kInProgress) return latest_[root];
    std::vector<std::pair<std::uint32_t, std::size_t>> path{{root, 0}};
    latest_[root] = kInProgress;
    std::vector<std::uint32_t> best{root};
    while (!path.empty()) {
      // Copies, not references: descending appends to `path`, which may move its entries.
      const std::uint32_t cell = path.back().first;
      std::size_t next = path.back().second;
      const auto uses = uses_.uses(cell);
      // Walks the cell's read nets' combinational writers one at a time.
      bool descended = false;
      while (next < uses.size() && !descended) {
        const CellUses::Use u = uses[next++];
        if (CellUses::writes(u.use)) continue;
        for (const std::uint32_t w : uses_.writers(u.net)) {
          if (uses_.sequential(w) || w == cell) continue;
          if (latest_[w] == kUnknown) {
            latest_[w] = kInProgress;
            // Revisits this use after the writer is done, so the other writers are seen too.
            path.back().second = next - 1;
            path.emplace_back(w, 0);
            best.push_back(w);
            descended = true;
            break;
          }
          if (latest_[w] != kInProgress) best.back() = std::max(best.back(), latest_[w]);
        }
      }
      if (descended) continue;
      latest_[cell] = best.back();
      path.pop_back();
      best.pop_back();
      if (!best.empty()) best.back() = std::max(best.back(), latest_[cell]);
    }
    return latest_[root];
  }

  const CellUses& uses_;
  std::vector<std::uint32_t> latest_;
};

}  // namespace

std::vector<std::uint32_t> racing_flip_flops(std::span<const CellInstance> cells, NetId net_count) {
  const CellUses uses(cells, net_count);
  LatestDriver latest(uses);
  // Per net, the flip-flop whose new output it carries in the pass after an edge.
  std::vector<std::uint32_t> carries(net_count, kNone);
  std::vector<std::uint32_t> racing;
  for (std::uint32_t c = 0; c < cells.size(); ++c) {
    if (uses.sequential(c)) {
      bool races = false;
      bool clock_seen = false;
      for (const CellUses::Use& u : uses.uses(c)) {
        if (u.use == NetUse::Sample) {
          const std::uint32_t from = carries[u.net];
          races |= from != kNone && from != c;
        } else if (u.use == NetUse::Read && !clock_seen) {
          // Only the clock: an asynchronous control seen a pass late acts a pass late, as it
          // would after a gate delay, and captures nothing.
          clock_seen = true;
          const std::uint32_t driver = latest.of_net(u.net);
          races |= driver != kNone && driver > c;
        }
      }
      if (races) racing.push_back(c);
      for (const CellUses::Use& u : uses.uses(c)) {
        if (CellUses::writes(u.use)) carries[u.net] = c;
      }
      continue;
    }
    std::uint32_t from = kNone;
    for (const CellUses::Use& u : uses.uses(c)) {
      if (!CellUses::writes(u.use)) from = merge(from, carries[u.net]);
    }
    for (const CellUses::Use& u : uses.uses(c)) {
      if (CellUses::writes(u.use)) carries[u.net] = from;
    }
  }
  return racing;
}

}  // namespace vexolin
