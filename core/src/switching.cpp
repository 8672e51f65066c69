#include "switching.h"

namespace vexolin {

SwitchingRecorder::SwitchingRecorder(const SignalStore& store, std::uint64_t now)
    : start_(now), nets_(store.net_count()), settled_(store.values()), offset_(store.net_count()) {
  for (NetId n = 0; n < store.net_count(); ++n) {
    const std::uint64_t count = store.total_count(n);
    nets_[n] = NetRecord{now, 0, count, 0};
    offset_[n] = std::uint64_t(0) - count;
  }
}

void SwitchingRecorder::visit(NetId n, const SignalStore& store, std::uint64_t now) {
  NetRecord& r = nets_[n];
  const std::uint64_t count = store.total_count(n);
  const std::uint64_t changes = count - r.seen;
  r.seen = count;
  const Bit value = store.get(n);
  const unsigned moved = value != settled_[n];
  if (moved) {
    if (settled_[n]) r.t1 += now - r.since;
    r.since = now;
    settled_[n] = value;
  }
  // A forced value moves a net without a count, so the changes can fall short of the move.
  if (changes > moved) r.ig += (changes - moved) / 2;
}

void SwitchingRecorder::before_clear(const SignalStore& store) {
  for (NetId n = 0; n < store.net_count(); ++n) {
    offset_[n] += store.total_count(n);
    nets_[n].seen = 0;
  }
}

SwitchingFigures SwitchingRecorder::figures(const SignalStore& store, std::uint64_t now) const {
  SwitchingFigures f;
  f.start = start_;
  f.end = now;
  const NetId n_nets = store.net_count();
  f.t1.resize(n_nets);
  f.tc.resize(n_nets);
  f.ig.resize(n_nets);
  for (NetId n = 0; n < n_nets; ++n) {
    const NetRecord& r = nets_[n];
    f.t1[n] = r.t1 + (settled_[n] ? now - r.since : 0);
    f.tc[n] = store.total_count(n) + offset_[n];
    f.ig[n] = r.ig;
  }
  return f;
}

}  // namespace vexolin
