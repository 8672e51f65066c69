#include "cell/factory.h"

#include <algorithm>

#include "diagnostics.h"
#include "text.h"

namespace vexolin {

std::string tagged_text(std::string_view text) {
  return "S(" + debug_quoted(text) + ")";
}

namespace {

// Pin map nodes kept for the next cell: enough for the widest cells' pins.
constexpr std::size_t kSpareNodes = 32;

/// The parameters as numbers, plus every bit string whole. `wide_name` names the one parameter
/// that the cell reads whole, so that its long texts are no loss worth a notice.
ParameterMap read_parameters(const AttributeMap& parameters, std::string_view wide_name) {
  ParameterMap map;
  for (const auto& [name, value] : parameters) {
    if (const auto* n = std::get_if<std::uint64_t>(&value)) {
      // A number beyond 32 bits cannot be a 32-bit parameter; it is dropped like a text that
      // does not read as one.
      if (*n >> 32) {
        emit_line("Ignoring parameter `" + name + "=" + std::to_string(*n) + "`");
        continue;
      }
      map.insert_or_assign(name, static_cast<std::uint32_t>(*n));
      continue;
    }
    const std::string& text = std::get<std::string>(value);
    // Bit strings of any length are also kept whole: a reset value as wide as its register
    // (64 ones, say) has more than 32 significant digits.
    bool kept_whole = false;
    if (auto bits = wide_parameter_bits(text)) {
      map.wide.insert_or_assign(name, std::move(*bits));
      kept_whole = name == wide_name;
    }
    if (const auto v = parse_parameter_text(text)) {
      map.insert_or_assign(name, *v);
    } else if (!kept_whole) {
      emit_line("Ignoring parameter `" + name + "=" + tagged_text(text) + "`");
    }
  }
  return map;
}

std::string cell_context(const RtlId& id, const std::string& type) {
  return "Cell `" + id.text() + "` of type `" + type + "`: ";
}

}  // namespace

Result<CellInstance> create_cell(const RtlId& id, const NetlistWrapper& wrapper,
                                 const CellMapping* cell_mapping, const CellLibrary* library) {
  const Cell* cell = wrapper.find_cell(id);
  if (!cell) return SimError::missing_cell(id.text());
  return create_cell(id, *cell, wrapper, cell_mapping, library);
}

Result<CellInstance> create_cell(const RtlId& id, const Cell& netlist_cell,
                                 const NetlistWrapper& wrapper, const CellMapping* cell_mapping,
                                 const CellLibrary* library,
                                 std::span<const NetReplacement> replacements) {
  const Cell* cell = &netlist_cell;
  // Pin map nodes are kept from cell to cell, with their net lists' room, so that building a
  // cell allocates nothing for its connections once a few cells are built.
  thread_local std::vector<ConnectionMap::node_type> spare_nodes;
  ConnectionMap connections;
  const auto recycle = [&] {
    while (!connections.empty() && spare_nodes.size() < kSpareNodes) {
      spare_nodes.push_back(connections.extract(connections.begin()));
    }
  };

  const NetId net_count = wrapper.net_count();
  for (const auto& [pin, bits] : cell->connections) {
    ConnectionMap::node_type node;
    if (!spare_nodes.empty()) {
      node = std::move(spare_nodes.back());
      spare_nodes.pop_back();
      node.key() = pin;
      node.mapped().clear();
    } else {
      node = connections.extract(connections.try_emplace(pin).first);
    }
    std::vector<NetId>& nets = node.mapped();
    const Status converted = wrapper.append_nets(bits, nets);
    if (!converted.ok()) {
      recycle();
      return converted.error();
    }
    // Only named nets size the store, so a connection to an unnamed net beyond them would index
    // outside it.
    for (NetId n : nets) {
      if (n >= net_count) {
        recycle();
        return SimError::missing_net(n);
      }
    }
    for (const auto& [from, to] : replacements) std::replace(nets.begin(), nets.end(), from, to);
    connections.insert(std::move(node));
  }

  const CellMapEntry* mapped = nullptr;
  if (cell_mapping) {
    if (const auto it = cell_mapping->find(cell->type); it != cell_mapping->end()) {
      mapped = &it->second;
    }
  }
  const std::string_view type = mapped ? std::string_view(mapped->type) : cell->type;

  // Netlists repeat a few types many times over: the last one found is asked first.
  thread_local std::string last_type;
  thread_local const CellRegistration* last_registration = nullptr;
  const CellRegistration* registration = nullptr;
  if (last_registration && type == last_type) {
    registration = last_registration;
  } else {
    registration = find_cell_type(type);
    if (registration) {
      last_type.assign(type);
      last_registration = registration;
    }
  }
  // The kind names the parameter it reads whole (a reset value as wide as its register).
  ParameterMap parameters = read_parameters(
      cell->parameters, registration ? registration->signature.wide_parameter : std::string_view());

  if (debug_enabled()) emit_line("Parsing cell `" + cell->type + "`");

  if (mapped && mapped->pins) {
    ConnectionMap renamed;
    for (auto& [pin, nets] : connections) {
      const auto to = mapped->pins->find(pin);
      if (to == mapped->pins->end()) {
        return SimError::internal(cell_context(id, cell->type) + "pin `" + pin +
                                  "` has no entry in the pin map of the cell mapping");
      }
      // Two pins mapped to one name: the later one in pin order wins.
      renamed.insert_or_assign(to->second, std::move(nets));
    }
    connections = std::move(renamed);
  }

  if (library && !type.starts_with('$')) {
    if (const LibertyCellModel* model = library->find(type)) {
      Result<CellInstance> built = build_liberty_cell(*model, connections);
      recycle();
      if (!built) {
        return built.error().variant() == SimError::Variant::Internal
                   ? SimError::internal(cell_context(id, std::string(type)) + built.error().text())
                   : SimError::netlist(cell_context(id, std::string(type)) + built.error().text());
      }
      return built;
    }
  }

  if (!registration) {
    // A placed netlist has physical cells (fill, tap) that its timing library may leave out:
    // connecting nothing, they cannot move a net, whatever their type.
    const bool unconnected = std::all_of(connections.begin(), connections.end(),
                                         [](const auto& entry) { return entry.second.empty(); });
    if (library && unconnected && !type.starts_with('$')) {
      recycle();
      return build_unconnected_cell();
    }
    return SimError::cell(CellError::unsupported(std::string(type)));
  }

  Result<CellInstance> built = registration->constructor(connections, parameters);
  recycle();
  if (!built && built.error().variant() == SimError::Variant::Internal) {
    return SimError::internal(cell_context(id, std::string(type)) + built.error().text());
  }
  return built;
}

}  // namespace vexolin
