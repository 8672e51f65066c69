// Building a design without an order file, its start state from the netlist's initial values,
// and the report on an order file's faults.
#include <algorithm>

#include "cell/factory.h"
#include "design.h"
#include "diagnostics.h"
#include "netlist/order_races.h"
#include "netlist/race_free_order.h"

namespace vexolin {

namespace {

// The kind that copies a net, for the buffers of a race-free order. Looked up by its type name
// only here, where the order needs a cell the netlist does not have.
constexpr std::string_view kBufferType = "$_BUF_";

/// The levels of an "init" attribute, least significant first; x and z bits (and anything not
/// a level) stay unset.
std::vector<std::optional<Bit>> initial_levels(const AttributeVal& value, std::size_t width) {
  std::vector<std::optional<Bit>> levels(width);
  if (const auto* number = std::get_if<std::uint64_t>(&value)) {
    for (std::size_t i = 0; i < width && i < 64; ++i) levels[i] = Bit((*number >> i) & 1);
    return levels;
  }
  // Yosys writes the most significant bit first.
  const std::string& text = std::get<std::string>(value);
  for (std::size_t i = 0; i < width && i < text.size(); ++i) {
    const char c = text[text.size() - 1 - i];
    if (c == '0' || c == '1') levels[i] = Bit(c == '1');
  }
  return levels;
}

}  // namespace

Result<Design> Design::load(const std::string& netlist_path, const LoadOptions& options) {
  if (options.hierarchy_separator && options.hierarchy_separator->empty()) {
    return SimError::limit("The hierarchy separator must not be empty");
  }
  Result<Netlist> netlist = read_netlist(netlist_path);
  if (!netlist) return std::move(netlist).error();
  Result<Design> design = [&]() -> Result<Design> {
    if (options.order_path) {
      Result<NetlistWrapper> wrapper = [&]() -> Result<NetlistWrapper> {
        Result<Torder> torder = read_torder(*options.order_path);
        if (!torder) return std::move(torder).error();
        return NetlistWrapper::build(std::move(netlist).value(), options.top_module, torder.value(),
                                     options.hierarchy_separator);
      }();
      return from_wrapper(std::move(wrapper), options.cell_mapping, options.library);
    }
    Result<NetlistWrapper> wrapper = NetlistWrapper::build_in_file_order(
        std::move(netlist).value(), options.top_module, options.hierarchy_separator);
    if (!wrapper) return std::move(wrapper).error();
    return with_computed_order(std::move(wrapper).value(), options.cell_mapping, options.library);
  }();
  if (design) {
    design->source_path_ = netlist_path;
    design->apply_initial_values();
  }
  return design;
}

Result<Design> Design::with_computed_order(NetlistWrapper wrapper, const CellMapping* cell_mapping,
                                           std::shared_ptr<const CellLibrary> library) {
  Result<std::vector<CellInstance>> built = create_cells(wrapper, cell_mapping, library.get());
  if (!built) return std::move(built).error();
  std::vector<CellInstance> cells = std::move(built).value();
  const RaceFreeOrder plan = race_free_order(cells, wrapper.net_count());

  // Readers behind a buffer are built again over the buffered nets; their notices were given.
  {
    MutedDiagnostics muted;
    std::vector<NetReplacement> replacements;
    for (std::size_t i = 0; i < plan.rewires.size();) {
      const std::uint32_t reader = plan.rewires[i].cell;
      replacements.clear();
      for (; i < plan.rewires.size() && plan.rewires[i].cell == reader; ++i) {
        replacements.emplace_back(plan.rewires[i].source, plan.rewires[i].buffered);
      }
      Result<CellInstance> rebuilt =
          create_cell(wrapper.cells()[reader], wrapper.cell_at(reader), wrapper, cell_mapping,
                      library.get(), replacements);
      if (!rebuilt) return std::move(rebuilt).error();
      cells[reader] = std::move(rebuilt).value();
    }
  }
  const std::size_t netlist_cells = cells.size();
  if (!plan.buffers.empty()) {
    const CellRegistration* buffer = find_cell_type(kBufferType);
    if (!buffer) return SimError::internal("No buffer kind for a race-free order");
    for (const RaceFreeOrder::Buffer& b : plan.buffers) {
      ConnectionMap pins{{"A", {b.source}}, {"Y", {b.buffered}}};
      Result<CellInstance> cell = buffer->constructor(pins, ParameterMap{});
      if (!cell) return std::move(cell).error();
      cells.push_back(std::move(cell).value());
    }
  }

  // The records in the computed order; the wrapper's cells follow, buffers left out, as they
  // are no part of the netlist.
  std::vector<CellInstance> ordered;
  ordered.reserve(cells.size());
  std::vector<std::uint32_t> netlist_order;
  netlist_order.reserve(netlist_cells);
  for (const std::uint32_t k : plan.order) {
    ordered.push_back(std::move(cells[k]));
    if (k < netlist_cells) netlist_order.push_back(k);
  }
  wrapper.reorder_cells(netlist_order);

  Design design(std::move(wrapper), std::move(ordered), std::move(library),
                static_cast<NetId>(plan.buffers.size()));
  VEXOLIN_TRY(design.finish());
  return design;
}

OrderReport Design::report_order(const NetlistWrapper& wrapper,
                                 std::span<const CellInstance> cells) {
  OrderReport report;
  const std::vector<std::uint32_t> racing = racing_flip_flops(cells, wrapper.net_count());
  report.racing_count = racing.size();
  for (std::size_t i = 0; i < racing.size() && i < OrderReport::kNamed; ++i) {
    report.racing.push_back(wrapper.cells()[racing[i]].text());
  }
  const std::vector<std::uint32_t>& unlisted = wrapper.unlisted_cells();
  report.unlisted_count = unlisted.size();
  for (std::size_t i = 0; i < unlisted.size() && i < OrderReport::kNamed; ++i) {
    report.unlisted.push_back(wrapper.cells()[unlisted[i]].text());
  }
  return report;
}

void Design::apply_initial_values() {
  std::vector<std::uint8_t> given(store_.net_count(), 0);
  for (const auto& [name, netname] : wrapper_.top_module().netnames) {
    const AttributeVal* init = netname.attributes.find("init");
    if (!init) continue;
    const std::vector<NetId>* nets = wrapper_.nets_of(name);
    if (!nets) continue;
    const auto levels = initial_levels(*init, nets->size());
    for (std::size_t i = 0; i < nets->size(); ++i) {
      // The constant nets keep their levels whatever a netname claims.
      if (levels[i] && (*nets)[i] > 1) {
        store_.preset(slots_[(*nets)[i]], *levels[i]);
        given[slots_[(*nets)[i]]] = 1;
      }
    }
  }

  // One settle with every flip-flop output held: the combinational cells compute from the
  // initial values, and each flip-flop's state bytes take the levels its clock and controls have
  // there, so that its first edge is a real one and nothing is captured over an initial value.
  std::vector<NetId> held;
  struct Collect {
    std::vector<NetId>* held;
    static void visit(void* context, NetId net, NetUse use) {
      if (use == NetUse::Capture) static_cast<Collect*>(context)->held->push_back(net);
    }
  } collect{&held};
  // Cell records name store slots, as the store's own operations below do. A cell that keeps
  // its state in its record takes it from its outputs' initial values instead and writes its
  // outputs from it in the settle: held, they could disagree with that state (an inverted
  // output of a cleared flip-flop, a preset held active) until the state next changes.
  for (std::size_t k = 0; k < cell_count(); ++k) {
    const KindOps& ops = kind_ops(cell(k).kind);
    if (ops.take_initial_state) {
      ops.take_initial_state(cell(k), store_, given);
      continue;
    }
    ops.nets(cell(k), NetVisitor{&collect, &Collect::visit});
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  std::erase_if(held, [&](NetId n) { return store_.is_stuck(n); });
  for (const NetId n : held) store_.stick(n, store_.get(n));
  // A design that oscillates from its initial values reports so at its first evaluation.
  static_cast<void>(settle());
  for (const NetId n : held) store_.unstick(n);
  store_.clear_counts();
  DesignState start = save_state();
  start.nets.counts.clear();
  start.nets.counts.shrink_to_fit();
  // Starting from the saved arrays leaves the store, its notes and the engines exactly as
  // reset() will leave them.
  put_state(start);
  start_ = std::move(start);
}

}  // namespace vexolin
