// The kinds that run Liberty cells: a table kind for one-output cells of up to five inputs (the
// engine's table path, as fast as a built-in gate), a rising-edge kind for plain flip-flops (the
// engine's flip-flop table path, as the built-in $_DFF_P_), a logic kind for every other
// combinational cell, a state kind for every other flip-flop, latch and statetable, and a kind
// for cells without logic.
#include <array>
#include <cstring>
#include <optional>
#include <span>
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

/// A flip-flop that captures a function of at most four inputs at the rise of one input pin,
/// with no clear or preset, and shows its state on one connected output: pin[0] the clock,
/// pin[1..n] the inputs the next state reads, pin[n + 1] the output, `flags` n, the last pin slot
/// the next state's table; `state` the clock's level at the last evaluation.
///
/// The first evaluation after construction or reset captures nothing, as for every Liberty
/// flip-flop (LibertyStateKind): `state` starts at 1, so the clock has to be seen low first. The
/// output is the net itself, as for the built-in flip-flops: the state kind's first evaluation
/// would write it from the cleared state, 0, which is the level a cleared store already has.
struct LibertyEdgeKind {
  static constexpr const char* kind_name = "liberty rising edge";
  static constexpr std::array<std::string_view, 0> type_names{};
  // Pins come from each cell type's Liberty model, not from the kind.
  static KindSignature signature() { return {}; }
  static constexpr bool table_in_record = true;
  static constexpr bool rising_edge = true;
  static Result<CellInstance> build(const ConnectionMap& c, const ParameterMap& p) {
    return built_elsewhere(c, p);
  }
  static void reset_state(CellInstance& cell) { cell.state = 1; }
  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    const Bit clk = store.get(cell.pin[0]);
    if (clk && !cell.state) {
      const unsigned n = cell.flags;
      unsigned row = 0;
      for (unsigned i = 0; i < n; ++i) row |= unsigned(store.get(cell.pin[1 + i])) << i;
      store.set(cell.pin[n + 1], Bit((cell.pin[kInlinePins - 1] >> row) & 1));
    }
    cell.state = clk;
  }
  // The last pin slot holds the table, not a net.
  static void renumber(CellInstance& cell, const NetId* slots) {
    for (unsigned i = 0; i <= cell.flags + 1u; ++i) cell.pin[i] = slots[cell.pin[i]];
  }
  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    visit(cell.pin[0], NetUse::Read);
    for (unsigned i = 1; i <= cell.flags; ++i) visit(cell.pin[i], NetUse::Sample);
    visit(cell.pin[cell.flags + 1u], NetUse::Capture);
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
  // Only an output that shows one state variable, as it is or inverted, tells what the state
  // is; the other variable of an ff or latch pair is its complement.
  static void take_initial_state(CellInstance& cell, const SignalStore& store,
                                 std::span<const std::uint8_t> given) {
    const LibertyCellModel& m = model_of(cell);
    const std::size_t n = m.inputs.size();
    const bool pair = m.form != LibertyForm::StateTable && m.next.size() == 2;
    for (std::size_t o = 0; o < m.outputs.size(); ++o) {
      const NetId out = cell.ids[n + o];
      if (out == kNoNet || !given[out]) continue;
      const BoolFunction& f = m.output_functions[o];
      if (f.support.size() != 1 || f.support[0] < n) continue;
      const std::uint64_t rows = f.table[0] & 3;
      if (rows != 1 && rows != 2) continue;
      const auto level = static_cast<std::uint8_t>(store.get(out) ^ (rows == 1));
      const std::size_t k = f.support[0] - n;
      auto state = static_cast<std::uint8_t>(cell.state & ~(1u << (2 + k)));
      state = static_cast<std::uint8_t>(state | (level << (2 + k)));
      if (pair) {
        const std::size_t other = 1 - k;
        state = static_cast<std::uint8_t>(state & ~(1u << (2 + other)));
        state = static_cast<std::uint8_t>(state | ((level ^ 1) << (2 + other)));
      }
      cell.state = state;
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
VEXOLIN_REGISTER_CELL(liberty_edge, LibertyEdgeKind);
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

// A constant function's value; false for one that reads a variable.
bool constant_one(const BoolFunction& f) {
  return f.constant() && !f.table.empty() && (f.table[0] & 1);
}

// The function shows variable v as it is.
bool is_variable(const BoolFunction& f, std::size_t v) {
  return f.support.size() == 1 && f.support[0] == v && (f.table[0] & 3) == 2;
}

// The one output a plain rising-edge flip-flop drives, if the cell is one (LibertyEdgeKind):
// clocked on the rise of one input, a next state of few inputs only, no clear or preset, cleared
// at the start, and only an output that shows IQ connected.
std::optional<std::size_t> edge_output(const LibertyCellModel& m,
                                       const ConnectionMap& connections) {
  const std::size_t n = m.inputs.size();
  if (m.form != LibertyForm::FlipFlop || (m.initial_state & 1)) return std::nullopt;
  if (m.clock.support.size() != 1 || m.clock.support[0] >= n) return std::nullopt;
  if (!is_variable(m.clock, m.clock.support[0])) return std::nullopt;
  if (!m.async_active.constant() || constant_one(m.async_active)) return std::nullopt;
  const BoolFunction& next = m.next[0];
  if (next.support.size() >= kTableInputs) return std::nullopt;
  for (std::uint8_t v : next.support) {
    if (v >= n) return std::nullopt;
  }
  std::optional<std::size_t> found;
  for (std::size_t o = 0; o < m.outputs.size(); ++o) {
    if (output_net(connections, m.outputs[o]) == kNoNet) continue;
    if (found || !is_variable(m.output_functions[o], n)) return std::nullopt;
    found = o;
  }
  return found;
}

}  // namespace

Result<CellInstance> build_unconnected_cell() {
  return new_cell<LibertyNoLogicKind>();
}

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

  if (const std::optional<std::size_t> out = edge_output(m, connections)) {
    const BoolFunction& next = m.next[0];
    CellInstance cell = new_cell<LibertyEdgeKind>();
    Result<NetId> clock = input_net(connections, m.inputs[m.clock.support[0]]);
    if (!clock) return std::move(clock).error();
    cell.pin[0] = *clock;
    for (std::size_t i = 0; i < next.support.size(); ++i) {
      Result<NetId> net = input_net(connections, m.inputs[next.support[i]]);
      if (!net) return std::move(net).error();
      cell.pin[1 + i] = *net;
    }
    cell.pin[next.support.size() + 1] = output_net(connections, m.outputs[*out]);
    cell.flags = static_cast<std::uint8_t>(next.support.size());
    cell.pin[kInlinePins - 1] = next.small_table();
    cell.state = 1;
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
