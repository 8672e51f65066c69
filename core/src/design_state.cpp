// Saving and restoring everything a simulation changes.
#include <cstring>

#include "design.h"

namespace vexolin {

namespace {

// The encoded form: the magic text, then little-endian 64-bit words (net count, cell count,
// time, timescale, clock period, whether counters follow), then the value and stuck bytes, the
// counters if any, and the state bytes. Fixed widths and byte order keep it readable on any
// machine that reads the same files.
constexpr std::string_view kMagic = "vexolin-state-1\n";

void put_word(std::string& out, std::uint64_t word) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(char((word >> shift) & 0xff));
}

/// Reads from the front of a byte range; every read reports whether the bytes were there.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool word(std::uint64_t& word) {
    if (rest_.size() < 8) return false;
    word = 0;
    for (int i = 0; i < 8; ++i) word |= std::uint64_t(std::uint8_t(rest_[i])) << (8 * i);
    rest_.remove_prefix(8);
    return true;
  }
  bool bytes(std::vector<std::uint8_t>& out, std::uint64_t count) {
    if (rest_.size() < count) return false;
    out.assign(rest_.begin(), rest_.begin() + std::ptrdiff_t(count));
    rest_.remove_prefix(count);
    return true;
  }
  bool prefix(std::string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
  }
  bool done() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string encode_state(const DesignState& state) {
  std::string out(kMagic);
  const std::uint64_t nets = state.nets.values.size();
  const bool counts = !state.nets.counts.empty();
  out.reserve(out.size() + 48 + 2 * nets + (counts ? 16 * nets : 0) + state.cell_states.size());
  for (const std::uint64_t word : {nets, std::uint64_t(state.cell_states.size()), state.time,
                                   state.timescale, state.clock_period, std::uint64_t(counts)}) {
    put_word(out, word);
  }
  out.append(state.nets.values.begin(), state.nets.values.end());
  out.append(state.nets.stuck.begin(), state.nets.stuck.end());
  for (const std::uint64_t count : state.nets.counts) put_word(out, count);
  out.append(state.cell_states.begin(), state.cell_states.end());
  return out;
}

Result<DesignState> decode_state(std::string_view bytes) {
  const auto refused = [] { return SimError::state_mismatch("Not a saved design state"); };
  Reader in(bytes);
  DesignState state;
  std::uint64_t nets = 0;
  std::uint64_t cells = 0;
  std::uint64_t counts = 0;
  if (!in.prefix(kMagic) || !in.word(nets) || !in.word(cells) || !in.word(state.time) ||
      !in.word(state.timescale) || !in.word(state.clock_period) || !in.word(counts) || counts > 1) {
    return refused();
  }
  // The units as the setters would have taken them: a timescale as written, a period of at
  // least two whole units.
  const auto timescale = parse_timescale(format_duration(state.timescale));
  if (!timescale || *timescale != state.timescale || state.clock_period % state.timescale != 0 ||
      state.clock_period / state.timescale < 2) {
    return refused();
  }
  // The sizes are checked against the bytes there before anything is allocated for them.
  const std::uint64_t left = in.left();
  if (nets > left / 2 || cells > left || (counts && nets > left / 16)) return refused();
  if (!in.bytes(state.nets.values, nets) || !in.bytes(state.nets.stuck, nets)) return refused();
  if (counts) {
    state.nets.counts.resize(2 * nets);
    for (std::uint64_t& count : state.nets.counts) {
      if (!in.word(count)) return refused();
    }
  }
  if (!in.bytes(state.cell_states, cells) || !in.done()) return refused();
  for (std::uint64_t net = 0; net < nets; ++net) {
    if (state.nets.values[net] > 1 || state.nets.stuck[net] > 1) return refused();
  }
  // Every store begins with the two constants, stuck at 0 and 1: a state that moved them would
  // feed every reader of a constant a wrong value.
  if (nets < 2 || state.nets.values[0] != 0 || state.nets.values[1] != 1 || !state.nets.stuck[0] ||
      !state.nets.stuck[1]) {
    return refused();
  }
  return state;
}

DesignState Design::save_state() const {
  DesignState state;
  state.design = serial_;
  state.nets = store_.image();
  state.cell_states.resize(cell_count());
  for (std::size_t k = 0; k < cell_count(); ++k) state.cell_states[k] = cell(k).state;
  state.time = time_;
  state.timescale = timescale_;
  state.clock_period = clock_period_;
  return state;
}

Status Design::restore_state(const DesignState& state) {
  if (state.design != serial_) {
    return SimError::state_mismatch("The snapshot was taken from another design");
  }
  const NetId nets = store_.net_count();
  const bool fits =
      state.nets.values.size() == nets && state.nets.stuck.size() == nets &&
      (state.nets.counts.empty() || state.nets.counts.size() == 2 * std::size_t(nets)) &&
      state.cell_states.size() == cell_count();
  if (!fits) return SimError::state_mismatch("The saved state does not fit this design");
  if (recorder_ || trace_) {
    return SimError::state("A snapshot cannot be restored while a recording or trace is open");
  }
  put_state(state);
  time_ = state.time;
  timescale_ = state.timescale;
  clock_period_ = state.clock_period;
  return {};
}

void Design::put_state(const DesignState& state) {
  store_.restore(state.nets);
  for (std::size_t k = 0; k < cell_count(); ++k) cell(k).state = state.cell_states[k];
  // Net values and state bytes moved behind the evaluator's back: every cell is evaluated again.
  wake_all();
}

Status Design::restore_foreign_state(DesignState state) {
  state.design = serial_;
  return restore_state(state);
}

}  // namespace vexolin
