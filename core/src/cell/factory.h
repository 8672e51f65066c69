// Turning a netlist cell into the cell record the engine simulates.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "cell/kind.h"
#include "liberty/library.h"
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
///
/// With a `library`, a type (after the cell mapping) that the library defines is built from its
/// Liberty model, even where a built-in standard cell has the same name: the library handed in
/// describes the netlist's cells. Types beginning with `$` (Yosys's own cells) are always the
/// built-in ones. With a library, a cell of a type known neither to it nor built in is accepted
/// as a cell without logic if it connects nothing (the fill and tap cells of a placed netlist).
Result<CellInstance> create_cell(const RtlId& id, const NetlistWrapper& wrapper,
                                 const CellMapping* cell_mapping,
                                 const CellLibrary* library = nullptr);
/// A net the cell is to use in place of one its connections name: (netlist net, replacement).
using NetReplacement = std::pair<NetId, NetId>;

/// The same for the netlist cell `cell` already found for `id`. Connections to the nets of
/// `replacements` go to their replacements, which may lie beyond the wrapper's nets.
Result<CellInstance> create_cell(const RtlId& id, const Cell& cell, const NetlistWrapper& wrapper,
                                 const CellMapping* cell_mapping,
                                 const CellLibrary* library = nullptr,
                                 std::span<const NetReplacement> replacements = {});

/// The tagged form of a text in notices: S("...") with backslashes, quotes and control
/// characters escaped.
std::string tagged_text(std::string_view text);

}  // namespace vexolin
