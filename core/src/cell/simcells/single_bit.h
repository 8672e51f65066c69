// The shared shape of single-bit combinational kinds: pins inline, inputs first, outputs last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cell/kind.h"

namespace vexolin {

/// A single-bit kind from its definition D, which provides:
///   kind_name, type_names, pins (inputs then outputs), `static constexpr std::size_t outputs`,
///   and `static void compute(const Bit* in, Bit* out)`.
template <class D>
struct SingleBitKind {
  static constexpr const char* kind_name = D::kind_name;
  static constexpr auto type_names = D::type_names;
  static constexpr std::size_t pin_count = D::pins.size();
  static constexpr std::size_t outputs = D::outputs;
  static constexpr std::size_t inputs = pin_count - outputs;
  static_assert(pin_count <= kInlinePins, "pins must fit the record");

  static constexpr std::array<PinSpec, pin_count> pin_specs = [] {
    std::array<PinSpec, pin_count> specs{};
    for (std::size_t i = 0; i < pin_count; ++i) {
      specs[i] = {D::pins[i], i < inputs ? PinDirection::Input : PinDirection::Output};
    }
    return specs;
  }();
  static KindSignature signature() { return {pin_specs, {}, {}, {}}; }

  static Result<CellInstance> build(const ConnectionMap& connections, const ParameterMap&) {
    debug_connections(connections);
    CellInstance cell = new_cell<SingleBitKind>();
    for (std::size_t i = 0; i < pin_count; ++i) {
      Result<NetId> net = single_pin(connections, D::pins[i]);
      if (!net) return std::move(net).error();
      cell.pin[i] = *net;
    }
    return cell;
  }

  static void eval(CellInstance& cell, SignalStore& store, EvalScratch&) {
    // All inputs are read before any output is written, so the outputs of a two-output kind are
    // computed from the same input values even when an output feeds back into an input.
    Bit in[inputs ? inputs : 1] = {};
    for (std::size_t i = 0; i < inputs; ++i) in[i] = store.get(cell.pin[i]);
    Bit out[outputs];
    D::compute(in, out);
    for (std::size_t o = 0; o < outputs; ++o) store.set(cell.pin[inputs + o], out[o]);
  }

  /// The output as a truth table over the inputs, input i being bit i of the row; only for the
  /// one-output kinds that fit the engine's table cells.
  static std::uint32_t truth_table()
    requires(outputs == 1 && inputs <= kTableInputs)
  {
    std::uint32_t table = 0;
    for (std::uint32_t row = 0; row < (1u << inputs); ++row) {
      Bit in[inputs ? inputs : 1] = {};
      for (std::size_t i = 0; i < inputs; ++i) in[i] = Bit((row >> i) & 1);
      Bit out[1];
      D::compute(in, out);
      table |= std::uint32_t(out[0]) << row;
    }
    return table;
  }

  static void renumber(CellInstance& cell, const NetId* slots) {
    for (std::size_t i = 0; i < pin_count; ++i) cell.pin[i] = slots[cell.pin[i]];
  }

  static void nets(const CellInstance& cell, const NetVisitor& visit) {
    for (std::size_t i = 0; i < pin_count; ++i) {
      visit(cell.pin[i], i < inputs ? NetUse::Read : NetUse::Write);
    }
  }
};

}  // namespace vexolin
