// The value, stuck flag and toggle counters of every net of one design.
#pragma once

#include <cstdint>
#include <vector>

#include "bit.h"

namespace vexolin {

/// Dense net index; net 0 is the constant 0 and net 1 the constant 1.
using NetId = std::uint32_t;

/// Net state of one design. Cells, ports and drives write through set(), which decides the
/// stuck and toggle rules in one place; the block engine writes the arrays itself under the same
/// rules, counting into the narrow counters, which every count read and image() include.
class SignalStore {
 public:
  /// A store of `net_count` nets (at least 2): all 0, nothing stuck but the two constants.
  explicit SignalStore(NetId net_count);

  /// The stored value; stuck or not, this is what every reader sees.
  Bit get(NetId net) const { return values_[net]; }

  /// The one write of cells, ports and drives: a stuck net is left alone, an unchanged value
  /// counts nothing, a change counts one rising or falling toggle and marks the store dirty.
  void set(NetId net, Bit bit) {
    if (set_unnoted(arrays(), net, bit, dirty_)) note_change(net);
  }

  /// The arrays set() works on. An inner loop keeps them in registers: every byte it stores
  /// could alias the store's members, so the compiler would otherwise reload them after each.
  struct Arrays {
    Bit* values;
    const std::uint8_t* stuck;
    std::uint64_t* counts;
    /// The narrow counters (see narrow_rising()).
    std::uint8_t* rising;
    std::uint8_t* falling;
  };
  Arrays arrays() {
    return {values_.data(), stuck_.data(), counts_.data(), narrow_rising(), narrow_falling()};
  }

  /// set() on `nets` for a caller that wakes the net's readers itself: the same rules, with
  /// `dirty` raised in place of the store's flag and the net not noted; true when it changed.
  static bool set_unnoted(const Arrays& nets, NetId net, Bit bit, bool& dirty) {
    // The equality test comes first so that the common case, a cell rewriting the value a net
    // already has, reads one byte and touches neither the flags nor the counters.
    if (nets.values[net] == bit || nets.stuck[net]) return false;
    // Indexed by the new value rather than branched on: the direction of a change is as
    // unpredictable as the change itself.
    ++nets.counts[2 * std::size_t(net) + bit];
    nets.values[net] = bit;
    dirty = true;
    return true;
  }

  /// Forces the net to `bit` without counting and without touching `dirty`.
  void stick(NetId net, Bit bit) {
    stuck_[net] = 1;
    values_[net] = bit;
    note_change(net);
  }
  /// Releases the net; its value stays until the next set().
  void unstick(NetId net) {
    stuck_[net] = 0;
    // Noted although no value moved: a cell driving the net must now overwrite the forced value.
    note_change(net);
  }
  bool is_stuck(NetId net) const { return stuck_[net] != 0; }

  /// The counters as users see them: the wide counter plus what its narrow one holds.
  std::uint64_t rising_count(NetId net) const {
    return counts_[2 * std::size_t(net) + 1] + narrow_[net];
  }
  std::uint64_t falling_count(NetId net) const {
    return counts_[2 * std::size_t(net)] + narrow_[narrow_stride() + net];
  }
  std::uint64_t total_count(NetId net) const { return rising_count(net) + falling_count(net); }

  /// Every value 0, every flag and counter cleared, `dirty` false; then the constants re-stuck.
  void clear();

  /// Gives a net a value without counting, noting or touching `dirty`: a start value, set before
  /// any simulation.
  void preset(NetId net, Bit bit) { values_[net] = bit; }
  /// Every counter back to 0.
  void clear_counts();

  /// Narrow per-net counters of rising and falling changes, one byte per net and a 64-byte
  /// tail, so that an engine adds the changes of a range of nets with vector or word operations
  /// (a byte of 1 for each changed net) instead of a 64-bit increment per net. They belong to the
  /// counts users see (rising_count(), image()); whoever adds to them must fold() a net before its
  /// byte could wrap.
  std::uint8_t* narrow_rising() { return narrow_.data(); }
  std::uint8_t* narrow_falling() { return narrow_.data() + narrow_stride(); }
  /// Moves the narrow counts of nets [first, first + count) into the wide counters.
  void fold(NetId first, NetId count);

  /// The values, stuck flags and counters, as flat arrays. `counts` may be left empty for all 0.
  struct Image {
    BitVec values;
    std::vector<std::uint8_t> stuck;
    std::vector<std::uint64_t> counts;
  };
  Image image() const;
  /// Puts an image of this store's size back, `dirty` false and no change noted. Whoever holds
  /// evaluation state over the store must treat every net as moved.
  void restore(const Image& image);

  NetId net_count() const { return net_count_; }
  bool dirty() const { return dirty_; }
  void set_dirty(bool dirty) { dirty_ = dirty; }

  /// The value array, one byte per net, for bulk reads.
  const BitVec& values() const { return values_; }

  /// Whether a net changed value, was stuck or was released since the last take_changes().
  bool has_changes() const { return change_count_ != 0; }
  /// Hands each noted net to `f` once, in the order first noted, and forgets them.
  template <class F>
  void take_changes(F&& f) {
    // The count is read once: `f` must not write the store, and the compiler cannot see that.
    const NetId n = change_count_;
    for (NetId i = 0; i < n; ++i) {
      const NetId net = changes_[i];
      noted_[net] = 0;
      f(net);
    }
    change_count_ = 0;
  }
  /// Hands each noted net to `f` and keeps them noted, for an observer that is not the engine.
  template <class F>
  void peek_changes(F&& f) const {
    for (NetId i = 0; i < change_count_; ++i) f(changes_[i]);
  }

 private:
  // Lives on the change path only, so a write of an unchanged value stays two loads and a
  // compare. The flag keeps each net once in the list, which therefore never outgrows
  // `net_count` entries and needs no allocation.
  void note_change(NetId net) {
    if (noted_[net]) return;
    noted_[net] = 1;
    changes_[change_count_++] = net;
  }

  BitVec values_;
  std::vector<std::uint8_t> stuck_;
  std::size_t narrow_stride() const { return std::size_t(net_count_) + 64; }

  // Per net its falling then its rising count, side by side in one cache line.
  std::vector<std::uint64_t> counts_;
  // The rising bytes, then the falling ones, each narrow_stride() long.
  std::vector<std::uint8_t> narrow_;
  std::vector<NetId> changes_;
  std::vector<std::uint8_t> noted_;
  NetId change_count_ = 0;
  NetId net_count_;
  bool dirty_ = false;
};

}  // namespace vexolin
