// The nets that changed since the last time point, for the consumers that work per time point:
// switching-activity recording and waveform tracing.
#pragma once

#include <cstdint>
#include <vector>

#include "signal/signal_store.h"

namespace vexolin {

/// A set of nets, listed in the order first noted, each once. Noting costs a flag test and, the
/// first time, one store; the list never outgrows `net_count` entries and never allocates.
/// Only engines asked to record note into it, so a design that records nothing pays nothing.
class ChangeLog {
 public:
  explicit ChangeLog(NetId net_count) : listed_(net_count, 0), nets_(net_count, 0) {}

  void note(NetId net) {
    if (listed_[net]) return;
    listed_[net] = 1;
    nets_[count_++] = net;
  }

  /// Hands each listed net to `f` once and empties the log.
  template <class F>
  void take(F&& f) {
    for (NetId i = 0; i < count_; ++i) {
      listed_[nets_[i]] = 0;
      f(nets_[i]);
    }
    count_ = 0;
  }

  NetId size() const { return count_; }

 private:
  std::vector<std::uint8_t> listed_;
  std::vector<NetId> nets_;
  NetId count_ = 0;
};

}  // namespace vexolin
