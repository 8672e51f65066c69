// A batch of independent simulations of one design, one bit per lane in 64-bit words per net.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cell/kind.h"
#include "design.h"
#include "lanes/lane_pass.h"
#include "result.h"

namespace vexolin {

/// How a lane design counts toggles: summed over the lanes (a popcount of each change word, the
/// fast default) or exactly per lane.
enum class LaneCounters : std::uint8_t { Summed, PerLane };

// LaneWord (lane_pass.h): lane words of one net, or of a lane mask: word w holds lanes 64w to
// 64w + 63, lane l at bit l % 64 of its word.

/// Everything a lane design's simulation changes, as flat arrays.
struct LaneState {
  std::uint64_t design = 0;  ///< serial() of the lane design it was taken from
  std::vector<LaneWord> values;
  std::vector<LaneWord> stuck;
  std::vector<std::uint64_t> counts;
  std::vector<LaneWord> edge_states;
  std::vector<std::uint8_t> call_states;
  std::uint64_t time = 0;
};

/// N independent runs of one design side by side: every lane has its own net values, stuck nets,
/// flip-flop states and toggle counters, and all share the netlist, the order and the clock.
///
/// Contract: each lane's values, states and counters after any sequence of operations equal
/// those of a single Design given the same operations for that lane. A settle makes passes over
/// the cells in list order, in place, while any lane changes; a lane that has settled sees no
/// change in the extra passes, since a pass that changes nothing repeats itself. Table cells and
/// single-bit flip-flops run bit-parallel over the lane words (two or four words at once where
/// the lane count allows, in SIMD registers); every other kind runs its own code once per lane
/// on a scratch store. Nets are named by netlist id as Design names them.
class LaneDesign {
 public:
  /// A lane design over `design`, every lane at the state the design's reset() gives, which is
  /// also where reset() below returns. `lanes` is a multiple of 64, at least 64. `vectors`
  /// Plain keeps to the baseline instructions (for comparing the two).
  static Result<LaneDesign> create(Design design, std::size_t lanes, LaneCounters counters,
                                   LaneVectors vectors = LaneVectors::Best);

  LaneDesign(LaneDesign&&) noexcept;
  LaneDesign& operator=(LaneDesign&&) noexcept;
  ~LaneDesign();

  std::size_t lanes() const { return lanes_; }
  /// Lane words per net.
  std::size_t words() const { return words_; }
  LaneCounters counters() const { return counters_; }
  /// The single design it was built from: ports, names, clock and reset bindings. Its store is
  /// the lanes' scratch space and holds nothing of theirs.
  const Design& design() const { return *design_; }
  Design& design() { return *design_; }
  /// Netlist nets (ids below this) as Design counts them.
  NetId net_count() const { return design_->store().net_count(); }

  /// The lane words of netlist net `net`.
  std::span<const LaneWord> values(NetId net) const;
  std::span<const LaneWord> stuck(NetId net) const;
  /// Writes the lanes of `mask` to the bits of `bits` as Design::drive writes: stuck lanes stay,
  /// changes count. Nets beyond the design are refused.
  Status set(NetId net, std::span<const LaneWord> bits, std::span<const LaneWord> mask);
  /// Forces the lanes of `mask` to `value` without counting; unstick releases them.
  Status stick(NetId net, std::span<const LaneWord> mask, Bit value);
  Status unstick(NetId net, std::span<const LaneWord> mask);

  /// Rising and falling counts of a net, summed over the lanes, or of one lane (PerLane only).
  std::uint64_t rising_count(NetId net) const;
  std::uint64_t falling_count(NetId net) const;
  std::uint64_t rising_count(NetId net, std::size_t lane) const;
  std::uint64_t falling_count(NetId net, std::size_t lane) const;
  /// The counters as the single design's store image lays them out (falling then rising per
  /// store slot), summed or of one lane, for the design's figures by name.
  std::vector<std::uint64_t> count_image(std::optional<std::size_t> lane) const;

  /// Passes until no lane changes; the number of passes made (the most any lane needed).
  Result<std::uint64_t> settle();
  /// As Design::eval_clocked and eval_reset_clocked, on every lane at once.
  Status eval_clocked(std::uint64_t cycles);
  Status eval_reset_clocked(std::uint64_t cycles);
  /// The lanes of `mask` back to the design's start state: nets, states, stuck nets released
  /// and their counters cleared. Summed counters cannot drop one lane's share, so with them
  /// only a reset of every lane is allowed.
  Status reset(std::span<const LaneWord> mask);

  std::uint64_t time() const { return time_; }
  std::uint64_t serial() const { return serial_; }
  LaneState save_state() const;
  /// Puts back a state of this lane design (or, with `foreign`, any of its size).
  Status restore_state(const LaneState& state, bool foreign = false);

  /// Consulted between clock cycles; null for none.
  void set_interrupt_hook(InterruptHook hook, void* context) {
    interrupt_ = hook;
    interrupt_context_ = context;
  }

  /// The netlist id of a store slot, as cell records name nets.
  NetId net_of_slot(NetId slot) const;
  /// The nets of cell `cell` (list order) by netlist id, with their uses.
  std::vector<std::pair<NetId, NetUse>> cell_nets(std::size_t cell) const;

  /// The state byte cell `cell` (list order) would hold in a single design running lane `lane`.
  std::uint8_t cell_state(std::size_t cell, std::size_t lane) const;

  /// Cell evaluations (one per cell and settle pass, whatever the lane count), for measuring.
  std::uint64_t evaluations() const { return evaluations_; }
  /// The word group the settle pass runs on, e.g. "64 popcnt" or "256 avx2".
  const char* pass_name() const { return pass_.name; }

 private:
  struct Plan;
  LaneDesign() = default;
  Status check_net(NetId net) const;
  Status check_mask(std::span<const LaneWord> mask) const;
  void wake(std::uint32_t cell) { waiting_[cell >> 6] |= std::uint64_t(1) << (cell & 63); }
  void wake_fanout(NetId slot, std::uint32_t skip);
  void note(NetId slot) { wake_fanout(slot, kNoCell); }
  void wake_all();
  LanePassData pass_data();
  void count(NetId slot, std::size_t word, LaneWord change, LaneWord now);
  /// Adds a slot's planes to its counts and clears them.
  void flush(NetId slot) const;
  void flush_all() const;
  /// Writes one word of a slot through the stuck mask, counting; the change word.
  LaneWord write(NetId slot, std::size_t word, LaneWord bits) {
    LaneWord& value = values_[slot * words_ + word];
    const LaneWord change = (value ^ bits) & ~stuck_[slot * words_ + word];
    if (change) {
      value ^= change;
      count(slot, word, change, value);
    }
    return change;
  }
  bool eval_call(std::uint32_t cell);
  Status clocked_cycles(std::uint64_t cycles);
  void set_all(NetId slot, Bit value);

  static constexpr std::uint32_t kNoCell = ~std::uint32_t(0);

  std::unique_ptr<Design> design_;
  std::unique_ptr<Plan> plan_;
  std::size_t lanes_ = 0;
  std::size_t words_ = 0;
  LaneCounters counters_ = LaneCounters::Summed;
  std::vector<LaneWord> values_;  // slot-major: slot * words_ + word
  std::vector<LaneWord> stuck_;
  // Summed: falling then rising per slot. PerLane: the same per slot and lane.
  // Flushed counts (mutable: readers flush the planes first, which changes nothing they show).
  mutable std::vector<std::uint64_t> counts_;
  // PerLane: per slot, direction and plane, the words of kLanePlanes bit-sliced planes of counts
  // since the last flush, and per slot how many changes the planes took since then.
  mutable std::vector<LaneWord> planes_;
  mutable std::vector<std::uint8_t> pending_;
  std::vector<LaneWord> edge_states_;      // per rising-edge cell and word: last clock level
  std::vector<std::uint8_t> call_states_;  // per called cell and lane: its state byte
  std::vector<std::uint64_t> waiting_;     // one bit per cell
  LaneState start_;
  std::uint64_t serial_ = 0;
  std::uint64_t time_ = 0;
  std::uint64_t evaluations_ = 0;
  LanePassChoice pass_{};
  InterruptHook interrupt_ = nullptr;
  void* interrupt_context_ = nullptr;
};

}  // namespace vexolin
