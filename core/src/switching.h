// Switching activity of every net over a stretch of simulated time: time at 0 and at 1, toggle
// count and glitch count, as power tools read them.
#pragma once

#include <cstdint>
#include <vector>

#include "signal/change_log.h"
#include "signal/signal_store.h"

namespace vexolin {

/// The figures of every net, indexed by NetId, over [start, end) in timescale units.
struct SwitchingFigures {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<std::uint64_t> t1;  ///< time at 1; time at 0 is (end - start) - t1
  std::vector<std::uint64_t> tc;  ///< toggles: rising plus falling, as the store counts them
  std::vector<std::uint64_t> ig;  ///< glitches (see SwitchingRecorder)
};

/// Records switching activity from the design's time points on.
///
/// Values settled between two time points hold for the whole interval between them; what
/// happens within one time point (all the settles before time advances) takes no time. So T1
/// grows only when a net's value at a time point differs from its value at the last one, and
/// only the nets of the change log are visited: the cost follows the activity, not the design.
/// A glitch is a pair of changes of one net at one time point that undo each other: a net that
/// changes k times within a time point and ends with a net change c (0 or 1) adds (k - c) / 2
/// glitches; 0 -> 1 -> 0 is two toggles and one glitch. TC counts every change, glitches included,
/// and equals the store's own counters' growth over the recording (kept across a reset).
class SwitchingRecorder {
 public:
  /// Starts at time `now` from the store's present values and counters.
  SwitchingRecorder(const SignalStore& store, std::uint64_t now);

  /// Accounts a net that may have changed since its last visit, at the time point `now`.
  void visit(NetId n, const SignalStore& store, std::uint64_t now);
  /// visit() for every net of `log`, emptying it.
  void time_point(ChangeLog& log, const SignalStore& store, std::uint64_t now) {
    log.take([&](NetId n) { visit(n, store, now); });
  }

  /// Called right before the store is cleared, after time_point(): keeps the toggles counted so
  /// far, which the clear is about to erase. The caller then logs every net.
  void before_clear(const SignalStore& store);

  /// The figures from the start to `now`; every pending change must have been accounted.
  SwitchingFigures figures(const SignalStore& store, std::uint64_t now) const;

 private:
  // What a time point reads and writes of one net, side by side in one record, so that a visit
  // touches one cache line of the recorder's own.
  struct NetRecord {
    std::uint64_t since;  // time since which the net holds `settled`
    std::uint64_t t1;     // time at 1 up to `since`
    std::uint64_t seen;   // the store's total count at the last visit
    std::uint64_t ig;
  };

  std::uint64_t start_;
  std::vector<NetRecord> nets_;
  std::vector<Bit> settled_;           // value at the last time point that visited the net
  std::vector<std::uint64_t> offset_;  // TC = total count + offset, modulo 2^64
};

}  // namespace vexolin
