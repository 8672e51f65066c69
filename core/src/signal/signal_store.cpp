#include "signal/signal_store.h"

#include <algorithm>

namespace vexolin {

SignalStore::SignalStore(NetId net_count)
    : values_(net_count, 0),
      stuck_(net_count, 0),
      counts_(2 * std::size_t(net_count), 0),
      narrow_(2 * (std::size_t(net_count) + 64), 0),
      changes_(net_count, 0),
      noted_(net_count, 0),
      net_count_(net_count) {
  stick(0, 0);
  stick(1, 1);
}

void SignalStore::clear() {
  dirty_ = false;
  std::fill(values_.begin(), values_.end(), Bit(0));
  std::fill(stuck_.begin(), stuck_.end(), std::uint8_t(0));
  std::fill(counts_.begin(), counts_.end(), std::uint64_t(0));
  std::fill(narrow_.begin(), narrow_.end(), std::uint8_t(0));
  // Every net has just moved; the engine re-evaluates every cell after a clear anyway, so the
  // noted list starts empty instead of listing them all.
  std::fill(noted_.begin(), noted_.end(), std::uint8_t(0));
  change_count_ = 0;
  stick(0, 0);
  stick(1, 1);
}

void SignalStore::clear_counts() {
  std::fill(counts_.begin(), counts_.end(), std::uint64_t(0));
  std::fill(narrow_.begin(), narrow_.end(), std::uint8_t(0));
}

void SignalStore::fold(NetId first, NetId count) {
  std::uint8_t* const rising = narrow_rising();
  std::uint8_t* const falling = narrow_falling();
  for (NetId n = first; n < first + count; ++n) {
    // Most nets of a range did not move since the last fold; their wide counters stay untouched.
    if (!(falling[n] | rising[n])) continue;
    counts_[2 * std::size_t(n)] += falling[n];
    counts_[2 * std::size_t(n) + 1] += rising[n];
    falling[n] = rising[n] = 0;
  }
}

SignalStore::Image SignalStore::image() const {
  Image out{values_, stuck_, counts_};
  for (NetId n = 0; n < net_count_; ++n) {
    out.counts[2 * std::size_t(n)] = falling_count(n);
    out.counts[2 * std::size_t(n) + 1] = rising_count(n);
  }
  return out;
}

void SignalStore::restore(const Image& image) {
  std::copy(image.values.begin(), image.values.end(), values_.begin());
  std::copy(image.stuck.begin(), image.stuck.end(), stuck_.begin());
  if (image.counts.empty()) {
    clear_counts();
  } else {
    std::copy(image.counts.begin(), image.counts.end(), counts_.begin());
    std::fill(narrow_.begin(), narrow_.end(), std::uint8_t(0));
  }
  dirty_ = false;
  std::fill(noted_.begin(), noted_.end(), std::uint8_t(0));
  change_count_ = 0;
}

}  // namespace vexolin
