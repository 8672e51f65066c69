// Context for exceptions whose messages are fixed: which file, which port, which cell types.
// Notes (BaseException.add_note, Python 3.11 on) carry it, so the messages stay as they are.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "binding.h"
#include "cell/kind.h"
#include "netlist/netlist.h"
#include "netlist/torder.h"

namespace vexolin::python {

namespace {

constexpr std::size_t shown_types = 5;

/// The cell types of the netlist that no cell kind simulates (after the cell mapping), in the
/// order first met; the netlist is read again, as the failed construction kept nothing of it.
std::vector<std::string> unsupported_types(const std::string& netlist_path,
                                           const CellMapping* cell_mapping) {
  std::vector<std::string> found;
  Result<Netlist> netlist = read_netlist(netlist_path);
  if (!netlist) return found;
  std::set<std::string, std::less<>> seen;
  for (const auto& [module_name, module] : netlist->modules) {
    for (const auto& [cell_name, cell] : module.cells) {
      std::string_view type = cell.type;
      if (cell_mapping) {
        const auto mapped = cell_mapping->find(cell.type);
        if (mapped != cell_mapping->end()) type = mapped->second.type;
      }
      if (find_cell_type(type) || seen.contains(type)) continue;
      seen.emplace(type);
      found.emplace_back(type);
    }
  }
  return found;
}

std::string type_list(const std::vector<std::string>& types) {
  std::string text;
  const std::size_t shown = std::min(types.size(), shown_types);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += types[i];
  }
  if (types.size() > shown) text += " and " + std::to_string(types.size() - shown) + " more";
  return text;
}

}  // namespace

void note_construction_error(const SimError& error, const std::string& netlist_path,
                             const std::optional<std::string>& torder_path,
                             const CellMapping* cell_mapping) {
  const std::string netlist_note = "netlist file: " + netlist_path;
  const std::string torder_note = "order file: " + torder_path.value_or("");
  switch (error.variant()) {
    case SimError::Variant::Io:
      // The netlist is read first; if the order file reads well, the netlist was the one.
      add_note(!torder_path || read_torder(*torder_path) ? netlist_note : torder_note);
      return;
    case SimError::Variant::TopModule:
    case SimError::Variant::Port:
    case SimError::Variant::Limit:
    case SimError::Variant::Internal:
      add_note(netlist_note);
      return;
    case SimError::Variant::MissingCell:
      if (torder_path) add_note(torder_note);
      add_note(netlist_note);
      return;
    case SimError::Variant::Cell: {
      add_note(netlist_note);
      const std::vector<std::string> types = unsupported_types(netlist_path, cell_mapping);
      if (!types.empty()) {
        add_note("cell types vexolin does not simulate: " + type_list(types));
      }
      add_note(
          "vexolin simulates Yosys's word-level and gate-level cells and ASAP7 standard cells; "
          "`python -m vexolin.flow` synthesises a design into them");
      return;
    }
    default:
      return;
  }
}

}  // namespace vexolin::python
