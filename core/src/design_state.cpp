// Saving and restoring everything a simulation changes.
#include "design.h"

namespace vexolin {

DesignState Design::save_state() const {
  DesignState state;
  state.design = serial_;
  state.nets = store_.image();
  state.cell_states.resize(cell_count());
  for (std::size_t k = 0; k < cell_count(); ++k) state.cell_states[k] = cell(k).state;
  state.time = time_;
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
