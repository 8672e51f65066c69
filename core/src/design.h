// One loaded design: cells in evaluation order over a signal store, the port table, clock and
// reset, and the simulation operations on them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cell/factory.h"
#include "cell/kind.h"
#include "evaluator.h"
#include "liberty/library.h"
#include "netlist/wrapper.h"
#include "result.h"
#include "signal/change_log.h"
#include "signal/net_view.h"
#include "signal/signal_store.h"
#include "sim_time.h"
#include "switching.h"
#include "text.h"
#include "trace_writer.h"

namespace vexolin {

/// How a top-level port's bits are grouped, and which way it points.
struct PortEntry {
  PortShape shape;  ///< (elements, bits per element)
  PortDirection direction = PortDirection::Input;
};

/// A net driven by the clocked operations, with its active level.
struct NetBinding {
  NetId net = 0;
  Bit polarity = 1;
};

enum class ToggleCategory : std::uint8_t { Rising, Falling, Total };

/// "rising", "falling" or "total", exactly; anything else is an error.
Result<ToggleCategory> parse_toggle_category(std::string_view text);

/// Scope key to signal name to figure.
using TogglesBySignal =
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>>;
/// Scope key to the sum of its signals' figures.
using TogglesByScope = std::unordered_map<std::string, std::uint64_t>;

/// Asked between clock cycles whether a long run should stop; true stops it.
using InterruptHook = bool (*)(void* context);

/// What Design::load takes beside the netlist path; fields keep their defaults when unused.
struct LoadOptions {
  /// The order file; none: the simulator computes a race-free order (race_free_order).
  std::optional<std::string> order_path;
  std::optional<std::string> hierarchy_separator;
  std::optional<std::string> top_module;
  const CellMapping* cell_mapping = nullptr;
  /// Cells of these types are built from their Liberty models (factory.h).
  std::shared_ptr<const CellLibrary> library;
};

/// What an order file left wrong: flip-flops that race under it (order_races.h) and cells it
/// does not list. Names are cell texts, the first few of each kind, with the full counts.
struct OrderReport {
  static constexpr std::size_t kNamed = 5;
  std::vector<std::string> racing;
  std::size_t racing_count = 0;
  std::vector<std::string> unlisted;
  std::size_t unlisted_count = 0;
  bool clean() const { return racing_count == 0 && unlisted_count == 0; }
};

/// Everything that simulating a design changes, as flat arrays: net values, stuck flags, toggle
/// counters and every cell's state byte (in list order, whatever the layout). New kinds of
/// state go here, so that snapshots, copies and reset() carry them without further changes.
struct DesignState {
  std::uint64_t design = 0;  ///< serial() of the design it was taken from
  SignalStore::Image nets;
  std::vector<std::uint8_t> cell_states;
  std::uint64_t time = 0;  ///< in timescale units
  /// The units `time` counts in and the clock period, which restore_state puts back with it.
  Femtoseconds timescale = 0;
  Femtoseconds clock_period = 0;
};

/// A state as bytes, for a copy in another process: the arrays in store order, which a design
/// read from the same files with the same settings shares.
std::string encode_state(const DesignState& state);
/// The state of encode_state's bytes (its `design` 0); anything else is a StateMismatch.
Result<DesignState> decode_state(std::string_view bytes);

/// A named signal: the text that names it, its scope path joined with "." and its bit count.
struct SignalInfo {
  std::string name;
  std::string scope;
  std::size_t width = 0;
};

class Design {
 public:
  /// Reads both files, elaborates the netlist and builds every cell and the store. Cell types
  /// are looked up in `library` first (see create_cell); the design keeps the library.
  static Result<Design> create(const std::string& netlist_path, const std::string& torder_path,
                               const std::optional<std::string>& hierarchy_separator,
                               const std::optional<std::string>& top_module,
                               const CellMapping* cell_mapping,
                               std::shared_ptr<const CellLibrary> library = nullptr);

  /// Reads the netlist and, if given, the order file; without one the order is computed. The
  /// netlist's "init" attributes give the start state, to which reset() returns.
  static Result<Design> load(const std::string& netlist_path, const LoadOptions& options);

  /// The same from a netlist and an order table already read.
  static Result<Design> from_netlist(Netlist netlist, const Torder& torder,
                                     const std::optional<std::string>& hierarchy_separator,
                                     const std::optional<std::string>& top_module,
                                     const CellMapping* cell_mapping,
                                     std::shared_ptr<const CellLibrary> library = nullptr);

  // Ports.
  std::vector<std::string> port_names() const;
  Result<PortDirection> port_direction(std::string_view name) const;
  Result<PortShape> port_shape(std::string_view name) const;
  /// Regroups a port's bits; the element count times the width must stay the port's bit count.
  Status set_port_shape(std::string_view name, PortShape requested);
  /// The port's nets (the named net of the port's name), or nullptr.
  const std::vector<NetId>* port_nets(std::string_view name) const;
  /// The current values of the port's nets with its shape.
  Result<std::pair<BitVec, PortShape>> port_values(std::string_view name) const;
  /// Writes bit i to the port's net i through set(), for the common prefix of both.
  Status drive_port(std::string_view name, const BitVec& bits);

  Status set_reset(NetId net, Bit polarity);
  Status set_clock(NetId net, Bit polarity);
  const std::optional<NetBinding>& clock() const { return clock_; }
  const std::optional<NetBinding>& reset_binding() const { return reset_; }

  // Simulation.
  /// Passes until no net changes; returns the number of passes made.
  Result<std::uint64_t> settle();
  /// `cycles` (default 1) times: settle, clock active, settle, clock inactive, settle.
  Status eval_clocked(std::optional<std::uint64_t> cycles);
  /// Reset active, the clocked cycles, reset inactive, settle.
  Status eval_reset_clocked(std::optional<std::uint64_t> cycles);
  /// Flip-flop state to its reset values and the store cleared, or, for a design with a start
  /// state, that state put back; no pass runs.
  void reset();
  /// Forces `net` to `value` (0 or 1) at once, without counting.
  Status stick_signal(std::uint64_t net, std::uint64_t value);
  Status unstick_signal(std::uint64_t net);
  Result<bool> is_port_input(std::string_view name) const;

  // Simulated time. Time counts in timescale units from 0 at construction; a clock cycle of the
  // clocked operations takes one clock period: settle, half a period, active edge, settle, the
  // rest of the period, inactive edge, settle. Nothing else moves time but advance().
  std::uint64_t time() const { return time_; }
  Femtoseconds timescale() const { return timescale_; }
  /// 1, 10 or 100 of a unit. Time and clock period are kept as durations, so each must come out
  /// a whole number of the new units; refused while a recording or trace is open.
  Status set_timescale(Femtoseconds timescale);
  Femtoseconds clock_period() const { return clock_period_; }
  /// At least two timescale units, a whole number of them (half goes to each clock level).
  Status set_clock_period(Femtoseconds period);
  /// Lets `units` of time pass with every net holding its value.
  Status advance(std::uint64_t units);

  // Switching activity (see SwitchingRecorder) and waveform traces, from their start to now.
  Status start_recording();
  bool recording() const { return recorder_ != nullptr; }
  /// The figures so far; the recording goes on.
  Result<SwitchingFigures> recording_figures();
  Result<SwitchingFigures> stop_recording();
  /// Opens a VCD file with `header` (its definitions, in timescale units) over `vars`.
  Status start_trace(const std::string& path, const std::string& header,
                     std::vector<TraceVar> vars);
  bool tracing() const { return trace_ != nullptr; }
  Status stop_trace();

  /// What the order file left wrong; clean for designs whose order was computed.
  const OrderReport& order_report() const { return order_report_; }

  /// A number no other design of the process shares.
  std::uint64_t serial() const { return serial_; }
  DesignState save_state() const;
  /// Puts back a state saved from this design (by serial and size), its time, timescale and
  /// clock period included; the engines start over. Refused while a recording or trace is open:
  /// their figures would mix two histories.
  Status restore_state(const DesignState& state);
  /// The same for arrays from elsewhere (a pickled copy): checked by size only.
  Status restore_foreign_state(DesignState state);
  /// Whether the design has a start state from its netlist (built by load), which reset() puts
  /// back instead of clearing everything.
  bool has_start_state() const { return start_.has_value(); }

  /// The nets of a named signal, least significant first: a net name as toggle statistics show
  /// it (scope and name joined with "."), or such a name with one bit selected as in "count[3]"
  /// (Verilog numbering, from the netname's offset and direction). A name that exists as it is
  /// wins over a bit selection.
  Result<std::vector<NetId>> signal_nets(std::string_view name) const;
  /// Every named signal once, in netlist order.
  std::vector<SignalInfo> signals() const;
  /// The levels of a signal's nets, least significant first.
  Result<BitVec> signal_value(std::string_view name) const;
  /// Sticks each net of a signal to its bit of `bits` (least significant first, one per net).
  Status stick_named(std::string_view name, const BitVec& bits);
  /// Releases every net of a signal.
  Status unstick_named(std::string_view name);

  /// Per-signal figures of the category, grouped by scope key.
  TogglesBySignal toggles_by_signal(ToggleCategory category) const;
  /// Per-scope sums of the category.
  TogglesByScope toggles_by_scope(ToggleCategory category) const;

  /// Consulted between clock cycles; null for none.
  void set_interrupt_hook(InterruptHook hook, void* context) {
    interrupt_ = hook;
    interrupt_context_ = context;
  }

  /// Number of cells.
  std::size_t cell_count() const { return evaluator_->cell_count(); }
  /// Cell `index` of the list, with its state bytes, whatever the evaluator's layout. Whoever
  /// changes state bytes through it calls wake_all() afterwards.
  const CellInstance& cell(std::size_t index) const { return evaluator_->cell(index); }
  CellInstance& cell(std::size_t index) { return evaluator_->cell(index); }
  /// The next settle() evaluates every cell: after anything done behind the store's notes.
  void wake_all() { evaluator_->wake_all(); }
  /// The nets by netlist id: what ports, sticks and toggle figures name.
  NetView nets() { return {store_, slots_.data()}; }
  ConstNetView nets() const { return {store_, slots_.data()}; }
  /// The store in the engine's own numbering: slot nets().slot(n) holds netlist net n, and the
  /// cell records name slots. For whole-store work (snapshots, bulk scans) that needs no ids.
  const SignalStore& store() const { return store_; }
  SignalStore& store() { return store_; }
  const NetlistWrapper& wrapper() const { return wrapper_; }
  /// The netlist file the design was read from; empty when it was built from a netlist in memory.
  const std::string& source_path() const { return source_path_; }
  /// Every module path of the design, joined with ".".
  const std::vector<std::string>& modules() const { return modules_; }
  std::uint64_t pass_limit() const { return pass_limit_; }

  Engine engine() const { return engine_; }
  /// Moves the cells, with their state bytes, into an evaluator of `engine`; it starts with
  /// every cell waiting.
  void set_engine(Engine engine, const EvaluatorOptions& options = {});
  /// Cells evaluated by the current evaluator since it was chosen.
  std::uint64_t evaluations() const { return evaluator_->evaluations(); }
  /// Blocks the current evaluator runs as emitted machine code.
  std::size_t compiled_blocks() const { return evaluator_->compiled_blocks(); }

 private:
  Design(NetlistWrapper wrapper, std::vector<CellInstance> cells,
         std::shared_ptr<const CellLibrary> library, NetId extra_nets = 0);
  /// Builds every cell of an elaborated netlist, then the design; `check_order` reports on the
  /// order the table gave.
  static Result<Design> from_wrapper(Result<NetlistWrapper> wrapper,
                                     const CellMapping* cell_mapping,
                                     std::shared_ptr<const CellLibrary> library,
                                     bool check_order = true);
  /// Every cell of the wrapper, in its order.
  static Result<std::vector<CellInstance>> create_cells(const NetlistWrapper& wrapper,
                                                        const CellMapping* cell_mapping,
                                                        const CellLibrary* library);
  /// The port table and module list of a design whose cells are in place.
  Status finish();
  /// Orders the cells of a wrapper in file order race-free, with buffers where needed.
  static Result<Design> with_computed_order(NetlistWrapper wrapper, const CellMapping* cell_mapping,
                                            std::shared_ptr<const CellLibrary> library);
  /// Every flip-flop to its reset values, every net to 0 but the constants.
  void reset_to_zero();
  /// Puts a fitting state's nets and state bytes in place, time and notes left alone.
  void put_state(const DesignState& state);
  /// Sets the nets named with an "init" attribute, settles, and records the start state.
  void apply_initial_values();
  static OrderReport report_order(const NetlistWrapper& wrapper,
                                  std::span<const CellInstance> cells);
  Status clocked_cycles(std::uint64_t cycles);
  /// Hands the nets changed since the last time point to the recorder and the trace.
  void time_point();
  /// The change log exists while a recording or a trace is open.
  void update_log();
  Status bind(std::optional<NetBinding>& role, const std::optional<NetBinding>& other, NetId net,
              Bit polarity);

  // Before the cells: records of Liberty types point into it.
  std::shared_ptr<const CellLibrary> library_;
  NetlistWrapper wrapper_;
  // Netlist net id to store slot.
  std::vector<NetId> slots_;
  SignalStore store_;
  Engine engine_;
  std::unique_ptr<Evaluator> evaluator_;
  std::unordered_map<std::string, PortEntry, TextHash, std::equal_to<>> ports_;
  std::optional<NetBinding> clock_;
  std::optional<NetBinding> reset_;
  std::vector<std::string> modules_;
  std::uint64_t pass_limit_ = 0;
  std::uint64_t serial_ = 0;
  OrderReport order_report_;
  std::optional<DesignState> start_;
  InterruptHook interrupt_ = nullptr;
  void* interrupt_context_ = nullptr;
  std::string source_path_;
  std::uint64_t time_ = 0;
  Femtoseconds timescale_ = 1'000;          // 1 ps
  Femtoseconds clock_period_ = 10'000'000;  // 10 ns
  std::unique_ptr<ChangeLog> log_;
  std::unique_ptr<SwitchingRecorder> recorder_;
  std::unique_ptr<TraceWriter> trace_;
};

}  // namespace vexolin
