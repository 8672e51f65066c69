// The elaborated view of a netlist: the top module's cells in evaluation order, hierarchical
// names of cells and nets, and the module paths of the design.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "netlist/netlist.h"
#include "netlist/torder.h"
#include "result.h"
#include "signal/signal_store.h"
#include "text.h"

namespace vexolin {

/// Hierarchical identifier: module path from the top, and the name within it.
struct RtlId {
  std::vector<std::string> scope;
  std::string name;

  /// The scope entries and the name joined with ".".
  std::string text() const;
  friend bool operator==(const RtlId&, const RtlId&) = default;
};

struct RtlIdHash {
  std::size_t operator()(const RtlId& id) const;
};

/// A module path, outermost instance first.
using ScopePath = std::vector<std::string>;

/// Joins a path with ".", the empty path giving the empty text.
std::string join_scope(const ScopePath& path);

/// The netlist after elaboration; built once, never changed afterwards.
class NetlistWrapper {
 public:
  /// Chooses the top module, sorts its cells by the order table, names every cell and net.
  static Result<NetlistWrapper> build(Netlist netlist, const std::optional<std::string>& top_module,
                                      const Torder& torder,
                                      const std::optional<std::string>& hierarchy_separator);
  /// The same without an order table: the cells stay in file order, for reorder_cells().
  static Result<NetlistWrapper> build_in_file_order(
      Netlist netlist, const std::optional<std::string>& top_module,
      const std::optional<std::string>& hierarchy_separator);

  /// Puts cells()[k] = the former cells()[from[k]] for every k (a permutation), the top module's
  /// cell map following, so that everything reads as if an order file had listed that order.
  void reorder_cells(std::span<const std::uint32_t> from);

  /// Net ids of a bit list: numbers stand for themselves, "0" and "1" for nets 0 and 1; "x" and
  /// "z" are refused. Numbers beyond what this netlist can hold are refused too.
  Result<std::vector<NetId>> bits_to_nets(std::span<const BitVal> bits) const;

  /// bits_to_nets appending to `nets`, which keeps what it held; on failure it may hold part of
  /// the list.
  Status append_nets(std::span<const BitVal> bits, std::vector<NetId>& nets) const;

  /// The netlist cell of cells()[k]: the record find_cell gives for it, without a lookup.
  const Cell& cell_at(std::size_t k) const {
    return top_module().cells.at_position(cell_positions_[k]).second;
  }

  /// The top module's netlist cell under the text of `id`, or nullptr.
  const Cell* find_cell(const RtlId& id) const;
  /// The net list of a named net by its text, or nullptr.
  const std::vector<NetId>* nets_of(std::string_view name) const;

  const Netlist& netlist() const { return netlist_; }
  const std::string& top() const { return top_; }
  /// The top module of the rewritten netlist.
  const Module& top_module() const;
  /// Cells in evaluation order, "$scopeinfo" cells left out.
  const std::vector<RtlId>& cells() const { return cells_; }
  /// Every named net's identifier with its nets, once per identifier, in netlist order.
  const std::vector<std::pair<RtlId, std::vector<NetId>>>& nets() const { return nets_; }
  const std::set<ScopePath>& scopes() const { return scopes_; }
  /// Positions in cells() of the cells the order table did not list, ascending.
  const std::vector<std::uint32_t>& unlisted_cells() const { return unlisted_; }
  /// One more than the largest net id of any named net, and at least 2.
  NetId net_count() const { return net_count_; }

 private:
  /// `torder` null: no order table, every cell in file order and none reported unlisted.
  static Result<NetlistWrapper> build(Netlist netlist, const std::optional<std::string>& top_module,
                                      const Torder* torder,
                                      const std::optional<std::string>& hierarchy_separator);
  // The steps of build(), in order.
  static Result<std::string> choose_top(const Netlist& netlist,
                                        const std::optional<std::string>& top_module);
  /// Positions of the top module's cells in evaluation order: the `listed` cells first.
  static std::vector<std::uint32_t> listing_order(const Module& top,
                                                  std::span<const std::string_view> order,
                                                  std::size_t& listed);
  /// Names the cells in `by_listing` order; "$scopeinfo" cells only give scope paths. Those
  /// from position `unlisted_from` on are recorded as unlisted.
  void scope_cells(Module& top, std::span<const std::uint32_t> by_listing,
                   const std::optional<std::string>& hierarchy_separator,
                   std::size_t unlisted_from);
  /// Names every named net and gathers its nets.
  Status name_nets(Module& top, const std::optional<std::string>& hierarchy_separator);

  Netlist netlist_;
  std::string top_;
  std::vector<RtlId> cells_;
  std::vector<std::uint32_t> cell_positions_;  // cells_[k]'s position in the top module's cells
  std::vector<std::pair<RtlId, std::vector<NetId>>> nets_;
  // Per netname of the top module, by position: its entry in `nets_`.
  std::vector<std::uint32_t> net_of_text_;
  std::set<ScopePath> scopes_;
  std::vector<std::uint32_t> unlisted_;
  NetId net_count_ = 2;
  std::uint64_t max_net_id_ = 0;
};

}  // namespace vexolin
