#include "netlist/wrapper.h"

#include <algorithm>
#include <limits>

#include "text.h"

namespace vexolin {

namespace {

constexpr std::string_view kFlattenPrefix = "$flatten\\";
constexpr std::uint32_t kUnlisted = std::numeric_limits<std::uint32_t>::max();

/// "top" = 1: the number 1, or an optional "+" then binary digits worth 1 (below 2^32).
bool is_top_value(const AttributeVal& value) {
  if (const auto* n = std::get_if<std::uint64_t>(&value)) return *n == 1;
  return parse_parameter_text(std::get<std::string>(value)) == 1u;
}

std::vector<std::string> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = text.find(separator, at);
    if (hit == std::string_view::npos) break;
    parts.emplace_back(text.substr(at, hit - at));
    at = hit + separator.size();
  }
  parts.emplace_back(text.substr(at));
  return parts;
}

/// Scope from all parts but the last, name from the last.
RtlId from_parts(std::vector<std::string> parts) {
  RtlId id;
  id.name = std::move(parts.back());
  parts.pop_back();
  id.scope = std::move(parts);
  return id;
}

// Whether `text` may hold Unicode white space: a byte that starts one of its characters.
bool may_hold_space(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0xC2 && c <= 0xE3)) return true;
  }
  return false;
}

void clean_up(RtlId& id) {
  for (std::string& s : id.scope) {
    if (may_hold_space(s)) s = remove_space(s);
  }
  if (may_hold_space(id.name)) id.name = remove_space(id.name);
  if (id.scope.empty()) return;
  if (std::string_view(id.name).starts_with(kFlattenPrefix)) {
    id.name.erase(0, kFlattenPrefix.size());
  }
  // The name starts with the joined scope and a dot, compared piece by piece.
  std::size_t at = 0;
  const std::string_view name(id.name);
  for (std::size_t i = 0; i < id.scope.size(); ++i) {
    if (i) {
      if (at >= name.size() || name[at] != '.') return;
      ++at;
    }
    if (name.substr(at, id.scope[i].size()) != id.scope[i]) return;
    at += id.scope[i].size();
  }
  if (at >= name.size() || name[at] != '.') return;
  id.name.erase(0, at + 1);
}

std::optional<std::string_view> attribute_text(const AttributeMap& attributes,
                                               std::string_view name) {
  const AttributeVal* v = attributes.find(name);
  return v ? as_str(*v) : std::nullopt;
}

/// The largest net number a top module may use: Yosys numbers nets densely, so no id exceeds
/// the number of bits the module writes out; twice that, plus slack, refuses only ids that would
/// make the store allocate far beyond the netlist's own size.
std::uint64_t net_id_limit(const Module& top) {
  std::uint64_t bits = 0;
  for (const auto& [name, n] : top.netnames) bits += n.bits.size();
  for (const auto& [name, c] : top.cells) {
    for (const auto& [pin, list] : c.connections) bits += list.size();
  }
  for (const auto& [name, p] : top.ports) bits += p.bits.size();
  const std::uint64_t limit = 2 * bits + 1024;
  constexpr std::uint64_t kMaxId = std::numeric_limits<NetId>::max() - 1;
  return limit < kMaxId ? limit : kMaxId;
}

/// The map key of a renamed record: its netlist name, taken over, when renaming left it as it
/// was; else the identifier's text, and `kept` turns false.
std::string key_of(const RtlId& id, std::string& name, bool& kept) {
  if (id.scope.empty() && id.name == name) return std::move(name);
  std::string text = id.text();
  if (text == name) return std::move(name);
  kept = false;
  return text;
}

}  // namespace

std::string RtlId::text() const {
  if (scope.empty()) return name;
  return join_scope(scope) + "." + name;
}

std::size_t RtlIdHash::operator()(const RtlId& id) const {
  std::size_t h = std::hash<std::string>{}(id.name);
  for (const std::string& s : id.scope) h = h * 1000003u ^ std::hash<std::string>{}(s);
  return h ^ id.scope.size();
}

std::string join_scope(const ScopePath& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out.push_back('.');
    out += path[i];
  }
  return out;
}

Result<std::vector<NetId>> NetlistWrapper::bits_to_nets(std::span<const BitVal> bits) const {
  std::vector<NetId> nets;
  VEXOLIN_TRY(append_nets(bits, nets));
  return nets;
}

Status NetlistWrapper::append_nets(std::span<const BitVal> bits, std::vector<NetId>& nets) const {
  nets.reserve(nets.size() + bits.size());
  for (const BitVal& b : bits) {
    if (b.is_number()) {
      if (b.net > max_net_id_) {
        return SimError::limit("Net number `" + std::to_string(b.net) +
                               "` is out of range: this netlist's net numbers must not exceed " +
                               std::to_string(max_net_id_));
      }
      nets.push_back(static_cast<NetId>(b.net));
    } else if (b.constant == '0' || b.constant == '1') {
      nets.push_back(NetId(b.constant - '0'));
    } else {
      return SimError::port(PortError::direction(b.constant == 'x' ? "X" : "Z"));
    }
  }
  return {};
}

const Cell* NetlistWrapper::find_cell(const RtlId& id) const {
  if (id.scope.empty()) return top_module().cells.find(id.name);
  return top_module().cells.find(id.text());
}

const Module& NetlistWrapper::top_module() const {
  return *netlist_.modules.find(top_);
}

const std::vector<NetId>* NetlistWrapper::nets_of(std::string_view name) const {
  const std::size_t at = top_module().netnames.index_of(name);
  return at == OrderedMap<Netname>::npos ? nullptr : &nets_[net_of_text_[at]].second;
}

Result<NetlistWrapper> NetlistWrapper::build(
    Netlist netlist, const std::optional<std::string>& top_module, const Torder& torder,
    const std::optional<std::string>& hierarchy_separator) {
  return build(std::move(netlist), top_module, &torder, hierarchy_separator);
}

Result<NetlistWrapper> NetlistWrapper::build_in_file_order(
    Netlist netlist, const std::optional<std::string>& top_module,
    const std::optional<std::string>& hierarchy_separator) {
  return build(std::move(netlist), top_module, nullptr, hierarchy_separator);
}

Result<NetlistWrapper> NetlistWrapper::build(
    Netlist netlist, const std::optional<std::string>& top_module, const Torder* torder,
    const std::optional<std::string>& hierarchy_separator) {
  NetlistWrapper w;
  Result<std::string> top_name = choose_top(netlist, top_module);
  if (!top_name) return std::move(top_name).error();
  w.top_ = std::move(top_name).value();
  Module* top = netlist.modules.find(w.top_);
  if (!top) return SimError::missing_module();

  static const std::vector<std::string_view> kNoListing;
  const std::vector<std::string_view>* order = torder ? torder->find(w.top_) : &kNoListing;
  if (!order) return SimError::topo_order(w.top_);

  w.max_net_id_ = net_id_limit(*top);
  {
    // The listing goes before the nets are named, so that their lists can take its place.
    std::size_t listed = 0;
    const std::vector<std::uint32_t> by_listing = listing_order(*top, *order, listed);
    w.scope_cells(*top, by_listing, hierarchy_separator,
                  torder ? listed : std::numeric_limits<std::size_t>::max());
  }
  VEXOLIN_TRY(w.name_nets(*top, hierarchy_separator));
  w.netlist_ = std::move(netlist);
  return w;
}

Result<std::string> NetlistWrapper::choose_top(const Netlist& netlist,
                                               const std::optional<std::string>& top_module) {
  // The given name, else the first module marked top.
  if (top_module) return *top_module;
  for (const auto& [name, module] : netlist.modules) {
    const AttributeVal* top = module.attributes.find("top");
    if (top && is_top_value(*top)) return name;
  }
  return SimError::top_module();
}

std::vector<std::uint32_t> NetlistWrapper::listing_order(const Module& top,
                                                         std::span<const std::string_view> order,
                                                         std::size_t& listed_count) {
  // Each cell's place is the first listing of its name, found through the cell map's own index.
  // Recent Yosys versions print public names with a leading backslash that the JSON names lack:
  // such a name stands for the cell without it, unless it names a cell as it is.
  const std::size_t cell_count = top.cells.size();
  std::vector<std::uint32_t> by_listing(order.size(), kUnlisted);
  std::vector<bool> listed(cell_count, false);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string_view name = order[i];
    std::size_t at = top.cells.index_of(name);
    if (at == top.cells.npos && name.starts_with('\\')) at = top.cells.index_of(name.substr(1));
    if (at == top.cells.npos || listed[at]) continue;
    listed[at] = true;
    by_listing[i] = static_cast<std::uint32_t>(at);
  }
  // Listed cells in list order, then the others in file order.
  std::size_t k = 0;
  for (const std::uint32_t at : by_listing) {
    if (at != kUnlisted) by_listing[k++] = at;
  }
  by_listing.resize(k);
  listed_count = k;
  for (std::size_t at = 0; at < cell_count; ++at) {
    if (!listed[at]) by_listing.push_back(static_cast<std::uint32_t>(at));
  }
  return by_listing;
}

void NetlistWrapper::scope_cells(Module& top, std::span<const std::uint32_t> by_listing,
                                 const std::optional<std::string>& hierarchy_separator,
                                 std::size_t unlisted_from) {
  // Cells: "$scopeinfo" cells give scope paths and leave the module; all others are renamed.
  bool keys_kept = true;
  OrderedMap<Cell> cells;
  cells.reserve(by_listing.size());
  cells_.reserve(by_listing.size());
  cell_positions_.reserve(by_listing.size());
  for (std::size_t listing = 0; listing < by_listing.size(); ++listing) {
    auto& [name, cell] = top.cells.at_position(by_listing[listing]);
    if (cell.type == "$scopeinfo") {
      const auto hdlname = attribute_text(cell.attributes, "hdlname");
      scopes_.insert(hdlname ? split_at(*hdlname, " ") : ScopePath{name});
      continue;
    }
    RtlId id;
    if (const auto scopename = attribute_text(cell.attributes, "scopename")) {
      id.scope = {std::string(*scopename)};
      id.name = name;
    } else if (hierarchy_separator) {
      id = from_parts(split_at(name, *hierarchy_separator));
      scopes_.insert(id.scope);
    } else {
      id.name = name;
    }
    clean_up(id);
    if (listing >= unlisted_from) unlisted_.push_back(static_cast<std::uint32_t>(cells_.size()));
    // The netlist's own name serves as the key when renaming left it as it was. Until the first
    // name changes, keys are the netlist's own, which are distinct, so none is looked for.
    std::string key = key_of(id, name, keys_kept);
    if (keys_kept) {
      cell_positions_.push_back(static_cast<std::uint32_t>(cells.size()));
      cells.append_new(std::move(key), std::move(cell));
    } else {
      cell_positions_.push_back(
          static_cast<std::uint32_t>(cells.put(std::move(key), std::move(cell))));
    }
    cells_.push_back(std::move(id));
  }
  top.cells = std::move(cells);
}

Status NetlistWrapper::name_nets(Module& top,
                                 const std::optional<std::string>& hierarchy_separator) {
  // Named nets, in file order. A net's text keys both the renamed netname and its net list;
  // identifiers that differ yet read the same text keep their own entries in `nets_`. While
  // every text is the netlist's own name, the netname map stays as it is; the first change
  // starts a renamed copy.
  OrderedMap<Netname>& file_netnames = top.netnames;
  OrderedMap<Netname> netnames;
  bool renamed = false;
  nets_.reserve(file_netnames.size());
  net_of_text_.reserve(file_netnames.size());
  std::unordered_map<RtlId, std::uint32_t, RtlIdHash> alias_entries;
  const ScopePath* last_scope = nullptr;
  for (std::size_t i = 0; i < file_netnames.size(); ++i) {
    auto& [name, netname] = file_netnames.at_position(i);
    RtlId id;
    if (const auto scopename = attribute_text(netname.attributes, "scopename")) {
      id.scope = {std::string(*scopename)};
      id.name = name;
    } else if (const auto hdlname = attribute_text(netname.attributes, "hdlname")) {
      id = from_parts(split_at(*hdlname, " "));
    } else if (hierarchy_separator) {
      id = from_parts(split_at(name, *hierarchy_separator));
    } else {
      id.name = name;
    }
    clean_up(id);
    Result<std::vector<NetId>> nets = bits_to_nets(netname.bits);
    if (!nets) return std::move(nets).error();
    for (NetId n : *nets) {
      if (n >= net_count_) net_count_ = n + 1;
    }
    if (!renamed) {
      if (id.scope.empty() ? id.name == name : id.text() == name) {
        // The netlist's names are distinct, so this one is new.
        if (!last_scope || *last_scope != id.scope) {
          last_scope = &*scopes_.insert(id.scope).first;
        }
        net_of_text_.push_back(static_cast<std::uint32_t>(nets_.size()));
        nets_.emplace_back(std::move(id), std::move(nets).value());
        continue;
      }
      renamed = true;
      netnames.reserve(file_netnames.size());
      for (std::size_t k = 0; k < i; ++k) {
        auto& [kept_name, kept] = file_netnames.at_position(k);
        netnames.append_new(std::move(kept_name), std::move(kept));
      }
    }
    bool unused = true;
    std::string key = key_of(id, name, unused);
    const std::size_t text_at = netnames.index_of(key);
    std::uint32_t entry = kUnlisted;
    if (text_at != netnames.npos) {
      // The text is taken: the same identifier again, or another one reading the same.
      const std::uint32_t same_text = net_of_text_[text_at];
      if (nets_[same_text].first == id) {
        entry = same_text;
      } else {
        alias_entries.emplace(nets_[same_text].first, same_text);
        if (const auto it = alias_entries.find(id); it != alias_entries.end()) entry = it->second;
      }
    }
    if (entry == kUnlisted) {
      entry = static_cast<std::uint32_t>(nets_.size());
      if (text_at != netnames.npos) alias_entries.emplace(id, entry);
      if (!last_scope || *last_scope != id.scope) {
        last_scope = &*scopes_.insert(id.scope).first;
      }
      nets_.emplace_back(std::move(id), std::move(nets).value());
    } else {
      nets_[entry].second = std::move(nets).value();
    }
    if (text_at == netnames.npos) {
      netnames.append_new(std::move(key), std::move(netname));
      net_of_text_.push_back(entry);
    } else {
      netnames.at_position(text_at).second = std::move(netname);
      net_of_text_[text_at] = entry;
    }
  }
  if (renamed) top.netnames = std::move(netnames);
  return {};
}

void NetlistWrapper::reorder_cells(std::span<const std::uint32_t> from) {
  Module& top = *netlist_.modules.find(top_);
  // Two identifiers of one text share a map entry, which goes where the first of them goes.
  std::vector<std::uint32_t> new_position(top.cells.size(), kUnlisted);
  OrderedMap<Cell> cells;
  cells.reserve(top.cells.size());
  std::vector<RtlId> ids;
  std::vector<std::uint32_t> positions;
  ids.reserve(cells_.size());
  positions.reserve(cells_.size());
  for (const std::uint32_t k : from) {
    const std::uint32_t old = cell_positions_[k];
    if (new_position[old] == kUnlisted) {
      new_position[old] = static_cast<std::uint32_t>(cells.size());
      auto& [key, cell] = top.cells.at_position(old);
      cells.append_new(std::move(key), std::move(cell));
    }
    positions.push_back(new_position[old]);
    ids.push_back(std::move(cells_[k]));
  }
  top.cells = std::move(cells);
  cells_ = std::move(ids);
  cell_positions_ = std::move(positions);
}

}  // namespace vexolin
