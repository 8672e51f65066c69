// The kinds that run Liberty cells: a table kind for one-output cells of up to five inputs (the
// engine's table path, as fast as a built-in gate), a logic kind for every other combinational
// cell, a state kind for flip-flops, latches and statetables, and a kind for cells without logic.
#include <array>
#include <cstring>
#include <string_view>

#include "cell/kind.h"
#include "liberty/library.h"

namespace vexolin {
namespace {

// An output pin that the netlist leaves unconnected.
constexpr NetId kNoNet = 0xffffffffu;

// Renumbers the nets of a logic or state record: its inputs, then its connected outputs.
void renumber_ids(CellInstance& cell, std::size_t count, const NetId* slots) {
  for (std::size_t i = 0; i < count; ++i) {
    if (cell.ids[i] != kNoNet) cell.ids[i] = slots[cell.ids[i]];
  }
}

static_assert(sizeof(const LibertyCellModel*) <= 2 * sizeof(NetId),
              "the model pointer must fit two pin slots");

// Logic and state records keep their nets in `ids` and their model's address in pin[1..2]; the
// design keeps the library alive as long as its records.
const LibertyCellModel& model_of(const CellInstance& cell) {
  const LibertyCellModel* m = nullptr;
  std::memcpy(&m, &cell.pin[1], sizeof m);
  return *m;
}

void set_model(CellInstance& cell, const LibertyCellModel* m) {
  std::memcpy(&cell.pin[1], &m, sizeof m);
}

Result<CellInstance> built_elsewhere(const ConnectionMap&, const ParameterMap&) {
  return SimError::internal("Liberty cells are built from their library");
}

struct LibertyNoLogicKind {
  static constexpr const char* kind_name = "liberty no logic";
  static constexpr std::array<std::string_view, 0> type_names{};
  // Pins come from each cell type's Liberty model, not from the kind.
  static KindSignature signature() { return {}; }
  static Result<CellInstance> build(const ConnectionMap& c, const ParameterMap& p) {
    return built_elsewhere(c, p);
  }
  static void eval(CellInstance&, SignalStore&, EvalScratch&) {}
  static void renumber(CellInstance&, const NetId*) {}
  static void nets(const CellInstance&, const NetVisitor&) {}
};

/// pin[0..n-1] the inputs the output reads, pin[n] the output, `flags` n, and the last pin slot
/// the truth table, repeated over the unused rows: the engine reads it as it reads a built-in
/// gate's table.
struct LibertyTableKind {
  static constexpr const char* kind_name = "liberty table";
  static constexpr std::array<std::string_view, 0> type_names{};
  // Pins come from each cell type's Liberty model, not from the kind.
  static KindSignature signature() { return {}; }
  static constexpr bool table_in_record = true;
  static Result<CellInstance> build(const ConnectionMap& c, const ParameterMap& p) {
    return built_elsewhere(c, p);
  }
  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    const unsigned n = cell.flags;
    unsigned row = 0;
    for (unsigned i = 0; i < n; ++i) row |= unsigned(store.get(cell.pin[i])) << i;
    store.set(cell.pin[n], Bit((cell.pin[kInlinePins - 1] >> row) & 1));
  }
  // The last pin slot holds the table, not a net.
  static void renumber(CellInstance& cell, const NetId* slots) {
    for (unsigned i = 0; i <= cell.flags; ++i) cell.pin[i] = slots[cell.pin[i]];
  }
  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    for (unsigned i = 0; i < cell.flags; ++i) visit(cell.pin[i], NetUse::Read);
    visit(cell.pin[cell.flags], NetUse::Write);
  }
};

/// `ids` holds one net per model input (net 0 for inputs no function reads), then one per
/// output (kNoNet where unconnected).
struct LibertyLogicKind {
  static constexpr const char* kind_name = "liberty logic";
  static constexpr std::array<std::string_view, 0> type_names{};
  // Pins come from each cell type's Liberty model, not from the kind.
  static KindSignature signature() { return {}; }
  static Result<CellInstance> build(const ConnectionMap& c, const ParameterMap& p) {
    return built_elsewhere(c, p);
  }
  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    const LibertyCellModel& m = model_of(cell);
    const NetId* ids = cell.ids.get();
    const std::size_t n = m.inputs.size();
    // Every input is read before any output is written, as for the built-in two-output cells.
    Bit vars[kMaxLibertyVariables];
    for (std::size_t i = 0; i < n; ++i) vars[i] = store.get(ids[i]);
    for (std::size_t o = 0; o < m.outputs.size(); ++o) {
      if (ids[n + o] != kNoNet) store.set(ids[n + o], m.output_functions[o].eval(vars));
    }
  }
  static void renumber(CellInstance& cell, const NetId* slots) {
    const LibertyCellModel& m = model_of(cell);
    renumber_ids(cell, m.inputs.size() + m.outputs.size(), slots);
  }
  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    const LibertyCellModel& m = model_of(cell);
    const std::size_t n = m.inputs.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (m.input_used[i]) visit(cell.ids[i], NetUse::Read);
    }
    for (std::size_t o = 0; o < m.outputs.size(); ++o) {
      if (cell.ids[n + o] != kNoNet) visit(cell.ids[n + o], NetUse::Write);
    }
  }
};

/// Flip-flops, latches and statetables; nets as for the logic kind. `state` holds at bit 0
/// whether the cell has been evaluated since construction or reset, at bit 1 the clock's level
/// at its last evaluation, and from bit 2 on its state variables.
struct LibertyStateKind {
  static constexpr const char* kind_name = "liberty state";
  static constexpr std::array<std::string_view, 0> type_names{};
  // Pins come from each cell type's Liberty model, not from the kind.
  static KindSignature signature() { return {}; }
  static Result<CellInstance> build(const ConnectionMap& c, const ParameterMap& p) {
    return built_elsewhere(c, p);
  }

  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    const LibertyCellModel& m = model_of(cell);
    const NetId* ids = cell.ids.get();
    const std::size_t n = m.inputs.size();
    const std::size_t states = m.next.size();
    Bit vars[kMaxLibertyVariables];
    for (std::size_t i = 0; i < n; ++i) vars[i] = store.get(ids[i]);
    const std::uint8_t old = cell.state;
    const bool primed = old & 1;
    for (std::size_t k = 0; k < states; ++k) vars[n + k] = Bit((old >> (2 + k)) & 1);
    Bit clock = 0;
    Bit next[2] = {vars[n], states > 1 ? vars[n + 1] : Bit(0)};
    if (m.form == LibertyForm::FlipFlop) {
      clock = m.clock.eval(vars);
      // No edge at the first evaluation after construction or reset: the clock's earlier level
      // is unknown, and a capture there would be one the circuit never made.
      const bool edge = primed && clock && !((old >> 1) & 1);
      if (m.async_active.eval(vars)) {
        for (std::size_t k = 0; k < states; ++k) next[k] = m.async_next[k].eval(vars);
      } else if (edge) {
        for (std::size_t k = 0; k < states; ++k) next[k] = m.next[k].eval(vars);
      }
    } else {
      // Level-sensitive: applied until the state holds, as the transparent circuit settles; a
      // table whose state would oscillate stops after a few rounds rather than hang.
      for (int round = 0; round < 4; ++round) {
        for (std::size_t k = 0; k < states; ++k) next[k] = m.next[k].eval(vars);
        bool same = true;
        for (std::size_t k = 0; k < states; ++k) same &= next[k] == vars[n + k];
        for (std::size_t k = 0; k < states; ++k) vars[n + k] = next[k];
        if (same) break;
      }
    }
    bool changed = !primed;
    std::uint8_t state = static_cast<std::uint8_t>(1 | (clock << 1));
    for (std::size_t k = 0; k < states; ++k) {
      changed |= next[k] != ((old >> (2 + k)) & 1);
      vars[n + k] = next[k];
      state = static_cast<std::uint8_t>(state | (next[k] << (2 + k)));
    }
    cell.state = state;
    for (std::size_t o = 0; o < m.outputs.size(); ++o) {
      const NetId out = ids[n + o];
      // Outputs of the state alone move only with it; writing them otherwise would overwrite
      // a value forced by another driver without a cause the engine can see.
      if (out != kNoNet && (changed || m.output_reads_inputs[o])) {
        store.set(out, m.output_functions[o].eval(vars));
      }
    }
  }
  static void reset_state(CellInstance& cell) {
    cell.state = static_cast<std::uint8_t>(model_of(cell).initial_state << 2);
  }
  static void renumber(CellInstance& cell, const NetId* slots) {
    const LibertyCellModel& m = model_of(cell);
    renumber_ids(cell, m.inputs.size() + m.outputs.size(), slots);
  }
  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    const LibertyCellModel& m = model_of(cell);
    const std::size_t n = m.inputs.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (m.input_used[i]) visit(cell.ids[i], m.input_use[i]);
    }
    for (std::size_t o = 0; o < m.outputs.size(); ++o) {
      if (cell.ids[n + o] == kNoNet) continue;
      visit(cell.ids[n + o], m.output_reads_inputs[o] ? NetUse::Write : NetUse::Capture);
    }
  }
};

VEXOLIN_REGISTER_CELL(liberty_no_logic, LibertyNoLogicKind);
VEXOLIN_REGISTER_CELL(liberty_table, LibertyTableKind);
VEXOLIN_REGISTER_CELL(liberty_logic, LibertyLogicKind);
VEXOLIN_REGISTER_CELL(liberty_state, LibertyStateKind);

Result<NetId> input_net(const ConnectionMap& connections, const LibertyPin& pin) {
  const auto it = connections.find(pin.name);
  if (it == connections.end() || it->second.size() <= pin.bit) {
    return SimError::internal("pin `" + pin.label + "` is not connected");
  }
  return it->second[pin.bit];
}

NetId output_net(const ConnectionMap& connections, const LibertyPin& pin) {
  const auto it = connections.find(pin.name);
  if (it == connections.end() || it->second.size() <= pin.bit) return kNoNet;
  return it->second[pin.bit];
}

}  // namespace

Result<CellInstance> build_liberty_cell(const LibertyCellModel& m,
                                        const ConnectionMap& connections) {
  if (!m.refusal.empty()) {
    return SimError::netlist("Liberty cell `" + m.name + "` cannot be simulated: " + m.refusal);
  }
  debug_connections(connections);
  if (m.form == LibertyForm::NoLogic) return new_cell<LibertyNoLogicKind>();

  if (m.form == LibertyForm::Combinational && m.outputs.size() == 1 &&
      m.output_functions[0].support.size() <= kTableInputs &&
      output_net(connections, m.outputs[0]) != kNoNet) {
    const BoolFunction& f = m.output_functions[0];
    CellInstance cell = new_cell<LibertyTableKind>();
    for (std::size_t i = 0; i < f.support.size(); ++i) {
      Result<NetId> net = input_net(connections, m.inputs[f.support[i]]);
      if (!net) return std::move(net).error();
      cell.pin[i] = *net;
    }
    cell.pin[f.support.size()] = output_net(connections, m.outputs[0]);
    cell.flags = static_cast<std::uint8_t>(f.support.size());
    cell.pin[kInlinePins - 1] = f.small_table();
    return cell;
  }

  CellInstance cell = m.form == LibertyForm::Combinational ? new_cell<LibertyLogicKind>()
                                                           : new_cell<LibertyStateKind>();
  const std::size_t n = m.inputs.size();
  cell.ids = std::make_unique<NetId[]>(n + m.outputs.size() + 1);
  for (std::size_t i = 0; i < n; ++i) {
    cell.ids[i] = 0;
    if (!m.input_used[i]) continue;
    Result<NetId> net = input_net(connections, m.inputs[i]);
    if (!net) return std::move(net).error();
    cell.ids[i] = *net;
  }
  for (std::size_t o = 0; o < m.outputs.size(); ++o) {
    cell.ids[n + o] = output_net(connections, m.outputs[o]);
  }
  set_model(cell, &m);
  if (m.sequential()) cell.state = static_cast<std::uint8_t>(m.initial_state << 2);
  return cell;
}

}  // namespace vexolin
