#include "switching.h"

namespace vexolin {

SwitchingRecorder::SwitchingRecorder(const SignalStore& store, std::uint64_t now)
    : start_(now),
      settled_(store.values()),
      since_(store.net_count(), now),
      t1_(store.net_count(), 0),
      seen_(store.net_count()),
      offset_(store.net_count()),
      ig_(store.net_count(), 0) {
  for (NetId n = 0; n < store.net_count(); ++n) {
    seen_[n] = store.total_count(n);
    offset_[n] = std::uint64_t(0) - seen_[n];
  }
}

void SwitchingRecorder::visit(NetId n, const SignalStore& store, std::uint64_t now) {
  {
    const std::uint64_t count = store.total_count(n);
    const std::uint64_t changes = count - seen_[n];
    seen_[n] = count;
    const Bit value = store.get(n);
    const unsigned moved = value != settled_[n];
    if (moved) {
      if (settled_[n]) t1_[n] += now - since_[n];
      since_[n] = now;
      settled_[n] = value;
    }
    // A forced value moves a net without a count, so the changes can fall short of the move.
    if (changes > moved) ig_[n] += (changes - moved) / 2;
  }
}

void SwitchingRecorder::before_clear(const SignalStore& store) {
  for (NetId n = 0; n < store.net_count(); ++n) {
    offset_[n] += store.total_count(n);
    seen_[n] = 0;
  }
}

SwitchingFigures SwitchingRecorder::figures(const SignalStore& store, std::uint64_t now) const {
  SwitchingFigures f;
  f.start = start_;
  f.end = now;
  const NetId n_nets = store.net_count();
  f.t1.resize(n_nets);
  f.tc.resize(n_nets);
  f.ig = ig_;
  for (NetId n = 0; n < n_nets; ++n) {
    f.t1[n] = t1_[n] + (settled_[n] ? now - since_[n] : 0);
    f.tc[n] = store.total_count(n) + offset_[n];
  }
  return f;
}

}  // namespace vexolin
