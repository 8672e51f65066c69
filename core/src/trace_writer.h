// A waveform trace: value changes of chosen signals streamed to a VCD file at each time point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "result.h"
#include "signal/signal_store.h"

namespace vexolin {

/// One traced variable: its VCD identifier code and its nets, least significant first.
struct TraceVar {
  std::string code;
  std::vector<NetId> nets;
};

/// Writes the header it is given, the values of every variable at the start under $dumpvars, and
/// then, at each time point, the variables that one of the marked nets moved. Lines go out as
/// they are made, so memory does not grow with the length of the run.
class TraceWriter {
 public:
  /// Opens `path` and writes `header` (everything up to $enddefinitions) and the start values.
  static Result<std::unique_ptr<TraceWriter>> open(const std::string& path,
                                                   const std::string& header,
                                                   std::vector<TraceVar> vars,
                                                   const SignalStore& store, std::uint64_t now);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  /// A net that may have moved since the last time point.
  void mark(NetId net) {
    for (std::uint32_t k = net_offsets_[net]; k < net_offsets_[net + 1]; ++k) {
      const std::uint32_t v = net_vars_[k];
      if (dirty_[v]) continue;
      dirty_[v] = 1;
      pending_.push_back(v);
    }
  }
  /// Writes the marked variables whose value differs from the one last written, stamped `now`.
  void time_point(const SignalStore& store, std::uint64_t now);
  /// Stamps the end time and closes the file; reports a failed write.
  Status close(std::uint64_t now);

 private:
  TraceWriter(std::FILE* file, std::string path, std::vector<TraceVar> vars, NetId net_count);
  /// Formats variable `v` from the store into `line_`; true when it differs from the last one.
  bool format(std::uint32_t v, const SignalStore& store);
  void stamp(std::uint64_t now);

  std::FILE* file_;
  std::string path_;
  std::vector<char> buffer_;
  std::vector<TraceVar> vars_;
  std::vector<std::string> last_;  // value text last written per variable
  std::vector<std::uint32_t> net_offsets_;
  std::vector<std::uint32_t> net_vars_;
  std::vector<std::uint8_t> dirty_;
  std::vector<std::uint32_t> pending_;
  std::string line_;
  std::uint64_t stamped_ = 0;
  bool any_stamp_ = false;
};

}  // namespace vexolin
