#include "design.h"

#include <algorithm>
#include <atomic>

#include "block.h"
#include "eval.h"

namespace vexolin {

Design::Design(NetlistWrapper wrapper, std::vector<CellInstance> cells,
               std::shared_ptr<const CellLibrary> library, NetId extra_nets)
    : library_(std::move(library)),
      wrapper_(std::move(wrapper)),
      store_(wrapper_.net_count() + extra_nets),
      engine_(Engine::Block),
      pass_limit_(vexolin::pass_limit(cells.size())) {
  static std::atomic<std::uint64_t> designs{0};
  serial_ = ++designs;
  // The block layout's numbering for every evaluator, so that switching keeps the store as it
  // is; a kind that cannot rename its nets keeps the netlist's numbering for the design.
  const bool renumbers = std::all_of(cells.begin(), cells.end(), [](const CellInstance& c) {
    return kind_ops(c.kind).renumber != nullptr;
  });
  // The plan is the level order, the costliest step of the layout: made once, for the numbering
  // and the evaluator. Renaming nets keeps it, as it depends only on which cells share nets.
  // slots_ is allocated once, here, not first as the identity and then again.
  BlockPlan plan = plan_blocks(cells, store_.net_count());
  if (renumbers) {
    slots_ = block_numbering(cells, plan, store_.net_count());
    for (CellInstance& cell : cells) kind_ops(cell.kind).renumber(cell, slots_.data());
  } else {
    slots_.resize(store_.net_count());
    for (NetId n = 0; n < slots_.size(); ++n) slots_[n] = n;
  }
  evaluator_ = make_evaluator(engine_, std::move(cells), store_.net_count(), {}, &plan);
}

Result<Design> Design::create(const std::string& netlist_path, const std::string& torder_path,
                              const std::optional<std::string>& hierarchy_separator,
                              const std::optional<std::string>& top_module,
                              const CellMapping* cell_mapping,
                              std::shared_ptr<const CellLibrary> library) {
  // The netlist is read first, so a bad netlist is reported even when the order file is bad too.
  Result<Netlist> netlist = read_netlist(netlist_path);
  if (!netlist) return std::move(netlist).error();
  // The order table is needed only to elaborate, so it goes before the cells are built.
  Result<NetlistWrapper> wrapper = [&]() -> Result<NetlistWrapper> {
    Result<Torder> torder = read_torder(torder_path);
    if (!torder) return std::move(torder).error();
    if (hierarchy_separator && hierarchy_separator->empty()) {
      return SimError::limit("The hierarchy separator must not be empty");
    }
    return NetlistWrapper::build(std::move(netlist).value(), top_module, torder.value(),
                                 hierarchy_separator);
  }();
  Result<Design> design = from_wrapper(std::move(wrapper), cell_mapping, std::move(library));
  if (design) design->source_path_ = netlist_path;
  return design;
}

Result<Design> Design::from_netlist(Netlist netlist, const Torder& torder,
                                    const std::optional<std::string>& hierarchy_separator,
                                    const std::optional<std::string>& top_module,
                                    const CellMapping* cell_mapping,
                                    std::shared_ptr<const CellLibrary> library) {
  if (hierarchy_separator && hierarchy_separator->empty()) {
    return SimError::limit("The hierarchy separator must not be empty");
  }
  return from_wrapper(
      NetlistWrapper::build(std::move(netlist), top_module, torder, hierarchy_separator),
      cell_mapping, std::move(library));
}

Result<std::vector<CellInstance>> Design::create_cells(const NetlistWrapper& wrapper,
                                                       const CellMapping* cell_mapping,
                                                       const CellLibrary* library) {
  std::vector<CellInstance> cells;
  cells.reserve(wrapper.cells().size());
  for (std::size_t k = 0; k < wrapper.cells().size(); ++k) {
    Result<CellInstance> cell =
        create_cell(wrapper.cells()[k], wrapper.cell_at(k), wrapper, cell_mapping, library);
    if (!cell) return std::move(cell).error();
    cells.push_back(std::move(cell).value());
  }
  return cells;
}

Result<Design> Design::from_wrapper(Result<NetlistWrapper> wrapper, const CellMapping* cell_mapping,
                                    std::shared_ptr<const CellLibrary> library, bool check_order) {
  if (!wrapper) return std::move(wrapper).error();
  Result<std::vector<CellInstance>> cells =
      create_cells(wrapper.value(), cell_mapping, library.get());
  if (!cells) return std::move(cells).error();
  OrderReport report;
  if (check_order) report = report_order(wrapper.value(), cells.value());
  Design design(std::move(wrapper).value(), std::move(cells).value(), std::move(library));
  design.order_report_ = std::move(report);
  VEXOLIN_TRY(design.finish());
  return design;
}

Status Design::finish() {
  for (const auto& [name, port] : wrapper_.top_module().ports) {
    if (port.direction == PortDirection::Inout) {
      return SimError::port(PortError::direction("inout"));
    }
    ports_.insert_or_assign(name, PortEntry{{1, port.bits.size()}, port.direction});
  }
  modules_.reserve(wrapper_.scopes().size());
  for (const ScopePath& path : wrapper_.scopes()) modules_.push_back(join_scope(path));
  return {};
}

std::vector<std::string> Design::port_names() const {
  std::vector<std::string> names;
  names.reserve(ports_.size());
  for (const auto& [name, entry] : ports_) names.push_back(name);
  return names;
}

Result<PortDirection> Design::port_direction(std::string_view name) const {
  const auto it = ports_.find(name);
  if (it == ports_.end()) return SimError::missing_port(std::string(name));
  return it->second.direction;
}

Result<PortShape> Design::port_shape(std::string_view name) const {
  const auto it = ports_.find(name);
  if (it == ports_.end()) return SimError::missing_port(std::string(name));
  return it->second.shape;
}

Status Design::set_port_shape(std::string_view name, PortShape requested) {
  const auto it = ports_.find(name);
  if (it == ports_.end()) return SimError::missing_port(std::string(name));
  const PortShape actual = it->second.shape;
  // Compared in 128 bits: two machine-word factors cannot overflow there.
  if (u128(requested.first) * requested.second != u128(actual.first) * actual.second) {
    return SimError::port(PortError::shape(requested, actual));
  }
  it->second.shape = requested;
  return {};
}

const std::vector<NetId>* Design::port_nets(std::string_view name) const {
  return wrapper_.nets_of(name);
}

Result<std::pair<BitVec, PortShape>> Design::port_values(std::string_view name) const {
  const auto it = ports_.find(name);
  const std::vector<NetId>* nets = port_nets(name);
  if (it == ports_.end() || !nets) return SimError::missing_port(std::string(name));
  BitVec bits(nets->size());
  const ConstNetView view = this->nets();
  for (std::size_t i = 0; i < nets->size(); ++i) bits[i] = view.get((*nets)[i]);
  return std::pair{std::move(bits), it->second.shape};
}

Status Design::drive_port(std::string_view name, const BitVec& bits) {
  const std::vector<NetId>* nets = port_nets(name);
  if (!ports_.contains(name) || !nets) return SimError::missing_port(std::string(name));
  const std::size_t n = nets->size() < bits.size() ? nets->size() : bits.size();
  const NetView view = this->nets();
  for (std::size_t i = 0; i < n; ++i) view.set((*nets)[i], bits[i]);
  return {};
}

Status Design::bind(std::optional<NetBinding>& role, const std::optional<NetBinding>& other,
                    NetId net, Bit polarity) {
  if (net >= store_.net_count()) return SimError::missing_net(net);
  if (other && other->net == net) return SimError::double_assign();
  role = NetBinding{net, polarity};
  return {};
}

Status Design::set_reset(NetId net, Bit polarity) {
  return bind(reset_, clock_, net, polarity);
}
Status Design::set_clock(NetId net, Bit polarity) {
  return bind(clock_, reset_, net, polarity);
}

Result<std::uint64_t> Design::settle() {
  return evaluator_->settle(store_, pass_limit_);
}

void Design::set_engine(Engine engine, const EvaluatorOptions& options) {
  evaluator_ = make_evaluator(engine, evaluator_->take_cells(), store_.net_count(), options);
  evaluator_->set_change_log(log_.get());
  engine_ = engine;
}

Status Design::clocked_cycles(std::uint64_t cycles) {
  const NetBinding clock = *clock_;
  const Bit inactive = Bit(clock.polarity ^ 1);
  const std::uint64_t period = clock_period_ / timescale_;
  const std::uint64_t first_half = period / 2;
  for (std::uint64_t i = 0; i < cycles; ++i) {
    // Checked at the cycle boundary only, so an interrupted run leaves whole cycles behind.
    if (interrupt_ && i > 0 && interrupt_(interrupt_context_)) return SimError::interrupted();
    VEXOLIN_TRY(settle());
    time_point();
    time_ += first_half;
    nets().set(clock.net, clock.polarity);
    VEXOLIN_TRY(settle());
    time_point();
    time_ += period - first_half;
    nets().set(clock.net, inactive);
    VEXOLIN_TRY(settle());
  }
  return {};
}

Status Design::set_timescale(Femtoseconds timescale) {
  if (recorder_ || trace_) {
    return SimError::state("The timescale cannot change while activity or a trace is recorded");
  }
  if (timescale == 0 || clock_period_ % timescale != 0 || clock_period_ / timescale < 2) {
    return SimError::time("The clock period " + format_duration(clock_period_) +
                          " is not a whole number of at least two units of " +
                          format_duration(timescale));
  }
  const u128 now = static_cast<u128>(time_) * timescale_;
  if (now % timescale != 0 || now / timescale > ~std::uint64_t(0)) {
    return SimError::time("The current time is not a whole number of units of " +
                          format_duration(timescale));
  }
  time_ = static_cast<std::uint64_t>(now / timescale);
  timescale_ = timescale;
  return {};
}

Status Design::set_clock_period(Femtoseconds period) {
  if (period % timescale_ != 0 || period / timescale_ < 2) {
    return SimError::time("The clock period " + format_duration(period) +
                          " is not a whole number of at least two units of the timescale " +
                          format_duration(timescale_));
  }
  clock_period_ = period;
  return {};
}

Status Design::advance(std::uint64_t units) {
  if (units > ~std::uint64_t(0) - time_) {
    return SimError::time("Time would pass the largest time of " +
                          std::to_string(~std::uint64_t(0)) + " units");
  }
  time_point();
  time_ += units;
  return {};
}

void Design::time_point() {
  if (!log_) return;
  // The evaluator logs what a settle changes; what the store noted outside one (port writes,
  // drives, forcing) is still listed there for the next settle, which logs it too.
  store_.peek_changes([this](NetId n) { log_->note(n); });
  log_->take([this](NetId n) {
    if (recorder_) recorder_->visit(n, store_, time_);
    if (trace_) trace_->mark(n);
  });
  if (trace_) trace_->time_point(store_, time_);
}

void Design::update_log() {
  if (!recorder_ && !trace_) {
    log_.reset();
  } else if (!log_) {
    log_ = std::make_unique<ChangeLog>(store_.net_count());
  }
  evaluator_->set_change_log(log_.get());
}

Status Design::start_recording() {
  if (recorder_) return SimError::state("Activity is already being recorded");
  // Changes made before the start belong to no interval of the recording.
  time_point();
  recorder_ = std::make_unique<SwitchingRecorder>(store_, time_);
  update_log();
  return {};
}

Result<SwitchingFigures> Design::recording_figures() {
  if (!recorder_) return SimError::state("No activity is being recorded");
  time_point();
  SwitchingFigures by_slot = recorder_->figures(store_, time_);
  // The recorder counts in store slots; figures go out by netlist net id.
  SwitchingFigures figures = by_slot;
  for (NetId n = 0; n < slots_.size(); ++n) {
    figures.t1[n] = by_slot.t1[slots_[n]];
    figures.tc[n] = by_slot.tc[slots_[n]];
    figures.ig[n] = by_slot.ig[slots_[n]];
  }
  return figures;
}

Result<SwitchingFigures> Design::stop_recording() {
  Result<SwitchingFigures> figures = recording_figures();
  recorder_.reset();
  update_log();
  return figures;
}

Status Design::start_trace(const std::string& path, const std::string& header,
                           std::vector<TraceVar> vars) {
  if (trace_) return SimError::state("A trace is already being written");
  for (TraceVar& var : vars) {
    for (NetId& n : var.nets) {
      if (n >= slots_.size()) return SimError::missing_net(n);
      n = slots_[n];
    }
  }
  time_point();
  auto opened = TraceWriter::open(path, header, std::move(vars), store_, time_);
  if (!opened) return std::move(opened).error();
  trace_ = std::move(opened).value();
  update_log();
  return {};
}

Status Design::stop_trace() {
  if (!trace_) return SimError::state("No trace is being written");
  time_point();
  Status closed = trace_->close(time_);
  trace_.reset();
  update_log();
  return closed;
}

Status Design::eval_clocked(std::optional<std::uint64_t> cycles) {
  if (!clock_) return SimError::missing_clock();
  return clocked_cycles(cycles.value_or(1));
}

Status Design::eval_reset_clocked(std::optional<std::uint64_t> cycles) {
  if (!reset_) return SimError::missing_reset();
  const NetBinding reset = *reset_;
  nets().set(reset.net, reset.polarity);
  if (!clock_) return SimError::missing_clock();
  VEXOLIN_TRY(clocked_cycles(cycles.value_or(1)));
  nets().set(reset.net, Bit(reset.polarity ^ 1));
  VEXOLIN_TRY(settle());
  return {};
}

void Design::reset() {
  // Time goes on: a reset is an event of the run, like any other, not a new run.
  time_point();
  if (recorder_) recorder_->before_clear(store_);
  if (start_) {
    put_state(*start_);
  } else {
    reset_to_zero();
  }
  if (log_) {
    for (NetId n = 0; n < store_.net_count(); ++n) log_->note(n);
  }
  // The state bytes no longer hold the levels of the last evaluation and every net may have
  // moved, so every cell is evaluated again.
  evaluator_->wake_all();
}

void Design::reset_to_zero() {
  for (std::size_t i = 0; i < evaluator_->cell_count(); ++i) {
    CellInstance& cell = evaluator_->cell(i);
    if (const auto reset_state = kind_ops(cell.kind).reset_state) reset_state(cell);
  }
  store_.clear();
}

Status Design::stick_signal(std::uint64_t net, std::uint64_t value) {
  const auto bit = bit_from_int(value);
  if (const auto* e = std::get_if<BitError>(&bit)) return SimError::bit(*e);
  if (net >= store_.net_count()) return SimError::missing_net(net);
  nets().stick(static_cast<NetId>(net), std::get<Bit>(bit));
  return {};
}

Status Design::unstick_signal(std::uint64_t net) {
  if (net >= store_.net_count()) return SimError::missing_net(net);
  nets().unstick(static_cast<NetId>(net));
  return {};
}

Result<bool> Design::is_port_input(std::string_view name) const {
  Result<PortDirection> d = port_direction(name);
  if (!d) return std::move(d).error();
  return *d == PortDirection::Input;
}

}  // namespace vexolin
