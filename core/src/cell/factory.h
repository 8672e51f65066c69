// Turning a netlist cell into the cell record the engine simulates.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "cell/kind.h"
#include "netlist/wrapper.h"
#include "text.h"

namespace vexolin {

/// A replacement for one netlist cell type: the type to build instead, and optionally new names
/// for its pins.
struct CellMapEntry {
  std::string type;
  std::optional<std::unordered_map<std::string, std::string>> pins;
};

/// Netlist cell type to its replacement.
using CellMapping = std::unordered_map<std::string, CellMapEntry>;

/// Builds the record of the cell `id` of the wrapper's top module.
Result<CellInstance> create_cell(const RtlId& id, const NetlistWrapper& wrapper,
                                 const CellMapping* cell_mapping);
/// The same for the netlist cell `cell` already found for `id`.
Result<CellInstance> create_cell(const RtlId& id, const Cell& cell, const NetlistWrapper& wrapper,
                                 const CellMapping* cell_mapping);

/// The tagged form of a text in notices: S("...") with backslashes, quotes and control
/// characters escaped.
std::string tagged_text(std::string_view text);

}  // namespace vexolin
