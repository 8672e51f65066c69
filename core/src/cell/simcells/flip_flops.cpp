// The single-bit flip-flops: $_DFF_P_, $_SDFF_PP0_, the ASAP7 DFFHQN cells and the
// asynchronous-reset $_DFF_PP0_, $_DFF_PP1_, $_DFF_PN0_ and $_DFF_PN1_, all clocked on the rising
// edge.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cell/kind.h"

namespace vexolin {
namespace {

using sv = std::string_view;

// A rising-edge flip-flop from its definition D, which provides kind_name, type_names, pins
// (the clock first, the output last) with their roles and `static Bit next(const Bit* in)`, the
// value captured from the pins between clock and output.
template <class D>
struct RisingEdgeKind {
  static constexpr const char* kind_name = D::kind_name;
  static constexpr auto type_names = D::type_names;
  static constexpr std::size_t pin_count = D::pins.size();
  static constexpr std::size_t kOut = pin_count - 1;
  static_assert(pin_count >= 2 && pin_count <= kInlinePins);

  static constexpr std::array<PinSpec, pin_count> pin_specs = [] {
    std::array<PinSpec, pin_count> specs{};
    for (std::size_t i = 0; i < pin_count; ++i) {
      specs[i] = {D::pins[i], i == kOut ? PinDirection::Output : PinDirection::Input, D::roles[i]};
    }
    return specs;
  }();
  static KindSignature signature() { return {pin_specs, {}, {}, {}}; }

  static Result<CellInstance> build(const ConnectionMap& connections, const ParameterMap&) {
    CellInstance cell = new_cell<RisingEdgeKind>();
    for (std::size_t i = 0; i < pin_count; ++i) {
      Result<NetId> net = single_pin(connections, D::pins[i]);
      if (!net) return std::move(net).error();
      cell.pin[i] = *net;
    }
    return cell;
  }

  // Active-high clocks: the inactive last level after reset is the construction value, 0.
  static void reset_state(CellInstance& cell) { cell.state = 0; }

  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    const Bit clk = store.get(cell.pin[0]);
    if (clk && !cell.state) {
      Bit in[kOut - 1 ? kOut - 1 : 1];
      for (std::size_t i = 1; i < kOut; ++i) in[i - 1] = store.get(cell.pin[i]);
      store.set(cell.pin[kOut], D::next(in));
    }
    cell.state = clk;
  }

  /// What the flip-flop captures, as a truth table over the pins between clock and output.
  static constexpr std::size_t inputs = kOut - 1;
  static constexpr bool rising_edge = true;
  static std::uint32_t truth_table()
    requires(inputs < kTableInputs)
  {
    std::uint32_t table = 0;
    for (std::uint32_t row = 0; row < (1u << inputs); ++row) {
      Bit in[inputs ? inputs : 1] = {};
      for (std::size_t i = 0; i < inputs; ++i) in[i] = Bit((row >> i) & 1);
      table |= std::uint32_t(D::next(in)) << row;
    }
    return table;
  }

  // Only the clock decides whether an evaluation does anything: with it unchanged, `state`
  // already holds its level and no edge can be seen.
  static void renumber(CellInstance& cell, const NetId* slots) {
    for (std::size_t i = 0; i < pin_count; ++i) cell.pin[i] = slots[cell.pin[i]];
  }

  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    visit(cell.pin[0], NetUse::Read);
    for (std::size_t i = 1; i < kOut; ++i) visit(cell.pin[i], NetUse::Sample);
    visit(cell.pin[kOut], NetUse::Capture);
  }
};

struct DffP {
  static constexpr const char* kind_name = "$_DFF_P_";
  static constexpr std::array<sv, 1> type_names{"$_DFF_P_"};
  static constexpr std::array<sv, 3> pins{"C", "D", "Q"};
  static constexpr std::array<PinRole, 3> roles{PinRole::Clock, PinRole::Data, PinRole::State};
  static Bit next(const Bit* in) { return in[0]; }
};

// Synchronous reset, active high, to 0.
struct SdffPP0 {
  static constexpr const char* kind_name = "$_SDFF_PP0_";
  static constexpr std::array<sv, 1> type_names{"$_SDFF_PP0_"};
  static constexpr std::array<sv, 4> pins{"C", "R", "D", "Q"};
  static constexpr std::array<PinRole, 4> roles{PinRole::Clock, PinRole::Reset, PinRole::Data,
                                                PinRole::State};
  static Bit next(const Bit* in) { return in[0] ? Bit(0) : in[1]; }
};

struct Dffhqn {
  static constexpr const char* kind_name = "DFFHQN";
  static constexpr std::array<sv, 3> type_names{"DFFHQNx1_ASAP7_75t_R", "DFFHQNx2_ASAP7_75t_R",
                                                "DFFHQNx3_ASAP7_75t_R"};
  static constexpr std::array<sv, 3> pins{"CLK", "D", "QN"};
  static constexpr std::array<PinRole, 3> roles{PinRole::Clock, PinRole::Data, PinRole::State};
  static Bit next(const Bit* in) { return Bit(in[0] ^ 1); }
};

// A rising-edge flip-flop with an asynchronous reset R, active at level `Active`, to `Value`, as
// Yosys' `always @(posedge C or <edge to Active> R) if (R == Active) Q <= Value; else Q <= D;`:
// the reset value is written when R becomes active and at every rising clock edge while it is
// held; with R inactive a rising edge captures D. Pins C, R, D, Q; `state` holds the last levels
// of C (bit 0) and R (bit 1).
template <Bit Active, Bit Value>
struct AsyncResetKind {
  static constexpr char kName[] = {
      '$', '_', 'D', 'F', 'F', '_', 'P', Active ? 'P' : 'N', Value ? '1' : '0', '_', '\0'};
  static constexpr const char* kind_name = kName;
  static constexpr std::array<sv, 1> type_names{sv(kName)};
  static constexpr std::size_t kC = 0, kR = 1, kD = 2, kQ = 3;
  static constexpr std::uint8_t kLastClock = 1, kLastReset = 2;
  static constexpr std::array<PinSpec, 4> kPins{{{"C", PinDirection::Input, PinRole::Clock},
                                                 {"R", PinDirection::Input, PinRole::Reset},
                                                 {"D", PinDirection::Input, PinRole::Data},
                                                 {"Q", PinDirection::Output, PinRole::State}}};
  static KindSignature signature() { return {kPins, {}, {}, {}}; }

  static Result<CellInstance> build(const ConnectionMap& connections, const ParameterMap&) {
    CellInstance cell = new_cell<AsyncResetKind>();
    for (std::size_t i = 0; i < kPins.size(); ++i) {
      Result<NetId> net = single_pin(connections, kPins[i].name);
      if (!net) return std::move(net).error();
      cell.pin[i] = *net;
    }
    return cell;
  }

  // As if the clock and the reset had last been inactive: an active-low reset on its cleared
  // net then becomes active at the first evaluation, as it would in the sources.
  static void reset_state(CellInstance& cell) { cell.state = Active ? 0 : kLastReset; }

  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    const Bit clk = store.get(cell.pin[kC]);
    const Bit r = store.get(cell.pin[kR]);
    const bool reset_active = r == Active;
    const bool edge = clk && !(cell.state & kLastClock);
    const bool reset_began = reset_active && r != Bit((cell.state & kLastReset) != 0);
    // The clock edge and the reset's own edge are the two events of the sources' always block;
    // on either, an active reset wins over D.
    if (edge || reset_began)
      store.set(cell.pin[kQ], reset_active ? Value : store.get(cell.pin[kD]));
    cell.state = std::uint8_t((clk ? kLastClock : 0) | (r ? kLastReset : 0));
  }

  static void renumber(CellInstance& cell, const NetId* slots) {
    for (std::size_t i = kC; i <= kQ; ++i) cell.pin[i] = slots[cell.pin[i]];
  }

  // The clock and the reset decide whether an evaluation writes; D is only sampled.
  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    visit(cell.pin[kC], NetUse::Read);
    visit(cell.pin[kR], NetUse::Read);
    visit(cell.pin[kD], NetUse::Sample);
    visit(cell.pin[kQ], NetUse::Capture);
  }
};

VEXOLIN_REGISTER_CELL(dff_p_cell, RisingEdgeKind<DffP>);
VEXOLIN_REGISTER_CELL(sdff_pp0_cell, RisingEdgeKind<SdffPP0>);
VEXOLIN_REGISTER_CELL(dffhqn_cell, RisingEdgeKind<Dffhqn>);
VEXOLIN_REGISTER_CELL(dff_pp0_cell, AsyncResetKind<Bit(1), Bit(0)>);
VEXOLIN_REGISTER_CELL(dff_pp1_cell, AsyncResetKind<Bit(1), Bit(1)>);
VEXOLIN_REGISTER_CELL(dff_pn0_cell, AsyncResetKind<Bit(0), Bit(0)>);
VEXOLIN_REGISTER_CELL(dff_pn1_cell, AsyncResetKind<Bit(0), Bit(1)>);

}  // namespace
}  // namespace vexolin
